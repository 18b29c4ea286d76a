#include "editing/events.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>

#include "core/numbers.h"
#include "core/state.h"
#include "display/console.h"
#include "display/palette.h"
#include "display/screens.h"
#include "editing/key_readers.h"

namespace nuva {
namespace {

std::string& ActiveEventCode() { return EventAt(eventColumn).code; }

// The numeric value of an event code as a whole number, within 16 bits.
int EventCodeValue(std::string_view code) { return ChoiceFromCode(code); }

// Codes outside the ring come only from a hand-edited file. For stepping they count as the
// nearest end of the ring (below 0 as 0, above 3 as 4), so one press of Up or Down always
// lands on " ", "1", "2" or "3".
int RingValue(std::string_view code) {
  const int value = EventCodeValue(code);
  return value < 0 ? 0 : value > 4 ? 4 : value;
}

}  // namespace

std::string StepEventCode(std::string_view code, int step) {
  const int value = RingValue(code) + step;
  if (step < 0) {
    if (value == 0) return " ";
    if (value < 0) return "3";
    return std::to_string(value);
  }
  if (value > 3) return " ";
  return std::to_string(value);
}

Click EditEvents(Click click) {
  SetHighlightColors();
  DrawFieldBrackets(kEventsField);
  eventColumn = 1;
  if (click && click->stop == kEventsStop) eventColumn = static_cast<std::int16_t>(click->choice);
  for (;;) {
    SetNormalColors();
    MoveCursor(kEventsField.row, MarkedSlot(kEventsField, eventColumn).mark);  // any other value: Cycling's
    SetCursor(true, kUnderlineFirstScanLine, kUnderlineLastScanLine);
    click = ReadEventKey();
    if (keyToken == KeyToken::rite) {
      if (++eventColumn > kEventCount) eventColumn = 1;
    } else if (keyToken == KeyToken::left) {
      if (--eventColumn < 1) eventColumn = kEventCount;
    } else if (keyToken == KeyToken::esc) {
      return std::nullopt;  // no validation; the highlight and any message stay
    } else if (click && click->stop == kEventsStop) {
      eventColumn = static_cast<std::int16_t>(click->choice);  // moving between events is always allowed
    } else if (keyToken == KeyToken::tabr || keyToken == KeyToken::tabl || click) {
      // leaving, by a key or a click, only once the numbers pass
      ValidateEvents();
      if (!validationFailed) break;
    } else if (keyToken == KeyToken::help) {
      break;
    }
  }
  SetNormalColors();
  MoveCursor(kMessageRow, kMessageColumn);
  WriteText(std::string(kMessageWidth, ' '));
  SetNormalColors();
  DrawFieldBrackets(kEventsField);
  return click;
}

Click ReadEventKey() {
  keyToken = KeyToken::none;
  int step = 0;
  while (step == 0) {
    const InputEvent event = WaitKey();
    Click click;
    if (TakeReaderClick(event, click) || TakeFieldKey(event)) return click;
    const char last = event.LastCharacter();
    if (last == static_cast<char>(kScanUp)) step = -1;
    else if (last == static_cast<char>(kScanDown)) step = +1;
    // any other key is discarded without a sign
  }
  std::string& code = ActiveEventCode();
  code = StepEventCode(code, step);
  WriteText(code);
  return std::nullopt;
}

void ValidateEvents() {
  std::string_view validationMessage;
  // Slot k holds k once a code of value k has been recorded in this run (slots 1 to 3).
  std::array<std::int16_t, kEventCount + 1> orderSeen{};
  validationFailed = false;
  const auto fail = [&](std::string_view message) {
    validationFailed = true;
    validationMessage = message;
  };

  if (std::none_of(kEvents.begin(), kEvents.end(), [](const Event& event) { return event.code == "1"; })) {
    fail(kMessageNoNumberOne);
  }

  for (const Event& event : kEvents) {
    if (validationFailed) break;
    if (event.code == " ") continue;
    const auto sameCode = [&](const Event& other) { return &other != &event && other.code == event.code; };
    if (std::any_of(kEvents.begin(), kEvents.end(), sameCode)) {
      fail(kMessageDuplicate);
    } else {
      // Only the values 1 to 3 have a slot; any other code (from a hand-edited file) is
      // left unrecorded, so rule 3 sees only the real places.
      const int value = EventCodeValue(event.code);
      if (value >= 1 && value <= kEventCount) orderSeen[value] = static_cast<std::int16_t>(value);
    }
  }

  if (!validationFailed && orderSeen[3] != 0 && orderSeen[2] != 2) fail(kMessageNotConsecutive);
  if (!validationFailed) return;

  SetMessageColors(palette.inkStatus);
  MoveCursor(kMessageRow, kMessageColumn);
  SetCursor(false);
  RingBell();
  WriteText(validationMessage);
  SetNormalColors();
}

}  // namespace nuva
