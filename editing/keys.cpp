#include "editing/keys.h"

#include "display/console.h"
#include "help/help_viewer.h"
#include "lifecycle/state.h"

namespace nuva {

char LastCharacter(const std::string& keyText) { return keyText.empty() ? '\0' : keyText.back(); }

void ReadKey() {
  keyToken.clear();
  for (;;) {
    switch (LastCharacter(WaitKey())) {
      case kF1Scan:
        ShowHelp();
        keyToken = kTokenHelp;
        return;
      case kLeftScan: keyToken = kTokenLeft; return;
      case kRightScan: keyToken = kTokenRight; return;
      case kTabCode: keyToken = kTokenTabForward; return;
      case kShiftTabScan: keyToken = kTokenTabBackward; return;
      case kEscCode: keyToken = kTokenEsc; return;
      default: break;  // unknown keys are discarded without a sign
    }
  }
}

}  // namespace nuva
