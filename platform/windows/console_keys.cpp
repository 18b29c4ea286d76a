#include "platform/windows/console_keys.h"

#include <cstdint>

#include "core/cp437.h"

namespace nuva {
namespace {

constexpr DWORD kAltPressed = LEFT_ALT_PRESSED | RIGHT_ALT_PRESSED;
constexpr DWORD kCtrlPressed = LEFT_CTRL_PRESSED | RIGHT_CTRL_PRESSED;

// Keys that have no character code: 0 and the PC scan code. As with the terminal's keys,
// Shift, Ctrl and Alt do not count (Ctrl+Right is Right).
struct ScanKey {
  WORD virtualKey;
  PcScan scan;
};
constexpr ScanKey kExtendedKeys[] = {
    {VK_F1, kScanF1},     {VK_F2, kScanF2},   {VK_F3, kScanF3},      {VK_F4, kScanF4},     {VK_F5, kScanF5},
    {VK_F6, kScanF6},     {VK_F7, kScanF7},   {VK_F8, kScanF8},      {VK_F9, kScanF9},     {VK_F10, kScanF10},
    {VK_F11, kScanF11},   {VK_F12, kScanF12},
    {VK_HOME, kScanHome}, {VK_UP, kScanUp},   {VK_PRIOR, kScanPageUp}, {VK_LEFT, kScanLeft}, {VK_RIGHT, kScanRight},
    {VK_END, kScanEnd},   {VK_DOWN, kScanDown}, {VK_NEXT, kScanPageDown}, {VK_INSERT, kScanInsert},
    {VK_DELETE, kScanDelete},
};

// Keys whose character code does not depend on Ctrl (Ctrl+Enter would be a line feed,
// Ctrl+Backspace a delete).
struct CodeKey {
  WORD virtualKey;
  char code;
};
constexpr CodeKey kPlainKeys[] = {{VK_TAB, kTabCode}, {VK_RETURN, kEnterCode}, {VK_ESCAPE, kEscCode}, {VK_BACK, kBackspaceCode}};

// Keys that only change what other keys mean.
constexpr WORD kModifierKeys[] = {VK_SHIFT,    VK_CONTROL,  VK_MENU,  VK_LSHIFT,  VK_RSHIFT,
                                  VK_LCONTROL, VK_RCONTROL, VK_LMENU, VK_RMENU,   VK_LWIN,
                                  VK_RWIN,     VK_CAPITAL,  VK_NUMLOCK, VK_SCROLL};

// Alt with a letter gives the scan code of the letter's key, which is the key's own make code;
// Alt with the top row's 1 to 9, 0, - and = (make codes 2 to 13) gives 120 to 131. Other keys
// with Alt have no PC code, as on the terminal. By make code, so the key's place counts, as
// on the PC, and not the letter a keyboard layout puts on it.
struct AltRange {
  std::uint8_t firstMake;
  std::uint8_t lastMake;
  PcScan firstScan;
};
constexpr AltRange kAltRanges[] = {
    {16, 25, kScanAltQ}, {30, 38, kScanAltA}, {44, 50, kScanAltZ}, {2, 13, kScanAlt1},
};

template <class T, std::size_t N>
const T* Find(const T (&table)[N], WORD virtualKey) {
  for (const T& entry : table) {
    if (entry.virtualKey == virtualKey) return &entry;
  }
  return nullptr;
}

bool IsModifier(WORD virtualKey) {
  for (WORD key : kModifierKeys) {
    if (key == virtualKey) return true;
  }
  return false;
}

// The keypad's digit keys, as digits (NumLock on) or as arrows and editing keys (NumLock off;
// the grey keys of the same names are "enhanced").
constexpr WORD kKeypadArrowKeys[] = {VK_INSERT, VK_END,   VK_DOWN, VK_NEXT, VK_LEFT,
                                     VK_CLEAR,  VK_RIGHT, VK_HOME, VK_UP,   VK_PRIOR};

bool IsKeypadKey(const KEY_EVENT_RECORD& event) {
  const WORD key = event.wVirtualKeyCode;
  if (key >= VK_NUMPAD0 && key <= VK_NUMPAD9) return true;
  if (event.dwControlKeyState & ENHANCED_KEY) return false;
  for (WORD arrow : kKeypadArrowKeys) {
    if (arrow == key) return true;
  }
  return false;
}

std::optional<InputEvent> AltKey(WORD makeCode) {
  for (const AltRange& range : kAltRanges) {
    if (makeCode >= range.firstMake && makeCode <= range.lastMake) {
      return ExtendedKey(static_cast<PcScan>(range.firstScan + (makeCode - range.firstMake)));
    }
  }
  return std::nullopt;
}

// A typed character: ASCII as itself, others as their code page 437 byte when there is one.
// The glyphs of the control range are not looked up: typed, they would be Ctrl+letters.
std::optional<InputEvent> CharacterKey(wchar_t character) {
  if (character == 0) return std::nullopt;
  if (character < 128) return PlainKey(static_cast<char>(character));
  const std::uint8_t byte = Cp437ByteOfGlyph(static_cast<char32_t>(character));
  if (byte >= 0x80) return PlainKey(static_cast<char>(byte));
  return std::nullopt;
}

// The buttons a mouse record tells apart, in the order the first change among them counts.
struct ButtonBit {
  DWORD bit;
  MouseButton button;
};
constexpr ButtonBit kButtonBits[] = {
    {FROM_LEFT_1ST_BUTTON_PRESSED, MouseButton::kLeft},
    {RIGHTMOST_BUTTON_PRESSED, MouseButton::kRight},
    {FROM_LEFT_2ND_BUTTON_PRESSED, MouseButton::kMiddle},
};
constexpr DWORD kButtonsTold = FROM_LEFT_1ST_BUTTON_PRESSED | RIGHTMOST_BUTTON_PRESSED | FROM_LEFT_2ND_BUTTON_PRESSED;

}  // namespace

std::optional<InputEvent> ConsoleMouse(const MOUSE_EVENT_RECORD& record, DWORD& buttons, COORD origin) {
  const int row = record.dwMousePosition.Y - origin.Y + 1;
  const int column = record.dwMousePosition.X - origin.X + 1;
  if (record.dwEventFlags & MOUSE_HWHEELED) return std::nullopt;
  if (record.dwEventFlags & MOUSE_WHEELED) {
    // The high word is the turn: away from the user (up) above 0, towards the user below.
    const auto turn = static_cast<SHORT>(HIWORD(record.dwButtonState));
    if (turn == 0) return std::nullopt;
    return MouseEvent(turn > 0 ? MouseButton::kWheelUp : MouseButton::kWheelDown, true, row, column);
  }
  const DWORD now = record.dwButtonState & kButtonsTold;
  const DWORD changed = now ^ buttons;
  buttons = now;
  for (const ButtonBit& entry : kButtonBits) {
    if (changed & entry.bit) return MouseEvent(entry.button, (now & entry.bit) != 0, row, column);
  }
  return std::nullopt;  // a motion
}

std::optional<InputEvent> ConsoleKey(const KEY_EVENT_RECORD& event) {
  const WORD key = event.wVirtualKeyCode;
  const wchar_t character = event.uChar.UnicodeChar;
  const DWORD state = event.dwControlKeyState;
  // A character typed as Alt and digits on the keypad comes with the release of Alt.
  if (!event.bKeyDown) return key == VK_MENU ? CharacterKey(character) : std::nullopt;
  if (IsModifier(key)) return std::nullopt;
  // Alt with Ctrl is AltGr, which types the characters a layout puts there.
  const bool altGr = (state & kAltPressed) && (state & kCtrlPressed);
  // With Alt held the keypad types a character code digit by digit, NumLock on or off: its
  // keys are no keys of their own then, as on the PC (the character comes with Alt's release).
  if ((state & kAltPressed) && !altGr && IsKeypadKey(event)) return std::nullopt;
  if (const ScanKey* extended = Find(kExtendedKeys, key)) return ExtendedKey(extended->scan);
  if ((state & kAltPressed) && !altGr) return AltKey(event.wVirtualScanCode);
  if (key == VK_TAB && (state & SHIFT_PRESSED)) return ExtendedKey(kScanShiftTab);
  if (const CodeKey* plain = Find(kPlainKeys, key)) return PlainKey(plain->code);
  if (character == 0 && (state & kCtrlPressed) && key == '2') return ExtendedKey(kScanCtrlAt);
  return CharacterKey(character);
}

}  // namespace nuva
