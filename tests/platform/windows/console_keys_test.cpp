/*
 * Feeds hand-built Windows console input records to ConsoleKey and ConsoleMouse and compares the
 * results, turned into key text by KeyTextOf, with expected strings. For the keyboard, table rows
 * hold a KeyEvent, Record turns it into a KEY_EVENT_RECORD and TextOf runs that through the
 * conversion, where an empty string means that the event types nothing. Single keys are checked
 * one record at a time, while characters typed by number with Alt held need a whole sequence of
 * presses and releases. The mouse table is one continuous session: its rows share the button state
 * and have to run in order.
 */
#include "platform/windows/console_keys.h"

#include <string>
#include <vector>

#include "support/test_support.h"

namespace nuva {
namespace {

using namespace test;

// An extended key is two bytes, a zero and then a code, so Extended(30) is 00 1E. The braces build
// the string from a list of characters, which keeps the leading zero; a string made from a C
// literal would end there. The cast is needed because codes such as 129 to 131 don't fit a signed
// char and braces refuse a narrowing conversion.
std::string Extended(int scan) { return std::string{'\0', static_cast<char>(scan)}; }

// The key text of what a key event gives, "" for nothing.
std::string TextOf(const KEY_EVENT_RECORD& record) { return KeyTextOf(ConsoleKey(record)); }

// Rows fill this by position, so the order of the fields matters. The defaults describe a plain
// press without modifiers; a row for a release has to write out the state, even when it is 0, to
// reach the last field.
struct KeyEvent {
  WORD virtualKey;
  WORD scanCode;  // the key's make code
  // 0 for keys that carry no character, such as arrows, function keys and the modifiers
  // themselves.
  wchar_t character;
  DWORD state = 0;
  bool down = true;
};

// The record starts zeroed, then takes one key event with a repeat count of 1. The character goes
// into the wide member of the uChar union, since the tables hold UTF-16 characters and not code
// page bytes.
KEY_EVENT_RECORD Record(const KeyEvent& key) {
  KEY_EVENT_RECORD record{};
  record.bKeyDown = key.down ? TRUE : FALSE;
  record.wRepeatCount = 1;
  record.wVirtualKeyCode = key.virtualKey;
  record.wVirtualScanCode = key.scanCode;
  record.uChar.UnicodeChar = key.character;
  record.dwControlKeyState = key.state;
  return record;
}

constexpr DWORD kLeftAlt = LEFT_ALT_PRESSED;
constexpr DWORD kCtrl = LEFT_CTRL_PRESSED;
constexpr DWORD kShift = SHIFT_PRESSED;
// Set for the separate arrow and editing keys and for the keypad's Enter; the keypad's own arrows
// come without it.
constexpr DWORD kEnhanced = ENHANCED_KEY;
// The console reports AltGr as the right Alt with the left Ctrl.
constexpr DWORD kAltGr = RIGHT_ALT_PRESSED | LEFT_CTRL_PRESSED;

// Each row stands alone: one record in, one text out, with nothing kept between rows. A zero
// character doesn't settle the result by itself: Ctrl+@ still gives an extended code, F1 gives its
// key text, and a dead key gives nothing.
TEST(ConsoleKeysTest, EachKeyPressGivesThePcKeyText) {
  struct Case {
    const char* name;
    KeyEvent key;
    std::string text;
  };
  // With Alt, letters give their make code unchanged, so Alt+Q is 16. The top row of digits, minus
  // and equals is shifted by 118 instead: Alt+1 has make code 2 and gives 120, Alt+0 has 11 and
  // gives 129, Alt+= has 13 and gives 131. AltGr also sets an Alt bit, yet its rows expect the
  // character itself, so Alt alone must not pick the extended code.
  const Case cases[] = {
      // Keys with a character code, whatever Ctrl does to them.
      {"Tab", {VK_TAB, 15, L'\t'}, kTab},
      {"Enter", {VK_RETURN, 28, L'\r'}, kEnter},
      {"keypad Enter", {VK_RETURN, 28, L'\r', kEnhanced}, kEnter},
      {"Ctrl+Enter", {VK_RETURN, 28, L'\n', kCtrl}, kEnter},
      {"Esc", {VK_ESCAPE, 1, L'\x1b'}, kEsc},
      {"Backspace", {VK_BACK, 14, L'\b'}, "\b"},
      {"Ctrl+Backspace", {VK_BACK, 14, L'\x7f', kCtrl}, "\b"},
      {"Shift+Tab", {VK_TAB, 15, L'\t', kShift}, kShiftTab},
      {"Ctrl+Shift+Tab", {VK_TAB, 15, L'\t', kShift | kCtrl}, kShiftTab},
      // Typed characters.
      {"a", {'A', 30, L'a'}, "a"},
      {"Shift+A", {'A', 30, L'A', kShift}, "A"},
      {"blank", {VK_SPACE, 57, L' '}, " "},
      {"digit on the keypad", {VK_NUMPAD7, 71, L'7', NUMLOCK_ON}, "7"},
      {"Ctrl+A", {'A', 30, L'\x01', kCtrl}, "\x01"},
      {"Ctrl+@", {'2', 3, L'\0', kCtrl}, Extended(kScanCtrlAt)},
      {"e acute on a French keyboard", {'2', 3, L'\u00e9'}, "\x82"},
      {"u umlaut on a German keyboard", {VK_OEM_1, 26, L'\u00fc'}, "\x81"},
      {"sharp s", {VK_OEM_4, 12, L'\u00df'}, "\xe1"},
      {"pound sign", {'3', 4, L'\u00a3', kShift}, "\x9c"},
      {"a character code page 437 lacks", {'A', 30, L'\u0105'}, ""},
      // AltGr types what the layout puts there.
      {"AltGr+Q on a German keyboard", {'Q', 16, L'@', kAltGr}, "@"},
      {"AltGr+sharp s", {VK_OEM_4, 12, L'\\', kAltGr}, "\\"},
      {"AltGr+7", {'7', 8, L'{', kAltGr}, "{"},
      {"AltGr+E (the euro, not in code page 437)", {'E', 18, L'\u20ac', kAltGr}, ""},
      {"Ctrl+Alt+A on a layout without AltGr there", {'A', 30, L'\0', LEFT_ALT_PRESSED | kCtrl}, ""},
      // Extended keys: 0 and the scan code, modifiers or not.
      {"F1", {VK_F1, 59, 0}, kF1},
      {"F2", {VK_F2, 60, 0}, Extended(kScanF2)},
      {"F5", {VK_F5, 63, 0}, Extended(kScanF5)},
      {"F10", {VK_F10, 68, 0}, Extended(kScanF10)},
      {"F11", {VK_F11, 87, 0}, Extended(kScanF11)},
      {"F12", {VK_F12, 88, 0}, Extended(kScanF12)},
      {"Shift+F1", {VK_F1, 59, 0, kShift}, kF1},
      {"Alt+F4", {VK_F4, 62, 0, kLeftAlt}, Extended(kScanF4)},
      {"Up", {VK_UP, 72, 0, kEnhanced}, kUp},
      {"Down", {VK_DOWN, 80, 0, kEnhanced}, kDown},
      {"Left", {VK_LEFT, 75, 0, kEnhanced}, kLeft},
      {"Right", {VK_RIGHT, 77, 0, kEnhanced}, kRight},
      {"Ctrl+Right", {VK_RIGHT, 77, 0, kEnhanced | kCtrl}, kRight},
      {"Shift+Left", {VK_LEFT, 75, 0, kEnhanced | kShift}, kLeft},
      {"Up on the keypad", {VK_UP, 72, 0}, kUp},
      {"Home", {VK_HOME, 71, 0, kEnhanced}, Extended(kScanHome)},
      {"End", {VK_END, 79, 0, kEnhanced}, Extended(kScanEnd)},
      {"Page Up", {VK_PRIOR, 73, 0, kEnhanced}, Extended(kScanPageUp)},
      {"Page Down", {VK_NEXT, 81, 0, kEnhanced}, Extended(kScanPageDown)},
      {"Insert", {VK_INSERT, 82, 0, kEnhanced}, Extended(kScanInsert)},
      {"Delete", {VK_DELETE, 83, 0, kEnhanced}, Extended(kScanDelete)},
      // Alt with a key: by the key's make code, whatever letter the layout puts on it.
      {"Alt+Q", {'Q', 16, L'q', kLeftAlt}, Extended(16)},
      {"Alt+P", {'P', 25, L'p', kLeftAlt}, Extended(25)},
      {"Alt+A", {'A', 30, L'a', kLeftAlt}, Extended(30)},
      {"Alt+L", {'L', 38, L'l', kLeftAlt}, Extended(38)},
      {"Alt+Z", {'Z', 44, L'z', kLeftAlt}, Extended(44)},
      {"Alt+M", {'M', 50, L'm', kLeftAlt}, Extended(50)},
      {"right Alt+S", {'S', 31, L's', RIGHT_ALT_PRESSED}, Extended(31)},
      {"Alt+Shift+S", {'S', 31, L'S', kLeftAlt | kShift}, Extended(31)},
      {"Alt and the key at Q's place on a French keyboard", {'A', 16, L'a', kLeftAlt}, Extended(16)},
      {"Alt and the key at Z's place on a German keyboard", {'Y', 44, L'y', kLeftAlt}, Extended(44)},
      {"Alt+1", {'1', 2, L'1', kLeftAlt}, Extended(120)},
      {"Alt+0", {'0', 11, L'0', kLeftAlt}, Extended(129)},
      {"Alt+-", {VK_OEM_MINUS, 12, L'-', kLeftAlt}, Extended(130)},
      {"Alt+=", {VK_OEM_PLUS, 13, L'=', kLeftAlt}, Extended(131)},
      {"Alt+Enter", {VK_RETURN, 28, L'\r', kLeftAlt}, ""},
      {"Alt+Tab", {VK_TAB, 15, L'\t', kLeftAlt}, ""},
      {"Alt+Esc", {VK_ESCAPE, 1, L'\x1b', kLeftAlt}, ""},
      {"Alt+[", {VK_OEM_4, 26, L'[', kLeftAlt}, ""},
      {"Alt+blank", {VK_SPACE, 57, L' ', kLeftAlt}, ""},
      // No key press at all.
      {"a released", {'A', 30, L'a', 0, false}, ""},
      {"Enter released", {VK_RETURN, 28, L'\r', 0, false}, ""},
      {"F1 released", {VK_F1, 59, 0, 0, false}, ""},
      {"Shift", {VK_SHIFT, 42, 0, kShift}, ""},
      {"right Shift", {VK_SHIFT, 54, 0, kShift}, ""},
      {"Ctrl", {VK_CONTROL, 29, 0, kCtrl}, ""},
      {"right Ctrl", {VK_CONTROL, 29, 0, RIGHT_CTRL_PRESSED | kEnhanced}, ""},
      {"Alt", {VK_MENU, 56, 0, kLeftAlt}, ""},
      {"AltGr", {VK_MENU, 56, 0, kAltGr | kEnhanced}, ""},
      {"Windows key", {VK_LWIN, 91, 0, kEnhanced}, ""},
      {"Caps Lock", {VK_CAPITAL, 58, 0, CAPSLOCK_ON}, ""},
      {"Num Lock", {VK_NUMLOCK, 69, 0, NUMLOCK_ON | kEnhanced}, ""},
      {"Scroll Lock", {VK_SCROLL, 70, 0, SCROLLLOCK_ON}, ""},
      {"Alt released alone", {VK_MENU, 56, 0, 0, false}, ""},
      {"a dead key", {VK_OEM_6, 13, 0}, ""},
  };
  for (const Case& c : cases) {
    // Many rows expect the same empty text, so the name is what identifies a failing one.
    EXPECT_EQ(Shown(TextOf(Record(c.key))), Shown(c.text)) << c.name;
  }
}

// A count of 5 still yields a single Down, not five, so the conversion must ignore wRepeatCount.
TEST(ConsoleKeysTest, AKeyHeldDownGivesItsTextOncePerEvent) {
  KEY_EVENT_RECORD record = Record({VK_DOWN, 80, 0, kEnhanced});
  record.wRepeatCount = 5;  // the console counts the repeats; the reader repeats the text
  EXPECT_EQ(Shown(TextOf(record)), Shown(kDown));
}

// Alt held while digits are typed on the keypad types the character of that code: the
// console hands it over with the release of Alt, and the digits themselves give nothing.
TEST(ConsoleKeysTest, AltAndKeypadDigitsTypeTheirCharacterWhenAltIsReleased) {
  struct Case {
    const char* name;
    // Must lie between VK_NUMPAD0 and VK_NUMPAD9, as they index the two key tables below.
    std::vector<WORD> digits;  // virtual keys of the keypad digits
    wchar_t character;         // what the console hands over with the release of Alt
    std::string text;
  };
  const Case cases[] = {
      {"Alt+130, e acute", {VK_NUMPAD1, VK_NUMPAD3, VK_NUMPAD0}, L'\u00e9', "\x82"},
      {"Alt+0233, e acute", {VK_NUMPAD0, VK_NUMPAD2, VK_NUMPAD3, VK_NUMPAD3}, L'\u00e9', "\x82"},
      {"Alt+65, A", {VK_NUMPAD6, VK_NUMPAD5}, L'A', "A"},
      {"Alt+225, sharp s", {VK_NUMPAD2, VK_NUMPAD2, VK_NUMPAD5}, L'\u00df', "\xe1"},
      {"Alt+0128, the euro", {VK_NUMPAD0, VK_NUMPAD1, VK_NUMPAD2, VK_NUMPAD8}, L'\u20ac', ""},
  };
  // Indexed by the digit, as is the arrow table: VK_NUMPAD3 minus VK_NUMPAD0 is 3, which picks
  // scan code 81 here and VK_NEXT there.
  const WORD kKeypadScan[] = {82, 79, 80, 81, 75, 76, 77, 71, 72, 73};  // keypad 0 to 9
  // With NumLock off the same keys come as the keypad's arrows and editing keys.
  const WORD kKeypadArrows[] = {VK_INSERT, VK_END,   VK_DOWN, VK_NEXT, VK_LEFT,
                                VK_CLEAR,  VK_RIGHT, VK_HOME, VK_UP,   VK_PRIOR};
  // Every sequence runs under both lock states. With NumLock off, keypad 8 arrives as VK_UP with
  // scan code 72, which gives Up when pressed alone but has to stay silent while Alt is held.
  for (const bool numLock : {true, false}) {
    const DWORD lock = numLock ? NUMLOCK_ON : 0;
    for (const Case& c : cases) {
      // Collects the text of the whole sequence, so a stray character from the Alt press or from a
      // digit's press or release fails the comparison too.
      std::string typed;
      typed += TextOf(Record({VK_MENU, 56, 0, kLeftAlt | lock}));
      for (const WORD digit : c.digits) {
        const WORD scan = kKeypadScan[digit - VK_NUMPAD0];
        const WORD key = numLock ? digit : kKeypadArrows[digit - VK_NUMPAD0];
        typed += TextOf(Record({key, scan, 0, kLeftAlt | lock, true}));
        typed += TextOf(Record({key, scan, 0, kLeftAlt | lock, false}));
      }
      // The Alt bit is already gone from the state here, since this event is its release. It is
      // the one kind of release that can type something, and only when it carries a character: the
      // earlier table's Alt release with 0 gives nothing.
      typed += TextOf(Record({VK_MENU, 56, c.character, lock, false}));
      EXPECT_EQ(Shown(typed), Shown(c.text)) << c.name << (numLock ? "" : ", NumLock off");
    }
  }
}

}  // namespace
}  // namespace nuva

namespace nuva {
namespace {

// The low word of the button state holds the pressed buttons and the high word the signed wheel
// turn. Flags of 0 mean a button went down or up.
MOUSE_EVENT_RECORD MouseRecord(SHORT x, SHORT y, DWORD buttons, DWORD flags = 0) {
  MOUSE_EVENT_RECORD record{};
  record.dwMousePosition = {x, y};
  record.dwButtonState = buttons;
  record.dwEventFlags = flags;
  return record;
}

// The console's mouse records become presses and releases of one button at a cell counted
// from the window's top left, and turns of the wheel; motion gives nothing.
TEST(ConsoleMouseTest, RecordsBecomeButtonChangesAndWheelTurnsAtTheirCell) {
  // Cells are counted from 1 and written row first, while COORD has the column first. Buffer
  // position (25, 17) thus becomes row 17 - 10 + 1 = 8 and column 25 - 0 + 1 = 26, shown as 8,26.
  const COORD origin{0, 10};  // the window starts at buffer row 10
  const DWORD kLeft = FROM_LEFT_1ST_BUTTON_PRESSED, kRight = RIGHTMOST_BUTTON_PRESSED;
  struct Case {
    const char* name;
    MOUSE_EVENT_RECORD record;
    std::string gives;  // "" for nothing
  };
  // The wheel rows put their turn in the high word: 120 is positive and gives wheel-up, 0xff88 is
  // -120 as a signed 16-bit value and gives wheel-down.
  const Case cases[] = {
      {"left pressed at buffer (25, 17)", MouseRecord(25, 17, kLeft), "<mouse left down 8,26>"},
      {"moved with the left held", MouseRecord(30, 17, kLeft, MOUSE_MOVED), ""},
      {"left released", MouseRecord(30, 17, 0), "<mouse left up 8,31>"},
      {"a double click's second press", MouseRecord(30, 17, kLeft, DOUBLE_CLICK), "<mouse left down 8,31>"},
      {"released again", MouseRecord(30, 17, 0), "<mouse left up 8,31>"},
      {"right pressed", MouseRecord(1, 10, kRight), "<mouse right down 1,2>"},
      {"right released", MouseRecord(1, 10, 0), "<mouse right up 1,2>"},
      {"moved with no button", MouseRecord(5, 12, 0, MOUSE_MOVED), ""},
      {"wheel away from the user", MouseRecord(5, 12, 120u << 16, MOUSE_WHEELED), "<mouse wheel-up down 3,6>"},
      {"wheel towards the user", MouseRecord(5, 12, 0xff88u << 16, MOUSE_WHEELED), "<mouse wheel-down down 3,6>"},
      {"wheel turned sideways", MouseRecord(5, 12, 120u << 16, MOUSE_HWHEELED), ""},
  };
  // Carries the held buttons from one record to the next, so it lives outside the loop. A release
  // record only says that no button is down now; whether left or right went up follows from the
  // state before it. Moving or removing a press row would therefore change what later rows give.
  DWORD buttons = 0;
  for (const Case& c : cases) {
    const std::optional<InputEvent> event = ConsoleMouse(c.record, buttons, origin);
    // An absent event becomes the empty string that the silent rows expect, and the optional is
    // read only when it holds a value.
    EXPECT_EQ(event ? KeyTextOf(*event) : std::string(), c.gives) << c.name;
  }
}

}  // namespace
}  // namespace nuva
