// The seam between the console and the system's screen and keyboard: the picture the
// console keeps, and what a backend (a terminal, the Windows console, memory for tests)
// must do with it.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "core/pc_keys.h"

namespace nuva {

inline constexpr int kScreenRows = 25;
inline constexpr int kScreenColumns = 80;

// The colours of a blank cell of the console: grey on black.
inline constexpr std::uint8_t kBlankInk = 7;
inline constexpr std::uint8_t kBlankPaper = 0;

// One screen cell: a code page 437 byte and its colours (ink 0 to 31, 16 and up blinking; paper 0 to 7).
// A cell made without values is left unset, so that making a screen writes no cell twice; a
// new Screen is blank.
struct Cell {
  std::uint8_t ch;
  std::uint8_t ink;
  std::uint8_t paper;
  bool operator==(const Cell&) const = default;
};
inline constexpr Cell kBlankCell{' ', kBlankInk, kBlankPaper};

// The cursor's shapes, as scan lines of an 8-line cell: the PC's underline.
inline constexpr int kUnderlineFirstScanLine = 6;
inline constexpr int kUnderlineLastScanLine = 7;

// The cursor of a screen, and where the focus is marked while it is hidden.
struct ScreenCursor {
  int cursorRow = 1;         // 1 to 25
  int cursorColumn = 1;      // 1 to 80, or 81 while a wrap is pending
  bool cursorVisible = true;
  int firstScanLine = kUnderlineFirstScanLine;  // cursor shape
  int lastScanLine = kUnderlineLastScanLine;
  // Where the system's cursor stands while the cursor is hidden: on the focused item, so that
  // screen readers and braille displays, which follow it, follow the focus. 0: not marked.
  int focusRow = 0;
  int focusColumn = 0;
};

// What the screen shows: the cells and the cursor.
struct Screen : ScreenCursor {
  std::array<std::array<Cell, kScreenColumns>, kScreenRows> cells;

  Screen() { BlankCells(); }
  // A screen whose cells are left unset, for a copy of a picture that is filled whole before
  // it is read: making it writes none of its 6 KB.
  struct UnsetCells {};
  explicit Screen(UnsetCells) {}

  // Every cell blank, in place. Written cell by cell, 2000 cells take some 10,000 instructions
  // (and assigning a new screen builds a temporary of 6 KB first); doubling a copy of the first
  // blank cell takes a few hundred.
  void BlankCells() {
    static_assert(sizeof cells == sizeof(Cell) * kScreenRows * kScreenColumns, "the cells lie one after another");
    auto* const bytes = reinterpret_cast<unsigned char*>(&cells);
    constexpr std::size_t kSize = sizeof cells;
    std::memcpy(bytes, &kBlankCell, sizeof kBlankCell);
    for (std::size_t done = sizeof kBlankCell; done < kSize; done *= 2) {
      std::memcpy(bytes + done, bytes, std::min(done, kSize - done));
    }
  }
  // As a new screen, in place.
  void Reset() {
    BlankCells();
    static_cast<ScreenCursor&>(*this) = ScreenCursor{};
  }

  // The cell at (row, column); a place off the screen is taken as the nearest cell on it.
  Cell& At(int row, int column) { return cells[RowIndex(row)][ColumnIndex(column)]; }
  const Cell& At(int row, int column) const { return cells[RowIndex(row)][ColumnIndex(column)]; }
  static std::size_t RowIndex(int row) { return static_cast<std::size_t>(std::clamp(row, 1, kScreenRows) - 1); }
  static std::size_t ColumnIndex(int column) {
    return static_cast<std::size_t>(std::clamp(column, 1, kScreenColumns) - 1);
  }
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
  // Whether the window holds the 80x25 picture; a size that cannot be told counts as large
  // enough. Takes note of a resize that has not yet been reported.
  virtual bool HoldsScreen() = 0;
  // Makes the visible screen show `screen`; returns once the bytes are out. After a resize,
  // a stop or a notice it paints everything.
  virtual void Show(const Screen& screen) = 0;
  // Clears the window and writes one line of text at its top left in the blank cell's
  // colours, for a window too small for the picture.
  virtual void ShowNotice(std::string_view text) = 0;
  // Writes report text before the screen was ever taken over: from (row, column), as plain text.
  virtual void ShowPlain(int row, int column, std::string_view text) = 0;
  virtual void Bell() = 0;
  // The oldest waiting input event, or nothing at once when none waits.
  virtual std::optional<InputEvent> PollEvent() = 0;
  // Sleeps until an input event arrives and returns it: a key, a mouse event, or kResize
  // when the window changed size or must be painted again. Throws TerminalGone when input ends.
  virtual InputEvent WaitEvent() = 0;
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
