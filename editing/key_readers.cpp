#include "editing/key_readers.h"

#include "core/state.h"
#include "display/console.h"
#include "help/help_viewer.h"

namespace nuva {
namespace {

// The keys every stop leaves by, as a key text: a character code, or 0 and a scan code.
struct LeavingKey {
  bool extended;
  std::uint8_t code;  // the character code, or the scan code of an extended key
  KeyToken token;
};
constexpr LeavingKey kLeavingKeys[] = {
    {true, kScanF1, KeyToken::help},
    {false, kTabCode, KeyToken::tabr},
    {true, kScanShiftTab, KeyToken::tabl},
    {false, kEscCode, KeyToken::esc},
};

bool Matches(const InputEvent& event, const LeavingKey& key, KeyForm form) {
  if (!event.IsKey()) return false;
  if (form == KeyForm::kLastCharacter) return static_cast<std::uint8_t>(event.LastCharacter()) == key.code;
  if (key.extended) return event.IsExtended() && event.scan == key.code;
  return !event.IsExtended() && event.code == key.code;
}

}  // namespace

void OpenHelp() {
  ForgetButtons();
  ShowHelp();
  ForgetButtons();
  keyToken = KeyToken::help;
}

bool TakeLeavingKey(const InputEvent& event, KeyForm form) {
  for (const LeavingKey& key : kLeavingKeys) {
    if (!Matches(event, key, form)) continue;
    if (key.token == KeyToken::help) OpenHelp();
    else keyToken = key.token;
    return true;
  }
  return false;
}

bool TakeFieldKey(const InputEvent& event) {
  if (TakeLeavingKey(event, KeyForm::kLastCharacter)) return true;
  switch (static_cast<std::uint8_t>(event.LastCharacter())) {
    case kScanLeft: keyToken = KeyToken::left; return true;
    case kScanRight: keyToken = KeyToken::rite; return true;
    default: return false;
  }
}

bool TakeReaderClick(const InputEvent& event, Click& click) {
  const Click taken = TakeClick(event);
  if (!taken) return false;
  if (taken->help) OpenHelp();
  else click = taken;
  return true;
}

Click ReadKey() {
  keyToken = KeyToken::none;
  for (;;) {
    const InputEvent event = WaitKey();
    Click click;
    if (TakeReaderClick(event, click) || TakeFieldKey(event)) return click;
    // any other key is discarded without a sign
  }
}

}  // namespace nuva
