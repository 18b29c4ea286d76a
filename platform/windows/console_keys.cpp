#include "platform/windows/console_keys.h"

#include <cstdint>

#include "core/cp437.h"

namespace nuva {
namespace {

constexpr DWORD kAltPressed = LEFT_ALT_PRESSED | RIGHT_ALT_PRESSED;
constexpr DWORD kCtrlPressed = LEFT_CTRL_PRESSED | RIGHT_CTRL_PRESSED;
constexpr std::uint8_t kScanCtrlAt = 3;     // Ctrl+@ (Ctrl+2): 0 with scan code 3
constexpr std::uint8_t kScanShiftTab = 15;

// Keys that have no character code: 0 and the PC scan code. As with the terminal's keys,
// Shift, Ctrl and Alt do not count (Ctrl+Right is Right).
struct ExtendedKey {
  WORD virtualKey;
  std::uint8_t scan;
};
constexpr ExtendedKey kExtendedKeys[] = {
    {VK_F1, 59},     {VK_F2, 60},    {VK_F3, 61},     {VK_F4, 62},   {VK_F5, 63},
    {VK_F6, 64},     {VK_F7, 65},    {VK_F8, 66},     {VK_F9, 67},   {VK_F10, 68},
    {VK_F11, 133},   {VK_F12, 134},
    {VK_HOME, 71},   {VK_UP, 72},    {VK_PRIOR, 73},  {VK_LEFT, 75}, {VK_RIGHT, 77},
    {VK_END, 79},    {VK_DOWN, 80},  {VK_NEXT, 81},   {VK_INSERT, 82}, {VK_DELETE, 83},
};

// Keys whose character code does not depend on Ctrl (Ctrl+Enter would be a line feed,
// Ctrl+Backspace a delete).
struct PlainKey {
  WORD virtualKey;
  char code;
};
constexpr PlainKey kPlainKeys[] = {{VK_TAB, '\t'}, {VK_RETURN, '\r'}, {VK_ESCAPE, '\x1b'}, {VK_BACK, '\b'}};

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
  int addedToScan;
};
constexpr AltRange kAltRanges[] = {{16, 25, 0}, {30, 38, 0}, {44, 50, 0}, {2, 13, 118}};

std::string Extended(std::uint8_t scan) { return std::string{'\0', static_cast<char>(scan)}; }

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

std::string AltKeyText(WORD makeCode) {
  for (const AltRange& range : kAltRanges) {
    if (makeCode >= range.firstMake && makeCode <= range.lastMake) {
      return Extended(static_cast<std::uint8_t>(makeCode + range.addedToScan));
    }
  }
  return {};
}

// A typed character: ASCII as itself, others as their code page 437 byte when there is one.
// The glyphs of the control range are not looked up: typed, they would be Ctrl+letters.
std::string CharacterText(wchar_t character) {
  if (character == 0) return {};
  if (character < 128) return std::string(1, static_cast<char>(character));
  for (int byte = 128; byte < 256; ++byte) {
    if (kCp437Glyphs[byte] == static_cast<char32_t>(character)) return std::string(1, static_cast<char>(byte));
  }
  return {};
}

}  // namespace

std::string ConsoleKeyText(const KEY_EVENT_RECORD& event) {
  const WORD key = event.wVirtualKeyCode;
  const wchar_t character = event.uChar.UnicodeChar;
  const DWORD state = event.dwControlKeyState;
  // A character typed as Alt and digits on the keypad comes with the release of Alt.
  if (!event.bKeyDown) return key == VK_MENU ? CharacterText(character) : std::string{};
  if (IsModifier(key)) return {};
  // Alt with Ctrl is AltGr, which types the characters a layout puts there.
  const bool altGr = (state & kAltPressed) && (state & kCtrlPressed);
  // With Alt held the keypad types a character code digit by digit, NumLock on or off: its
  // keys are no keys of their own then, as on the PC (the character comes with Alt's release).
  if ((state & kAltPressed) && !altGr && IsKeypadKey(event)) return {};
  if (const ExtendedKey* extended = Find(kExtendedKeys, key)) return Extended(extended->scan);
  if ((state & kAltPressed) && !altGr) return AltKeyText(event.wVirtualScanCode);
  if (key == VK_TAB && (state & SHIFT_PRESSED)) return Extended(kScanShiftTab);
  if (const PlainKey* plain = Find(kPlainKeys, key)) return std::string(1, plain->code);
  if (character == 0 && (state & kCtrlPressed) && key == '2') return Extended(kScanCtrlAt);
  return CharacterText(character);
}

}  // namespace nuva
