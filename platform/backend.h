// The seam between the console and the system's screen and keyboard: the picture the
// console keeps, and what a backend (a terminal, the Windows console, memory for tests)
// must do with it.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace nuva {

inline constexpr int kScreenRows = 25;
inline constexpr int kScreenColumns = 80;

// One screen cell: a code page 437 byte and its colours (ink 0 to 31, 16 and up blinking; paper 0 to 7).
struct Cell {
  std::uint8_t ch = ' ';
  std::uint8_t ink = 7;
  std::uint8_t paper = 0;
  bool operator==(const Cell&) const = default;
};

// What the screen shows: the cells and the cursor.
struct Screen {
  std::array<std::array<Cell, kScreenColumns>, kScreenRows> cells{};
  int cursorRow = 1;         // 1 to 25
  int cursorColumn = 1;      // 1 to 80, or 81 while a wrap is pending
  bool cursorVisible = true;
  int firstScanLine = 6;     // cursor shape, scan lines of an 8-line cell
  int lastScanLine = 7;

  Cell& At(int row, int column) { return cells[row - 1][column - 1]; }
  const Cell& At(int row, int column) const { return cells[row - 1][column - 1]; }
  bool WrapPending() const { return cursorColumn > kScreenColumns; }
};

// The keyboard and screen went away (hang-up, end of input): the program ends at once.
struct TerminalGone {};

// The terminal could not be opened when the screen was first needed.
struct TerminalUnavailable {
  std::string message;
};

// What the console drives: a real terminal, or memory for tests.
class Backend {
 public:
  virtual ~Backend() = default;
  // Takes over the screen for the 80x25 picture; called once, by the first SetScreenSize.
  virtual void Start() = 0;
  // Makes the visible screen show `screen`; returns once the bytes are out.
  virtual void Show(const Screen& screen) = 0;
  // Writes report text before the screen was ever taken over: from (row, column), as plain text.
  virtual void ShowPlain(int row, int column, std::string_view text) = 0;
  virtual void Bell() = 0;
  // The oldest waiting key text, or the empty text at once when none waits.
  virtual std::string PollKey() = 0;
  // Sleeps until a key arrives and returns its key text; throws TerminalGone when input ends.
  virtual std::string WaitKey() = 0;
  virtual void Pause(int milliseconds) = 0;
  // Whether standard input / output are the console (not redirected).
  virtual bool StandardInputIsConsole() = 0;
  virtual bool StandardOutputIsConsole() = 0;
  // Plain bytes to a redirected standard output.
  virtual void WriteStandardOutput(std::string_view bytes) = 0;
  // Leaves the terminal as it was found (modes, cursor, auto-wrap); safe to call twice.
  virtual void Finish() = 0;
};

}  // namespace nuva
