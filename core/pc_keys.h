// The PC key vocabulary: character and scan codes, and the input event that carries a key
// press, a mouse report or a change of the window from the system to the program.
#pragma once

#include <cstdint>

namespace nuva {

// Character codes of plain keys.
inline constexpr char kTabCode = 9;
inline constexpr char kEnterCode = 13;
inline constexpr char kEscCode = 27;
inline constexpr char kBackspaceCode = 8;

// The PC's scan codes of extended keys: the second byte of a key text after its 0.
enum PcScan : std::uint8_t {
  kScanCtrlAt = 3,  // Ctrl+@ (Ctrl+2)
  kScanShiftTab = 15,
  kScanAltQ = 16,   // Alt with the letters of the top row: 16 to 25
  kScanAltA = 30,   // the middle row: 30 to 38
  kScanAltZ = 44,   // the bottom row: 44 to 50
  kScanF1 = 59, kScanF2 = 60, kScanF3 = 61, kScanF4 = 62, kScanF5 = 63,
  kScanF6 = 64, kScanF7 = 65, kScanF8 = 66, kScanF9 = 67, kScanF10 = 68,
  kScanHome = 71,
  kScanUp = 72,
  kScanPageUp = 73,
  kScanLeft = 75,
  kScanRight = 77,
  kScanEnd = 79,
  kScanDown = 80,
  kScanPageDown = 81,
  kScanInsert = 82,
  kScanDelete = 83,
  kScanAlt1 = 120,  // Alt with 1 to 9, 0, - and =: 120 to 131
  kScanF11 = 133,
  kScanF12 = 134,
};

enum class InputKind : std::uint8_t {
  kKey,     // a key press
  kMouse,   // a mouse button pressed or released, or the wheel turned
  kResize,  // the window changed size, or must be painted again (after a stop)
};

enum class MouseButton : std::uint8_t {
  kNone,
  kLeft,
  kMiddle,
  kRight,
  kWheelUp,
  kWheelDown,
};

// One thing the keyboard, the mouse or the window did, in the manner of a terminal
// library's event record. A key is what the PC's keyboard poll gave: a character code, or
// 0 and the scan code of an extended key.
struct InputEvent {
  InputKind kind = InputKind::kKey;
  std::uint8_t code = 0;   // a key's character code; 0 for an extended key
  std::uint8_t scan = 0;   // an extended key's scan code
  int row = 0;             // a mouse event's cell, 1-based
  int column = 0;
  MouseButton button = MouseButton::kNone;  // the button; kNone for a release that names none
  bool pressed = false;    // a mouse button went down (true) or up

  bool IsKey() const { return kind == InputKind::kKey; }
  // A key with two characters in its key text: 0 and the scan code.
  bool IsExtended() const { return IsKey() && code == 0; }
  // The last character of the key text: the fields know a key only by it, so an extended
  // key and a plain key with the same code act alike (F1 and ";", Left and "K"). Nothing
  // that is not a key has one.
  char LastCharacter() const {
    if (!IsKey()) return '\0';
    return static_cast<char>(code != 0 ? code : scan);
  }
  bool operator==(const InputEvent&) const = default;
};

constexpr InputEvent PlainKey(char code) {
  InputEvent key;
  key.code = static_cast<std::uint8_t>(code);
  return key;
}
constexpr InputEvent ExtendedKey(PcScan scan) {
  InputEvent key;
  key.scan = scan;
  return key;
}
constexpr InputEvent MouseEvent(MouseButton button, bool pressed, int row, int column) {
  InputEvent event;
  event.kind = InputKind::kMouse;
  event.button = button;
  event.pressed = pressed;
  event.row = row;
  event.column = column;
  return event;
}
constexpr InputEvent ResizeEvent() {
  InputEvent event;
  event.kind = InputKind::kResize;
  return event;
}

}  // namespace nuva
