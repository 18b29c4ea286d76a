#include "editing/keys.h"

#include "core/state.h"
#include "display/console.h"
#include "help/help_viewer.h"

namespace nuva {

bool TakeFieldKey(char last) {
  switch (last) {
    case kF1Scan:
      ShowHelp();
      keyToken = kTokenHelp;
      return true;
    case kLeftScan: keyToken = kTokenLeft; return true;
    case kRightScan: keyToken = kTokenRight; return true;
    case kTabCode: keyToken = kTokenTabForward; return true;
    case kShiftTabScan: keyToken = kTokenTabBackward; return true;
    case kEscCode: keyToken = kTokenEsc; return true;
    default: return false;
  }
}

void ReadKey() {
  keyToken.clear();
  while (!TakeFieldKey(LastCharacter(WaitKey()))) {
    // any other key is discarded without a sign
  }
}

}  // namespace nuva
