#include "editing/key_readers.h"

#include "core/state.h"
#include "display/console.h"
#include "help/help_viewer.h"

namespace nuva {

bool TakeFieldKey(char last) {
  switch (static_cast<std::uint8_t>(last)) {
    case kScanF1:
      ShowHelp();
      keyToken = KeyToken::help;
      return true;
    case kScanLeft: keyToken = KeyToken::left; return true;
    case kScanRight: keyToken = KeyToken::rite; return true;
    case kTabCode: keyToken = KeyToken::tabr; return true;
    case kScanShiftTab: keyToken = KeyToken::tabl; return true;
    case kEscCode: keyToken = KeyToken::esc; return true;
    default: return false;
  }
}

void ReadKey() {
  keyToken = KeyToken::none;
  while (!TakeFieldKey(WaitKey().LastCharacter())) {
    // any other key is discarded without a sign
  }
}

}  // namespace nuva
