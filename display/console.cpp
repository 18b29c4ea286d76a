#include "display/console.h"

#include <algorithm>

#include "core/state.h"

namespace nuva {
namespace {

struct ConsoleState {
  Backend* backend = nullptr;
  int ink = 7;
  int paper = 0;
  bool started = false;  // the first SetScreenSize has taken over the screen
  bool changed = false;  // the cell model differs from what the backend was last given
  bool noticeShown = false;  // the window is too small: the notice stands instead of the picture
  unsigned picturesReplaced = 0;  // the notice came or went, or the report was written
};
ConsoleState console;
Screen consoleScreen;  // the cell model, apart from the rest, so that a reset writes it in place

// A fresh console on `backend`.
void ResetConsole(Backend* backend) {
  console = ConsoleState{};
  console.backend = backend;
  consoleScreen.Reset();
}

// ResetState starts the console afresh, as attaching does, on the backend it has.
[[maybe_unused]] const bool kConsoleResets = AddStateReset([] { ResetConsole(console.backend); });

// The model changes at once; the backend is given it when the program is about to wait.
void MarkChanged() { console.changed = true; }

void ScrollRegionUp() {
  auto& cells = consoleScreen.cells;
  for (int row = 1; row < kScrollRegionBottom; ++row) cells[row - 1] = cells[row];
  for (auto& cell : cells[kScrollRegionBottom - 1])
    cell = Cell{' ', static_cast<std::uint8_t>(console.ink), static_cast<std::uint8_t>(console.paper)};
}

// Column 1, and down one row; rows 24 and 25 scroll the region instead.
void LineEnd() {
  Screen& s = consoleScreen;
  s.cursorColumn = 1;
  if (s.cursorRow < kScrollRegionBottom) {
    ++s.cursorRow;
  } else {
    s.cursorRow = kScrollRegionBottom;
    ScrollRegionUp();
  }
}

void PutCharacter(std::uint8_t ch, bool keepColours) {
  Screen& s = consoleScreen;
  if (s.WrapPending()) LineEnd();
  Cell& cell = s.At(s.cursorRow, s.cursorColumn);
  cell.ch = ch;
  if (!keepColours) {
    cell.ink = static_cast<std::uint8_t>(console.ink);
    cell.paper = static_cast<std::uint8_t>(console.paper);
  }
  ++s.cursorColumn;  // past column 80 a wrap is pending; nothing scrolls
}

void PutText(std::string_view text) {
  Screen& s = consoleScreen;
  const int room = kScreenColumns - s.cursorColumn + 1;
  if (static_cast<int>(text.size()) > room && s.cursorColumn != 1) LineEnd();
  // The part that fits in the cursor's row goes in as one run: the whole screen is written
  // this way at start, and cell by cell that was a third of the start's work.
  if (!s.WrapPending()) {
    const std::size_t run = std::min(text.size(), static_cast<std::size_t>(kScreenColumns - s.cursorColumn + 1));
    const auto ink = static_cast<std::uint8_t>(console.ink);
    const auto paper = static_cast<std::uint8_t>(console.paper);
    Cell* const cells = &s.At(s.cursorRow, s.cursorColumn);
#pragma GCC unroll 8
    for (std::size_t k = 0; k < run; ++k) cells[k] = Cell{static_cast<std::uint8_t>(text[k]), ink, paper};
    s.cursorColumn += static_cast<int>(run);
    text.remove_prefix(run);
  }
  for (char c : text) PutCharacter(static_cast<std::uint8_t>(c), false);
}

}  // namespace

void AttachBackend(Backend* backend) { ResetConsole(backend); }
Backend& AttachedBackend() { return *console.backend; }
const Screen& ConsoleScreen() { return consoleScreen; }

void SetScreenSize(int columns, int rows) {
  if (console.started || columns != kScreenColumns || rows != kScreenRows) return;
  console.backend->Start();
  console.started = true;
  const bool visible = consoleScreen.cursorVisible;
  const int first = consoleScreen.firstScanLine, last = consoleScreen.lastScanLine;
  consoleScreen.Reset();
  consoleScreen.cursorVisible = visible;
  consoleScreen.firstScanLine = first;
  consoleScreen.lastScanLine = last;
  MarkChanged();
}

void SetColors(int ink, int paper) {
  console.ink = ink;
  console.paper = paper;
}

void MoveCursor(std::optional<int> row, std::optional<int> column) {
  Screen& s = consoleScreen;
  if (row) s.cursorRow = std::clamp(*row, 1, kScreenRows);
  if (column) s.cursorColumn = std::clamp(*column, 1, kScreenColumns);
  else if (s.WrapPending()) s.cursorColumn = kScreenColumns;  // a kept column is a real column
  MarkChanged();
}

void SetCursor(bool visible, int firstScanLine, int lastScanLine) {
  Screen& s = consoleScreen;
  s.cursorVisible = visible;
  if (visible) {
    s.firstScanLine = firstScanLine;
    s.lastScanLine = lastScanLine;
    s.focusRow = s.focusColumn = 0;
  }
  MarkChanged();
}

void MarkFocus(int row, int column) {
  consoleScreen.focusRow = std::clamp(row, 1, kScreenRows);
  consoleScreen.focusColumn = std::clamp(column, 1, kScreenColumns);
  MarkChanged();
}

void WriteText(std::string_view text) {
  if (text.empty()) return;
  PutText(text);
  MarkChanged();
}

void WriteLine(std::string_view text) {
  PutText(text);
  LineEnd();
  MarkChanged();
}

void FlushConsole() {
  if (!console.started || !console.changed) return;
  if (!console.backend->HoldsScreen()) {
    // The picture waits, changed, until the window holds it.
    if (!console.noticeShown) {
      console.backend->ShowNotice(kTooSmallNotice);
      ++console.picturesReplaced;
    }
    console.noticeShown = true;
    return;
  }
  if (console.noticeShown) ++console.picturesReplaced;
  console.noticeShown = false;
  console.changed = false;
  console.backend->Show(consoleScreen);
}

namespace {

// A resize or a return from a stop: the picture or the notice goes out whole again. A key
// pressed while the notice stands acts on nothing the user can see, so it is discarded.
bool TakeEvent(const InputEvent& event) {
  if (event.kind == InputKind::kResize) {
    console.changed = true;
    if (console.noticeShown) ++console.picturesReplaced;  // the notice goes, to be shown again or not
    console.noticeShown = false;
    return false;
  }
  return !console.noticeShown;
}

}  // namespace

std::optional<InputEvent> PollKey() {
  for (;;) {
    FlushConsole();
    const std::optional<InputEvent> event = console.backend->PollEvent();
    if (!event || TakeEvent(*event)) return event;
  }
}

void RingBell() {
  FlushConsole();  // the bell follows the picture it belongs to
  console.backend->Bell();
}

InputEvent WaitKey() {
  for (;;) {
    FlushConsole();
    const InputEvent event = console.backend->WaitEvent();
    if (TakeEvent(event)) return event;
  }
}

unsigned PicturesReplaced() { return console.picturesReplaced; }

void Pause(int milliseconds) {
  FlushConsole();
  console.backend->Pause(milliseconds);
}

void WriteReportText(std::string_view text) {
  Screen& s = consoleScreen;
  s.focusRow = s.focusColumn = 0;  // the report is what the user reads now
  ++console.picturesReplaced;
  if (!console.started) {
    console.backend->ShowPlain(s.cursorRow, s.cursorColumn, text);
  }
  for (char c : text) {
    if (c == '\r') {
      s.cursorColumn = 1;
    } else if (c == '\n') {
      const int column = s.cursorColumn;
      LineEnd();
      s.cursorColumn = column;
    } else {
      PutCharacter(static_cast<std::uint8_t>(c), true);
    }
  }
  MarkChanged();
}

}  // namespace nuva
