#include "platform/posix/terminal_restore.h"

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstddef>
#include <iterator>

#include "platform/posix/io.h"
#include "platform/posix/pending_file.h"
#include "platform/posix/terminal_output.h"

namespace nuva::restore {

namespace {

constexpr int kHangUpExitCode = 129;
constexpr int kEndWaitMilliseconds = 1000;  // for the restoring bytes at the program's end
constexpr int kPictureBottom = 25;

// CAN first: it ends any escape sequence that a signal cut off halfway. Then the undo of
// every setting in force, the last row first (terminal_output.h), and the cursor's place.
constexpr char kCancel = '\030';

// The signals that end a process by default (and the faults among them), besides those that
// stop it or are ignored. SIGKILL and SIGSTOP cannot be caught.
constexpr int kEndingSignals[] = {
    SIGTERM, SIGINT,  SIGQUIT, SIGPIPE, SIGALRM, SIGUSR1, SIGUSR2, SIGVTALRM, SIGPROF,
    SIGXCPU, SIGXFSZ, SIGSYS,  SIGTRAP, SIGABRT, SIGSEGV, SIGBUS,  SIGFPE,    SIGILL,
#ifdef SIGPOLL
    SIGPOLL,
#endif
#ifdef SIGSTKFLT
    SIGSTKFLT,
#endif
#ifdef SIGPWR
    SIGPWR,
#endif
};
constexpr int kOtherSignals[] = {SIGHUP, SIGTSTP, SIGCONT, SIGWINCH};
constexpr int kMaxSignal = 65;  // room for the real-time signals too

// --- State set up beforehand ---
int inFd = -1;
int outFd = -1;
int wakeFd = -1;
bool haveModes = false;
termios savedModes{};
termios rawModes{};
volatile std::sig_atomic_t rawMode = 0;
volatile std::sig_atomic_t screenTaken = 0;
volatile std::sig_atomic_t endRow = 1;
volatile std::sig_atomic_t endColumn = 1;
volatile std::sig_atomic_t cursorStyle = 0;  // DECSCUSR: the shape and blinking to give back
volatile std::sig_atomic_t cursorDialect = static_cast<int>(CursorDialect::kDec);
// --- Notes for the program loop ---
volatile std::sig_atomic_t wokenNote = 0;
volatile std::sig_atomic_t repaintNote = 0;
volatile std::sig_atomic_t resizedNote = 0;

// Every signal is held back first, with no handler in; the handlers go in when the held
// signals are let through.
enum class Stage { kNone, kHeld, kAll };
Stage stage = Stage::kNone;
sigset_t heldFrom;  // the signal mask before the signals were held
struct sigaction previous[kMaxSignal];  // another handler's action, to put back whole
bool replaced[kMaxSignal];
bool wasDefault[kMaxSignal];  // the default action, to put back as such

bool IsFault(int signal) {
  return signal == SIGSEGV || signal == SIGBUS || signal == SIGFPE || signal == SIGILL;
}

bool SetModes(const termios& modes) {
  while (tcsetattr(inFd, TCSANOW, &modes) != 0) {
    if (errno != EINTR) return false;
  }
  return true;
}

// Digits of a small positive number, written backwards into the end of `out`.
char* PutNumber(char* end, int value) {
  do {
    *--end = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value > 0);
  return end;
}

// ESC [ row ; column H, into `buffer`; returns its length.
std::size_t CursorPosition(char* buffer, int row, int column) {
  char digits[24];
  char* const end = digits + sizeof digits;
  char* p = end;
  *--p = 'H';
  p = PutNumber(p, column);
  *--p = ';';
  p = PutNumber(p, row);
  *--p = '[';
  *--p = '\033';
  std::size_t length = 0;
  while (p != end) buffer[length++] = *p++;
  return length;
}

// The longest restoring sequence: CAN, every undo, the cursor's place and a line end.
constexpr std::size_t kMostRestoringBytes = [] {
  std::size_t size = 1 + 24 + 2;
  for (const TerminalSetting& setting : kTerminalSettings) size += setting.undo.size();
  return size;
}();

// Whether a restoring sequence undoes this row: a cursor shape only in the terminal's own
// dialect, and only where the program set one.
bool Undoes(int row) {
  const int dialect = cursorDialect;
  if (row == kDecCursorShapeRow) return dialect == static_cast<int>(CursorDialect::kDec);
  if (row == kLinuxCursorShapeRow) return dialect == static_cast<int>(CursorDialect::kLinuxConsole);
  return true;
}

// The restoring bytes with the cursor at (row, column), optionally followed by a line end.
std::size_t RestoringBytes(char* buffer, int row, int column, bool lineEnd) {
  std::size_t length = 0;
  buffer[length++] = kCancel;
  for (int setting = kTerminalSettingRows - 1; setting >= 0; --setting) {
    if (!Undoes(setting)) continue;
    const std::string_view undo = kTerminalSettings[setting].undo;
    for (std::size_t k = 0; k < undo.size(); ++k) {
      const bool styleDigit = setting == kDecCursorShapeRow && k == kCursorStyleDigit;
      buffer[length++] = styleDigit ? static_cast<char>('0' + cursorStyle) : undo[k];
    }
  }
  length += CursorPosition(buffer + length, row, column);
  if (lineEnd) {
    buffer[length++] = '\r';
    buffer[length++] = '\n';
  }
  return length;
}

// How a putting back goes.
struct PutBackOptions {
  bool forGood;   // the terminal is no longer ours: a later call does nothing
  int waitMs;     // how long the restoring bytes may wait for a terminal that reads slowly
  bool lineEnd;   // a line end after them, for what the shell writes below the picture
  int row;        // where they leave the cursor
  int column;
  bool keepModes = false;  // raw mode stays, for the answers still to be taken out
};

void PutBackWith(const PutBackOptions& options) {
  if (rawMode && !options.keepModes) {
    if (haveModes) SetModes(savedModes);
    if (options.forGood) rawMode = 0;
  }
  if (screenTaken) {
    char bytes[kMostRestoringBytes];
    const std::size_t length = RestoringBytes(bytes, options.row, options.column, options.lineEnd);
    WriteWithoutBlocking(outFd, std::string_view(bytes, length), options.waitMs);
    if (options.forGood) screenTaken = 0;
  }
}

void Wake() {
  wokenNote = 1;
  if (wakeFd >= 0 && write(wakeFd, "!", 1) < 0) {
    // the pipe is full: a wake-up is waiting already
  }
}

void EndAsTheSignalWould(int signal, const siginfo_t* info) {
  PutBack(true);
  RemovePendingTemporaryFile();  // a save cut short leaves the old file and nothing else
  struct sigaction byDefault {};
  byDefault.sa_handler = SIG_DFL;
  sigaction(signal, &byDefault, nullptr);
  sigset_t just;
  sigemptyset(&just);
  sigaddset(&just, signal);
  // A fault happens again when its instruction runs again; a signal that was sent is sent again.
  if (!IsFault(signal) || info->si_code <= 0) raise(signal);
  sigprocmask(SIG_UNBLOCK, &just, nullptr);
}

// Stopped from outside: the shell gets its terminal back, the cursor below the picture, and
// the stop is the signal's own, so the kernel's rules for orphaned process groups hold.
void StopAndComeBack() {
  PutBackWith({.forGood = false, .waitMs = 0, .lineEnd = true, .row = kPictureBottom, .column = 1});
  struct sigaction byDefault {}, ours {};
  byDefault.sa_handler = SIG_DFL;
  sigaction(SIGTSTP, &byDefault, &ours);
  sigset_t just;
  sigemptyset(&just);
  sigaddset(&just, SIGTSTP);
  raise(SIGTSTP);
  sigprocmask(SIG_UNBLOCK, &just, nullptr);  // the stop happens here
  sigprocmask(SIG_BLOCK, &just, nullptr);    // blocked again until the handler returns
  sigaction(SIGTSTP, &ours, nullptr);
  if (rawMode && haveModes) SetModes(rawModes);
  repaintNote = 1;
  Wake();
}

void OnSignal(int signal, siginfo_t* info, void*) {
  const int savedErrno = errno;
  switch (signal) {
    case SIGWINCH:
      resizedNote = 1;
      repaintNote = 1;
      Wake();
      break;
    case SIGCONT:  // back from a stop: raw mode again, and the program repaints
      if (rawMode && haveModes) SetModes(rawModes);
      repaintNote = 1;
      Wake();
      break;
    case SIGTSTP:
      StopAndComeBack();
      break;
    case SIGHUP:  // the terminal is gone: end at once, whatever the program waits on, saving nothing
      PutBack(true);
      RemovePendingTemporaryFile();
      _exit(kHangUpExitCode);
    default:
      EndAsTheSignalWould(signal, info);
      break;
  }
  errno = savedErrno;
}

// One call a signal, as a start pays for each: the handler goes in and the old action comes
// out. A signal ignored by whoever started the program stays ignored (nohup, background
// jobs): its ignoring is put back at once. The caller holds every signal meanwhile, so none
// meets a handler it should not: one that came for an ignored signal is dropped when its
// SIG_IGN returns. A program starts with every action the default or ignoring, so the old
// action is kept whole only when it is neither: the table of whole actions (some 10 KB) is
// then never touched, and costs the start no pages.
void Install(int signal, const struct sigaction& action, bool evenIfIgnored) {
  if (signal <= 0 || signal >= kMaxSignal) return;
  struct sigaction before {};
  if (sigaction(signal, &action, &before) != 0) return;
  replaced[signal] = true;
  if (!evenIfIgnored && before.sa_handler == SIG_IGN) {
    sigaction(signal, &before, nullptr);
    replaced[signal] = false;
    return;
  }
  wasDefault[signal] = before.sa_handler == SIG_DFL && (before.sa_flags & SA_SIGINFO) == 0;
  if (!wasDefault[signal]) previous[signal] = before;
}

// Every handler's action: while one runs, the others wait, so that none sees the terminal half
// put back; the faults alone are not held.
struct sigaction HandlerAction() {
  struct sigaction action {};
  action.sa_sigaction = OnSignal;
  action.sa_flags = SA_SIGINFO | SA_RESTART;  // other parts' reads and writes go on undisturbed
  sigemptyset(&action.sa_mask);
  for (int signal : kOtherSignals) sigaddset(&action.sa_mask, signal);
  for (int signal : kEndingSignals) {
    if (!IsFault(signal)) sigaddset(&action.sa_mask, signal);
  }
  return action;
}

}  // namespace

void Arm(int in, int out, bool modes, const termios& saved, const termios& raw, int wake) {
  inFd = in;
  outFd = out;
  haveModes = modes;
  savedModes = saved;
  rawModes = raw;
  wakeFd = wake;
}

void SetWakeFd(int wake) { wakeFd = wake; }
void SetRawMode(bool on) { rawMode = on ? 1 : 0; }
void SetScreenTaken(bool on) { screenTaken = on ? 1 : 0; }
void SetCursorReturn(CursorDialect dialect, int style) {
  cursorDialect = static_cast<int>(dialect);
  cursorStyle = style >= 0 && style <= 9 ? style : 0;
}
void SetCursorAtEnd(int row, int column) {
  endRow = row;
  endColumn = column;
}

void PutBack(bool forGood) {
  PutBackWith({.forGood = forGood, .waitMs = 0, .lineEnd = false, .row = endRow, .column = endColumn});
}
void PutBackScreenAtEnd() {
  PutBackWith({.forGood = true, .waitMs = kEndWaitMilliseconds, .lineEnd = false, .row = endRow,
               .column = endColumn, .keepModes = true});
}
void PutBackAtEnd() {
  PutBackWith({.forGood = true, .waitMs = kEndWaitMilliseconds, .lineEnd = false, .row = endRow, .column = endColumn});
}

bool HoldSignals() {
  if (stage != Stage::kNone) return false;
  for (int signal = 0; signal < kMaxSignal; ++signal) replaced[signal] = false;
  sigset_t all;
  sigfillset(&all);
  sigprocmask(SIG_BLOCK, &all, &heldFrom);
  stage = Stage::kHeld;
  return true;
}

bool InstallHandlers() {
  if (stage == Stage::kAll) return false;
  if (stage == Stage::kNone) HoldSignals();
  const struct sigaction action = HandlerAction();
  for (int signal : kEndingSignals) Install(signal, action, false);
  for (int signal = SIGRTMIN; signal <= SIGRTMAX; ++signal) Install(signal, action, false);
  Install(SIGHUP, action, false);
  Install(SIGTSTP, action, false);
  Install(SIGCONT, action, true);
  Install(SIGWINCH, action, true);
  stage = Stage::kAll;
  sigprocmask(SIG_SETMASK, &heldFrom, nullptr);  // what came meanwhile is handled here
  return true;
}

void RemoveHandlers() {
  if (stage == Stage::kNone) return;
  struct sigaction byDefault {};
  byDefault.sa_handler = SIG_DFL;
  for (int signal = 1; signal < kMaxSignal; ++signal) {
    if (replaced[signal]) sigaction(signal, wasDefault[signal] ? &byDefault : &previous[signal], nullptr);
    replaced[signal] = false;
  }
  // Held to the end: what came meanwhile now does what it would have done without handlers.
  if (stage == Stage::kHeld) sigprocmask(SIG_SETMASK, &heldFrom, nullptr);
  stage = Stage::kNone;
}

bool TakeWakeUp() {
  const bool woken = wokenNote != 0;
  wokenNote = 0;
  return woken;
}
bool TakeRepaint() {
  const bool repaint = repaintNote != 0;
  repaintNote = 0;
  return repaint;
}
bool TakeResized() {
  const bool resized = resizedNote != 0;
  resizedNote = 0;
  return resized;
}

}  // namespace nuva::restore
