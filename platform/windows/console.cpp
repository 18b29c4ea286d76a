#include <algorithm>
#include <atomic>
#include <optional>
#include <stdexcept>
#include <vector>

#include "core/cp437.h"
#include "platform/key_queue.h"
#include "platform/terminal.h"
#include "platform/windows/console_keys.h"
#include "platform/windows/win32.h"

namespace nuva {
namespace {

/* === The console window === */
constexpr std::size_t kEventsPerRead = 64;
constexpr int kMostReadsAtOnce = 256;  // under a flood, the dialog looks again after these

// Input modes while the screen is ours: key events one by one, with no echo, no line editing,
// mouse events for the clicks (with QuickEdit off, which would take the mouse for selecting
// text and freeze the screen meanwhile), and window size events for the repaint. Ctrl+C stays
// a break: the handler puts the console back.
constexpr DWORD kInputModesOff = ENABLE_LINE_INPUT | ENABLE_ECHO_INPUT | ENABLE_QUICK_EDIT_MODE |
                                 ENABLE_INSERT_MODE | ENABLE_VIRTUAL_TERMINAL_INPUT;
constexpr DWORD kInputModesOn = ENABLE_WINDOW_INPUT | ENABLE_MOUSE_INPUT | ENABLE_PROCESSED_INPUT | ENABLE_EXTENDED_FLAGS;
// Output: the report's text must not wrap by itself in column 80, as auto-wrap is off on the
// terminal; processed output stays for the bell.
constexpr DWORD kOutputModesOff = ENABLE_WRAP_AT_EOL_OUTPUT;

/* === Cells === */
// The console attribute of a cell. The layout is the PC's: ink in the low four bits, paper in
// the high four. The console cannot blink, so an ink of 16 to 31 shows as the same colour
// steadily; its bit would otherwise land on the paper.
WORD AttributeOf(const Cell& cell) {
  return static_cast<WORD>((cell.ink & 0x0f) | ((cell.paper & 0x0f) << 4));
}
constexpr WORD kBlankAttribute = kBlankInk | (kBlankPaper << 4);

CHAR_INFO CharInfoOf(const Cell& cell) {
  CHAR_INFO info{};
  info.Char.UnicodeChar = static_cast<wchar_t>(kCp437Glyphs[cell.ch]);
  info.Attributes = AttributeOf(cell);
  return info;
}

// Cursor size in percent of the cell from the scan lines of an 8-line cell (6 to 7: 25).
DWORD CursorPercent(const Screen& screen) {
  const int lines = screen.lastScanLine - screen.firstScanLine + 1;
  const int percent = lines * 100 / 8;
  return static_cast<DWORD>(percent < 1 ? 1 : percent > 100 ? 100 : percent);
}

std::string SystemMessage(DWORD error) {
  wchar_t* text = nullptr;
  const DWORD length = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error, 0,
      reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::wstring message = length ? std::wstring(text, length) : L"error " + std::to_wstring(error);
  if (text) LocalFree(text);
  while (!message.empty() && (message.back() == L'\n' || message.back() == L'\r' || message.back() == L'.')) {
    message.pop_back();
  }
  return Narrow(message);
}

bool IsConsole(DWORD standardHandle) {
  DWORD mode = 0;
  return GetConsoleMode(GetStdHandle(standardHandle), &mode) != 0;
}

/* === The backend === */
class WindowsConsoleBackend final : public Backend {
 public:
  WindowsConsoleBackend() = default;
  ~WindowsConsoleBackend() override;
  WindowsConsoleBackend(const WindowsConsoleBackend&) = delete;
  WindowsConsoleBackend& operator=(const WindowsConsoleBackend&) = delete;

  void Start() override;
  bool HoldsScreen() override;
  void Show(const Screen& screen) override;
  void ShowNotice(std::string_view text) override;
  void ShowPlain(int row, int column, std::string_view text) override;
  void Bell() override;
  std::optional<InputEvent> PollEvent() override;
  InputEvent WaitEvent() override;
  void Pause(int milliseconds) override { Sleep(static_cast<DWORD>(milliseconds)); }
  bool StandardInputIsConsole() override { return IsConsole(STD_INPUT_HANDLE); }
  bool StandardOutputIsConsole() override { return IsConsole(STD_OUTPUT_HANDLE); }
  void WriteStandardOutput(std::string_view bytes) override { WriteAll(GetStdHandle(STD_OUTPUT_HANDLE), bytes); }
  void Finish() override;

 private:
  // Setting up, and putting back
  void Open();
  void TakeOver();
  void PutBack();  // also from the control handler's thread: only sets what was saved
  static BOOL WINAPI OnControlEvent(DWORD event);
  // Drawing
  void CheckSize();
  void ForgetShown();
  void ClearWindow();
  void PutCells(const Screen& screen);
  void PutCursor(const Screen& screen);
  COORD At(int row, int column) const;
  // Keys
  void ReadEvents();

  static std::atomic<WindowsConsoleBackend*> controlOwner_;  // whose console the control handler puts back

  // --- The console ---
  HANDLE in_ = INVALID_HANDLE_VALUE;   // CONIN$: the keyboard, however standard input is redirected
  HANDLE out_ = INVALID_HANDLE_VALUE;  // CONOUT$: the screen buffer
  bool takenOver_ = false;             // modes set and the handler installed, until Finish
  bool screenTaken_ = false;           // Start has cleared the window for the picture
  // --- What Finish puts back ---
  DWORD savedInputModes_ = 0;
  DWORD savedOutputModes_ = 0;
  CONSOLE_CURSOR_INFO savedCursor_{};
  bool haveInputModes_ = false, haveOutputModes_ = false, haveCursor_ = false;
  // --- The picture ---
  COORD origin_{0, 0};             // buffer cell of row 1, column 1: the window's top left
  SMALL_RECT window_{0, 0, 0, 0};  // the visible window, in buffer cells
  SHORT bufferWidth_ = 0;
  Screen model_;                   // what the program wants shown
  bool haveModel_ = false;
  Screen shown_;                   // what the console shows, when shownValid_
  bool shownValid_ = false;        // false: the next Show paints everything
  bool tooSmall_ = false;          // the window is under 80x25: the console shows a notice instead
  int cursorVisible_ = -1;         // 0 hidden, 1 shown, -1 not known
  DWORD cursorPercent_ = 0;        // 0: not known
  COORD cursorAt_{-1, -1};         // where the console's cursor stands ({-1, -1}: not known)
  // --- Keys ---
  KeyQueue events_;                // input read, oldest first; keys past its bound are dropped
  DWORD mouseButtons_ = 0;         // the mouse buttons down after the last mouse record
};

std::atomic<WindowsConsoleBackend*> WindowsConsoleBackend::controlOwner_{nullptr};

WindowsConsoleBackend::~WindowsConsoleBackend() {
  Finish();
  if (in_ != INVALID_HANDLE_VALUE) CloseHandle(in_);
  if (out_ != INVALID_HANDLE_VALUE) CloseHandle(out_);
}

/* --- Setting up, and putting back --- */

void WindowsConsoleBackend::Open() {
  if (out_ != INVALID_HANDLE_VALUE) return;
  constexpr DWORD kAccess = GENERIC_READ | GENERIC_WRITE;
  constexpr DWORD kShare = FILE_SHARE_READ | FILE_SHARE_WRITE;
  const HANDLE in = CreateFileW(L"CONIN$", kAccess, kShare, nullptr, OPEN_EXISTING, 0, nullptr);
  const DWORD inError = GetLastError();
  const HANDLE out = CreateFileW(L"CONOUT$", kAccess, kShare, nullptr, OPEN_EXISTING, 0, nullptr);
  const DWORD outError = GetLastError();
  if (in == INVALID_HANDLE_VALUE || out == INVALID_HANDLE_VALUE) {
    if (in != INVALID_HANDLE_VALUE) CloseHandle(in);
    if (out != INVALID_HANDLE_VALUE) CloseHandle(out);
    throw TerminalUnavailable{"cannot open the console: " + SystemMessage(in == INVALID_HANDLE_VALUE ? inError : outError)};
  }
  in_ = in;
  out_ = out;
}

// The modes and the handler, from the first need of keys or of the screen until Finish.
void WindowsConsoleBackend::TakeOver() {
  Open();
  if (takenOver_) return;
  haveInputModes_ = GetConsoleMode(in_, &savedInputModes_) != 0;
  haveOutputModes_ = GetConsoleMode(out_, &savedOutputModes_) != 0;
  haveCursor_ = GetConsoleCursorInfo(out_, &savedCursor_) != 0;
  WindowsConsoleBackend* none = nullptr;
  if (!controlOwner_.compare_exchange_strong(none, this) && none != this) {
    throw std::logic_error("only one console backend can drive the console at a time");
  }
  SetConsoleCtrlHandler(OnControlEvent, TRUE);  // first, so that a break from here on finds the way back
  takenOver_ = true;
  if (haveInputModes_ && !SetConsoleMode(in_, (savedInputModes_ & ~kInputModesOff) | kInputModesOn)) {
    throw TerminalUnavailable{"cannot set the console's modes: " + SystemMessage(GetLastError())};
  }
  if (haveOutputModes_) SetConsoleMode(out_, savedOutputModes_ & ~kOutputModesOff);
}

void WindowsConsoleBackend::PutBack() {
  if (haveInputModes_) SetConsoleMode(in_, savedInputModes_);
  if (haveOutputModes_) SetConsoleMode(out_, savedOutputModes_);
  if (haveCursor_) SetConsoleCursorInfo(out_, &savedCursor_);
}

void WindowsConsoleBackend::Finish() {
  if (!takenOver_) return;
  // What comes after the program (the shell's prompt) goes on where the picture's cursor is,
  // shown or not: after the report, below it.
  if (screenTaken_ && haveModel_ && !tooSmall_) {
    SetConsoleCursorPosition(out_, At(model_.cursorRow, std::min(model_.cursorColumn, kScreenColumns)));
  }
  PutBack();
  takenOver_ = false;
  screenTaken_ = false;
  SetConsoleCtrlHandler(OnControlEvent, FALSE);
  controlOwner_.store(nullptr);
}

// Ctrl+C, Ctrl+Break, the window closed, logoff or shutdown: the console is put back. A
// break ends the program as the system's own handler does on Windows, with the code of a
// break, said here because not every system's handler does so (wine's ends with 0); the
// other events go on to the system's handler, which ends the process.
BOOL WINAPI WindowsConsoleBackend::OnControlEvent(DWORD event) {
  if (WindowsConsoleBackend* owner = controlOwner_.load()) owner->PutBack();
  if (event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT) ExitProcess(static_cast<UINT>(STATUS_CONTROL_C_EXIT));
  return FALSE;
}

/* --- Drawing --- */

void WindowsConsoleBackend::CheckSize() {
  CONSOLE_SCREEN_BUFFER_INFO info{};
  if (!GetConsoleScreenBufferInfo(out_, &info)) throw TerminalGone{};
  window_ = info.srWindow;
  bufferWidth_ = info.dwSize.X;
  origin_ = {window_.Left, window_.Top};
  tooSmall_ = window_.Right - window_.Left + 1 < kScreenColumns || window_.Bottom - window_.Top + 1 < kScreenRows;
}

void WindowsConsoleBackend::ForgetShown() {
  shownValid_ = false;
  cursorVisible_ = -1;
  cursorPercent_ = 0;
  cursorAt_ = {-1, -1};
}

// Blanks the rows of the window, whole, in grey on black.
void WindowsConsoleBackend::ClearWindow() {
  const DWORD count = static_cast<DWORD>(bufferWidth_) * static_cast<DWORD>(window_.Bottom - window_.Top + 1);
  const COORD start{0, window_.Top};
  DWORD written = 0;
  if (!FillConsoleOutputCharacterW(out_, L' ', count, start, &written) ||
      !FillConsoleOutputAttribute(out_, kBlankAttribute, count, start, &written)) {
    throw TerminalGone{};
  }
}

COORD WindowsConsoleBackend::At(int row, int column) const {
  return {static_cast<SHORT>(origin_.X + column - 1), static_cast<SHORT>(origin_.Y + row - 1)};
}

void WindowsConsoleBackend::Start() {
  TakeOver();
  screenTaken_ = true;
  CheckSize();
  ClearWindow();
  ForgetShown();
  if (!tooSmall_) {
    // The cleared window already shows the blank model, so the first picture sends only
    // what is drawn on it.
    shown_ = Screen{};
    shownValid_ = true;
  }
}

bool WindowsConsoleBackend::HoldsScreen() {
  TakeOver();
  ReadEvents();
  return !tooSmall_;
}

void WindowsConsoleBackend::Show(const Screen& screen) {
  Open();
  model_ = screen;
  haveModel_ = true;
  if (!shownValid_ && screenTaken_) ClearWindow();
  PutCells(screen);
  PutCursor(screen);
  shown_ = screen;
  shownValid_ = true;
}

// Writes the smallest rectangle that holds every changed cell, in one call.
void WindowsConsoleBackend::PutCells(const Screen& screen) {
  int top = kScreenRows + 1, bottom = 0, left = kScreenColumns + 1, right = 0;
  for (int row = 1; row <= kScreenRows; ++row) {
    for (int column = 1; column <= kScreenColumns; ++column) {
      if (shownValid_ && shown_.At(row, column) == screen.At(row, column)) continue;
      top = std::min(top, row);
      bottom = std::max(bottom, row);
      left = std::min(left, column);
      right = std::max(right, column);
    }
  }
  if (bottom == 0) return;
  const int width = right - left + 1, height = bottom - top + 1;
  std::vector<CHAR_INFO> cells;
  cells.reserve(static_cast<std::size_t>(width * height));
  for (int row = top; row <= bottom; ++row) {
    for (int column = left; column <= right; ++column) cells.push_back(CharInfoOf(screen.At(row, column)));
  }
  const COORD from = At(top, left), to = At(bottom, right);
  SMALL_RECT region{from.X, from.Y, to.X, to.Y};
  if (!WriteConsoleOutputW(out_, cells.data(), {static_cast<SHORT>(width), static_cast<SHORT>(height)}, {0, 0},
                           &region)) {
    throw TerminalGone{};
  }
}

void WindowsConsoleBackend::PutCursor(const Screen& screen) {
  if (!screen.cursorVisible) {
    if (cursorVisible_ != 0) {
      const CONSOLE_CURSOR_INFO hidden{cursorPercent_ ? cursorPercent_ : CursorPercent(screen), FALSE};
      SetConsoleCursorInfo(out_, &hidden);
    }
    cursorVisible_ = 0;
    if (screen.focusRow > 0) {  // the hidden cursor goes to the focused item, for screen readers
      const COORD at = At(screen.focusRow, screen.focusColumn);
      if (at.X != cursorAt_.X || at.Y != cursorAt_.Y) SetConsoleCursorPosition(out_, at);
      cursorAt_ = at;
    }
    return;
  }
  const COORD at = At(screen.cursorRow, std::min(screen.cursorColumn, kScreenColumns));  // a pending wrap shows in 80
  if (at.X != cursorAt_.X || at.Y != cursorAt_.Y) SetConsoleCursorPosition(out_, at);
  cursorAt_ = at;
  const DWORD percent = CursorPercent(screen);
  if (cursorVisible_ != 1 || cursorPercent_ != percent) {
    const CONSOLE_CURSOR_INFO shown{percent, TRUE};
    SetConsoleCursorInfo(out_, &shown);
  }
  cursorPercent_ = percent;
  cursorVisible_ = 1;
}

void WindowsConsoleBackend::ShowNotice(std::string_view text) {
  Open();
  ClearWindow();
  ForgetShown();  // the picture is painted whole once the window holds it
  const std::wstring notice(text.begin(), text.end());  // ASCII
  DWORD written = 0;
  WriteConsoleOutputCharacterW(out_, notice.data(), static_cast<DWORD>(notice.size()), origin_, &written);
}

// The standard error report before the screen was ever taken over: the characters go into
// the cells as they are, keeping the cells' colours; a CR goes to column 1, an LF one row down.
void WindowsConsoleBackend::ShowPlain(int row, int column, std::string_view text) {
  TakeOver();
  CheckSize();
  COORD at = At(row, column);
  std::wstring run;
  auto flush = [&] {
    DWORD written = 0;
    if (!run.empty()) WriteConsoleOutputCharacterW(out_, run.data(), static_cast<DWORD>(run.size()), at, &written);
    at.X = static_cast<SHORT>(at.X + run.size());
    run.clear();
  };
  for (char c : text) {
    if (c == '\r' || c == '\n') {
      flush();
      if (c == '\r') at.X = origin_.X;
      else ++at.Y;
      continue;
    }
    run += static_cast<wchar_t>(kCp437Glyphs[static_cast<std::uint8_t>(c)]);
  }
  flush();
  SetConsoleCursorPosition(out_, at);
  cursorAt_ = at;
}

void WindowsConsoleBackend::Bell() {
  Open();
  DWORD written = 0;
  WriteConsoleW(out_, L"\a", 1, &written, nullptr);
}

/* --- Keys --- */

// Takes every event that waits: key presses into the queue, as far as it has room (a repeat
// count of thousands is as many presses); a changed window size is taken again and queued, so
// that the console paints the screen whole.
void WindowsConsoleBackend::ReadEvents() {
  bool resized = false;
  for (int reads = 0; reads < kMostReadsAtOnce; ++reads) {
    DWORD waiting = 0;
    if (!GetNumberOfConsoleInputEvents(in_, &waiting)) throw TerminalGone{};
    if (waiting == 0) break;
    INPUT_RECORD records[kEventsPerRead];
    DWORD got = 0;
    if (!ReadConsoleInputW(in_, records, static_cast<DWORD>(std::min<std::size_t>(waiting, kEventsPerRead)), &got)) {
      throw TerminalGone{};
    }
    for (DWORD i = 0; i < got; ++i) {
      if (records[i].EventType == WINDOW_BUFFER_SIZE_EVENT) resized = true;
      if (records[i].EventType == MOUSE_EVENT) {
        if (const auto mouse = ConsoleMouse(records[i].Event.MouseEvent, mouseButtons_, origin_)) {
          events_.Push(*mouse);
        }
        continue;
      }
      if (records[i].EventType != KEY_EVENT) continue;
      const KEY_EVENT_RECORD& key = records[i].Event.KeyEvent;
      const std::optional<InputEvent> pressed = ConsoleKey(key);
      if (!pressed) continue;
      for (WORD repeat = 0; repeat < std::max<WORD>(key.wRepeatCount, 1) && events_.Push(*pressed); ++repeat) {
      }
    }
  }
  if (resized && screenTaken_) {
    CheckSize();
    ForgetShown();
    events_.Push(ResizeEvent());
  }
}

std::optional<InputEvent> WindowsConsoleBackend::PollEvent() {
  TakeOver();
  ReadEvents();
  return events_.Pop();
}

// Sleeps on the input handle until the console has an event: no processor time while
// nothing happens.
InputEvent WindowsConsoleBackend::WaitEvent() {
  TakeOver();
  for (;;) {
    ReadEvents();
    if (auto event = events_.Pop()) return *event;
    if (WaitForSingleObject(in_, INFINITE) != WAIT_OBJECT_0) throw TerminalGone{};
  }
}

}  // namespace

std::unique_ptr<Backend> MakeTerminalBackend() { return std::make_unique<WindowsConsoleBackend>(); }

}  // namespace nuva
