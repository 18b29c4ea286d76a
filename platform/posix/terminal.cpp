#include "platform/posix/terminal.h"

#include <fcntl.h>
#include <langinfo.h>
#include <poll.h>
#include <pthread.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <clocale>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <stdexcept>
#include <string_view>

#include "core/cp437.h"
#include "platform/key_decoder.h"
#include "platform/posix/io.h"

namespace nuva {
namespace {

/* === Escape sequences === */
constexpr std::string_view kHideCursor = "\033[?25l";
constexpr std::string_view kShowCursor = "\033[?25h";
constexpr std::string_view kUnderlineCursor = "\033[3 q";  // blinking underline, as on the PC
constexpr std::string_view kBlockCursor = "\033[1 q";      // blinking block
constexpr std::string_view kAutoWrapOff = "\033[?7l";
constexpr std::string_view kResetColours = "\033[0m";
constexpr std::string_view kClearScreen = "\033[H\033[2J";
constexpr std::string_view kAsk80x25 = "\033[8;25;80t";
constexpr std::string_view kLineDrawingSet = "\033(0";
constexpr std::string_view kAsciiSet = "\033(B";
constexpr std::string_view kBell = "\a";
// What Finish and the signal handlers send: the terminal as other programs expect it.
constexpr std::string_view kRestoreScreen =
    "\033(B"      // ASCII character set
    "\033[0m"     // default colours
    "\033[?7h"    // auto-wrap on
    "\033[0 q"    // default cursor shape
    "\033[?25h";  // cursor shown

constexpr std::string_view kTooSmallNotice = "NUVA Setup needs a window of 80 x 25; please enlarge it.";
constexpr std::string_view kTerminalDevice = "/dev/tty";
constexpr int kHangUpExitCode = 129;
constexpr int kResizeWaitMilliseconds = 100;  // for the terminal to grant 80x25

/* === Colours === */
// The ANSI colour number of each PC colour 0 to 7: black, blue, green, cyan, red, magenta,
// brown, light grey.
constexpr int kAnsiColour[8] = {0, 4, 2, 6, 1, 5, 3, 7};
constexpr int kSgrInk = 30;
constexpr int kSgrBrightInk = 90;  // PC inks 8 to 15
constexpr int kSgrPaper = 40;
constexpr int kSgrBlink = 5;       // PC inks 16 to 31
constexpr int kBlinkingInks = 16;
constexpr int kBlankInk = 7;  // the colours of a blank cell of the console: grey on black
constexpr int kBlankPaper = 0;

/* === Characters without UTF-8 === */
// Where the locale's character set is not UTF-8: box pieces and shades come from the DEC
// line-drawing set (the double lines drawn single), a few signs too.
struct LineDrawing {
  std::uint8_t cp437;
  char dec;
};
constexpr LineDrawing kLineDrawing[] = {
    {179, 'x'}, {180, 'u'}, {181, 'u'}, {182, 'u'}, {183, 'k'}, {184, 'k'}, {185, 'u'},
    {186, 'x'}, {187, 'k'}, {188, 'j'}, {189, 'j'}, {190, 'j'}, {191, 'k'}, {192, 'm'},
    {193, 'v'}, {194, 'w'}, {195, 't'}, {196, 'q'}, {197, 'n'}, {198, 't'}, {199, 't'},
    {200, 'm'}, {201, 'l'}, {202, 'v'}, {203, 'w'}, {204, 't'}, {205, 'q'}, {206, 'n'},
    {207, 'v'}, {208, 'v'}, {209, 'w'}, {210, 'w'}, {211, 'm'}, {212, 'm'}, {213, 'l'},
    {214, 'l'}, {215, 'n'}, {216, 'n'}, {217, 'j'}, {218, 'l'},
    {176, 'a'}, {177, 'a'}, {178, 'a'},  // shades: the checkerboard
    {4, '`'},   {7, '~'},   {249, '~'}, {250, '~'},  // diamond, bullets
    {156, '}'}, {227, '{'}, {241, 'g'}, {242, 'z'}, {243, 'y'}, {248, 'f'},  // £ π ± ≥ ≤ °
};
// Everything else: an ASCII look-alike. Codes 0 to 31 (smileys, card suits, arrows) ...
constexpr std::string_view kAsciiControlRange = " oo*****#o#*****><|!PS_|^v><L-^v";
// ... and 127 to 255 (accented letters, Greek, signs; the box pieces are drawn as above).
constexpr std::string_view kAsciiHighRange =
    "^"
    "CueaaaaceeeiiiAA" "EaAooouuyOUcLYPf" "aiounNao?--%%!<>" "###|++++++|+++++"
    "++++-++++++++=++" "+++++++++++#####" "aBGpSsutFOOd8oen" "=+><()/~o..vn2# ";
static_assert(kAsciiControlRange.size() == 32 && kAsciiHighRange.size() == 129);

/* === Signals === */
// The signals handled while the terminal is set up. After the first nine (ending signals and
// crashes) the terminal is put back and the signal takes its default course. SIGHUP ends the
// program as the end of input does. SIGTSTP gives the terminal back for a stop, SIGCONT takes
// it again, and SIGCONT and SIGWINCH have the screen repainted.
constexpr int kHandledSignals[] = {SIGTERM, SIGINT,  SIGQUIT, SIGPIPE, SIGSEGV, SIGBUS, SIGFPE,
                                   SIGILL,  SIGABRT, SIGHUP,  SIGTSTP, SIGCONT, SIGWINCH};
// Held back while bytes go to the terminal, so that no handler writes into the middle of an
// escape sequence; they are also held while a handler runs.
constexpr int kHeldSignals[] = {SIGTERM, SIGINT, SIGQUIT, SIGHUP, SIGTSTP, SIGCONT, SIGWINCH};

bool IsFault(int signal) {
  return signal == SIGSEGV || signal == SIGBUS || signal == SIGFPE || signal == SIGILL;
}

sigset_t HeldSignalSet() {
  sigset_t set;
  sigemptyset(&set);
  for (int signal : kHeldSignals) sigaddset(&set, signal);
  return set;
}

// Holds the held signals back for its lifetime.
class SignalsHeld {
 public:
  SignalsHeld() {
    const sigset_t set = HeldSignalSet();
    pthread_sigmask(SIG_BLOCK, &set, &previous_);
  }
  ~SignalsHeld() { pthread_sigmask(SIG_SETMASK, &previous_, nullptr); }
  SignalsHeld(const SignalsHeld&) = delete;
  SignalsHeld& operator=(const SignalsHeld&) = delete;

 private:
  sigset_t previous_;
};

/* === Low-level helpers (async-signal-safe) === */
bool SetModes(int fd, const termios& modes) {
  while (tcsetattr(fd, TCSANOW, &modes) != 0) {
    if (errno != EINTR) return false;
  }
  return true;
}

/* === Other helpers === */
// Raw mode: every byte as typed, no echo, no signals from keys, no flow control, no CR/NL
// translation either way, no output processing.
termios RawModes(termios modes) {
  modes.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR |
                                          ICRNL | IXON | IXOFF);
  modes.c_oflag &= ~static_cast<tcflag_t>(OPOST);
  modes.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
  modes.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB);
  modes.c_cflag |= CS8;
  modes.c_cc[VMIN] = 1;
  modes.c_cc[VTIME] = 0;
  return modes;
}

bool NamesUtf8(std::string name) {
  std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
  return name.find("utf-8") != std::string::npos || name.find("utf8") != std::string::npos;
}

// Whether the user's locale (LC_ALL, LC_CTYPE, LANG) uses UTF-8. The program's own locale is
// left as it was. A locale that is named but not installed is judged by its name.
bool LocaleIsUtf8() {
  const char* current = std::setlocale(LC_CTYPE, nullptr);
  const std::string previous = current ? current : "C";
  bool utf8 = false;
  if (std::setlocale(LC_CTYPE, "")) {
    utf8 = NamesUtf8(nl_langinfo(CODESET));
  } else {
    for (const char* variable : {"LC_ALL", "LC_CTYPE", "LANG"}) {
      const char* value = std::getenv(variable);
      if (value && *value) {
        utf8 = NamesUtf8(value);
        break;
      }
    }
  }
  std::setlocale(LC_CTYPE, previous.c_str());
  return utf8;
}

// Milliseconds on the steady clock, rounded down; rounded up for the arrival of bytes, so that
// the Esc wait measured from it never ends early.
std::int64_t NowMs(bool roundUp = false) {
  using namespace std::chrono;
  const auto now = steady_clock::now().time_since_epoch();
  return (roundUp ? ceil<milliseconds>(now) : floor<milliseconds>(now)).count();
}

std::string MoveTo(int row, int column) {
  return "\033[" + std::to_string(row) + ";" + std::to_string(column) + "H";
}

// One complete colour setting from a reset, so that nothing carries over from other cells.
std::string ColourSgr(int ink, int paper) {
  const int colour = ink & 15;
  std::string sgr = "\033[0;";
  sgr += std::to_string((colour < 8 ? kSgrInk : kSgrBrightInk) + kAnsiColour[colour & 7]);
  sgr += ';';
  sgr += std::to_string(kSgrPaper + kAnsiColour[paper & 7]);
  if (ink >= kBlinkingInks) sgr += ";" + std::to_string(kSgrBlink);
  sgr += 'm';
  return sgr;
}

// Sets a flag for its lifetime.
class FlagSet {
 public:
  explicit FlagSet(volatile std::sig_atomic_t& flag) : flag_(flag) { flag_ = 1; }
  ~FlagSet() { flag_ = 0; }
  FlagSet(const FlagSet&) = delete;
  FlagSet& operator=(const FlagSet&) = delete;

 private:
  volatile std::sig_atomic_t& flag_;
};

/* === The backend === */
class TerminalBackend final : public Backend {
 public:
  // With -1 for both, the controlling terminal is opened when first needed.
  TerminalBackend(int inFd, int outFd);
  ~TerminalBackend() override;
  TerminalBackend(const TerminalBackend&) = delete;
  TerminalBackend& operator=(const TerminalBackend&) = delete;

  void Start() override;
  void Show(const Screen& screen) override;
  void ShowPlain(int row, int column, std::string_view text) override;
  void Bell() override;
  std::string PollKey() override;
  std::string WaitKey() override;
  void Pause(int milliseconds) override;
  bool StandardInputIsConsole() override { return isatty(STDIN_FILENO) == 1; }
  bool StandardOutputIsConsole() override { return isatty(STDOUT_FILENO) == 1; }
  void WriteStandardOutput(std::string_view bytes) override { WriteAll(STDOUT_FILENO, bytes); }
  void Finish() override;

 private:
  // Setting up, and putting back
  void Open();
  void EnterRawMode();
  void MakeWakePipe();
  void InstallHandlers();
  void RemoveHandlers();
  void PutBack(bool forGood);  // async-signal-safe: only write and tcsetattr
  static void OnSignal(int signal, siginfo_t* info, void* context);
  void HandleSignal(int signal, const siginfo_t* info);
  void Wake();
  // Drawing
  void CheckSize();
  void ForgetShown();
  void Send(std::string_view bytes);
  void PutCell(std::string& out, int row, int column, const Cell& cell, bool& lineDrawing);
  void PutCursor(std::string& out, const Screen& screen);
  // Keys
  void NoteSignals();
  void TakeWakeUps();
  bool InputWaiting();
  void ReadInput();

  // The one backend whose handlers are installed.
  static inline std::atomic<TerminalBackend*> signalOwner_{nullptr};

  // --- The terminal ---
  int inFd_;                      // keys are read here
  int outFd_;                     // the screen is drawn here
  bool ownsFd_ = false;           // opened /dev/tty itself: closes it at the end
  bool haveModes_ = false;        // the input is a terminal whose modes were saved
  termios savedModes_{};          // as the terminal was found
  termios rawModes_{};            // while the program runs
  // --- Shared with the signal handlers ---
  volatile std::sig_atomic_t rawMode_ = 0;      // raw mode entered and not ended by Finish
  volatile std::sig_atomic_t screenTaken_ = 0;  // Start ran: cursor, wrap, colours to put back
  volatile std::sig_atomic_t waiting_ = 0;      // inside WaitKey, which reports a hang-up
  volatile std::sig_atomic_t resized_ = 0;      // SIGWINCH came
  volatile std::sig_atomic_t continued_ = 0;    // SIGCONT came: raw mode is back, repaint
  volatile std::sig_atomic_t hungUp_ = 0;       // SIGHUP came while waiting
  volatile std::sig_atomic_t woken_ = 0;        // a handler wrote to the self-pipe
  int wakeRead_ = -1;                           // the self-pipe: handlers wake WaitKey's poll
  int wakeWrite_ = -1;
  std::array<struct sigaction, std::size(kHandledSignals)> previous_{};  // actions found
  std::array<bool, std::size(kHandledSignals)> installed_{};             // which we replaced
  // --- The picture ---
  Screen model_;                  // what the program wants shown
  bool haveModel_ = false;
  Screen shown_;                  // what the terminal shows, when shownValid_
  bool shownValid_ = false;       // false: the next Show repaints everything
  bool tooSmall_ = false;         // the window is under 80x25: a notice stands instead
  bool noticeShown_ = false;
  int row_ = -1, column_ = -1;    // where the terminal's cursor stands (-1: not known)
  int ink_ = -1, paper_ = -1;     // the colours the terminal is set to (-1: not known)
  int cursorVisible_ = -1;        // 0 hidden, 1 shown, -1 not known
  std::string_view cursorShape_;  // empty: not known
  std::array<std::string, 256> glyphs_;  // the bytes that show each code page 437 character
  std::array<bool, 256> fromLineDrawing_{};  // ... taken from the line-drawing set
  // --- Keys ---
  KeyDecoder decoder_;
};

TerminalBackend::TerminalBackend(int inFd, int outFd)
    : inFd_(inFd), outFd_(outFd) {
  const bool utf8 = LocaleIsUtf8();
  for (int byte = 0; byte < 256; ++byte) {
    if (utf8) glyphs_[byte] = Cp437ToUtf8(static_cast<std::uint8_t>(byte));
    else if (byte < 32) glyphs_[byte] = std::string(1, kAsciiControlRange[byte]);
    else if (byte < 127) glyphs_[byte] = std::string(1, static_cast<char>(byte));
    else glyphs_[byte] = std::string(1, kAsciiHighRange[byte - 127]);
  }
  if (!utf8) {
    for (const LineDrawing& entry : kLineDrawing) {
      glyphs_[entry.cp437] = std::string(1, entry.dec);
      fromLineDrawing_[entry.cp437] = true;
    }
  }
}

TerminalBackend::~TerminalBackend() {
  Finish();
  if (ownsFd_) close(inFd_);
  if (wakeRead_ >= 0) close(wakeRead_);
  if (wakeWrite_ >= 0) close(wakeWrite_);
}

/* --- Setting up, and putting back --- */

void TerminalBackend::Open() {
  if (inFd_ >= 0) return;
  const int fd = open(kTerminalDevice.data(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    throw TerminalUnavailable{"cannot open the terminal " + std::string(kTerminalDevice) + ": " +
                              std::strerror(errno)};
  }
  inFd_ = outFd_ = fd;
  ownsFd_ = true;
}

void TerminalBackend::MakeWakePipe() {
  int fds[2];
  if (pipe(fds) != 0) {
    throw TerminalUnavailable{std::string("cannot set up the terminal: ") + std::strerror(errno)};
  }
  for (int fd : fds) {
    fcntl(fd, F_SETFD, FD_CLOEXEC);
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
  }
  wakeRead_ = fds[0];
  wakeWrite_ = fds[1];
}

// Raw mode and the signal handlers, from the first need of keys or of the screen until Finish.
void TerminalBackend::EnterRawMode() {
  Open();
  if (rawMode_) return;
  if (wakeRead_ < 0) MakeWakePipe();
  haveModes_ = tcgetattr(inFd_, &savedModes_) == 0;  // not a terminal: no modes to change
  if (haveModes_) rawModes_ = RawModes(savedModes_);
  InstallHandlers();  // first, so that a signal from here on finds the way back
  rawMode_ = 1;
  if (haveModes_ && !SetModes(inFd_, rawModes_)) {
    throw TerminalUnavailable{std::string("cannot set the terminal's modes: ") + std::strerror(errno)};
  }
}

void TerminalBackend::InstallHandlers() {
  TerminalBackend* none = nullptr;
  if (!signalOwner_.compare_exchange_strong(none, this) && none != this) {
    throw std::logic_error("only one terminal backend can drive the terminal at a time");
  }
  struct sigaction action {};
  action.sa_sigaction = OnSignal;
  action.sa_flags = SA_SIGINFO | SA_RESTART;  // other parts' reads and writes go on undisturbed
  action.sa_mask = HeldSignalSet();
  for (std::size_t i = 0; i < std::size(kHandledSignals); ++i) {
    const int signal = kHandledSignals[i];
    sigaction(signal, nullptr, &previous_[i]);
    // A signal ignored by whoever started the program stays ignored (nohup, background jobs).
    const bool ignored = previous_[i].sa_handler == SIG_IGN && signal != SIGWINCH && signal != SIGCONT;
    installed_[i] = !ignored && sigaction(signal, &action, nullptr) == 0;
  }
}

void TerminalBackend::RemoveHandlers() {
  if (signalOwner_.load() != this) return;
  for (std::size_t i = 0; i < std::size(kHandledSignals); ++i) {
    if (installed_[i]) sigaction(kHandledSignals[i], &previous_[i], nullptr);
    installed_[i] = false;
  }
  signalOwner_.store(nullptr);
}

void TerminalBackend::PutBack(bool forGood) {
  if (screenTaken_) {
    WriteAll(outFd_, kRestoreScreen);
    if (forGood) screenTaken_ = 0;
  }
  if (rawMode_) {
    if (haveModes_) SetModes(inFd_, savedModes_);
    if (forGood) rawMode_ = 0;
  }
}

void TerminalBackend::Finish() {
  if (inFd_ < 0) return;
  const SignalsHeld held;
  PutBack(true);
  RemoveHandlers();
}

void TerminalBackend::OnSignal(int signal, siginfo_t* info, void*) {
  const int savedErrno = errno;
  if (TerminalBackend* owner = signalOwner_.load()) owner->HandleSignal(signal, info);
  errno = savedErrno;
}

// Nothing here draws: a repaint is left to the program, woken through the self-pipe.
void TerminalBackend::HandleSignal(int signal, const siginfo_t* info) {
  switch (signal) {
    case SIGWINCH:
      resized_ = 1;
      Wake();
      return;
    case SIGCONT:  // back from a stop: raw mode again, and the program repaints
      if (rawMode_ && haveModes_) SetModes(inFd_, rawModes_);
      continued_ = 1;
      Wake();
      return;
    case SIGTSTP:  // stopped from outside: the shell gets its terminal back meanwhile
      PutBack(false);
      raise(SIGSTOP);
      return;
    case SIGHUP:  // the terminal is gone: end at once, saving nothing
      if (waiting_) {
        hungUp_ = 1;
        Wake();
        return;
      }
      PutBack(true);
      _exit(kHangUpExitCode);
    default:
      break;
  }
  PutBack(true);
  struct sigaction byDefault {};
  byDefault.sa_handler = SIG_DFL;
  sigaction(signal, &byDefault, nullptr);
  // A fault happens again when its instruction runs again; a signal that was sent is sent again.
  if (!IsFault(signal) || info->si_code <= 0) raise(signal);
}

void TerminalBackend::Wake() {
  woken_ = 1;
  if (wakeWrite_ >= 0 && write(wakeWrite_, "!", 1) < 0) {
    // the pipe is full: a wake-up is waiting already
  }
}

/* --- Drawing --- */

void TerminalBackend::CheckSize() {
  winsize size{};
  // A size not known (not a terminal, or 0 by 0) is taken to be large enough.
  tooSmall_ = ioctl(outFd_, TIOCGWINSZ, &size) == 0 && size.ws_row > 0 && size.ws_col > 0 &&
              (size.ws_row < kScreenRows || size.ws_col < kScreenColumns);
}

void TerminalBackend::ForgetShown() {
  shownValid_ = false;
  noticeShown_ = false;
  row_ = column_ = ink_ = paper_ = cursorVisible_ = -1;
  cursorShape_ = {};
}

void TerminalBackend::Send(std::string_view bytes) {
  if (bytes.empty()) return;
  const SignalsHeld held;
  if (WriteAll(outFd_, bytes) != 0) throw TerminalGone{};
}

void TerminalBackend::Start() {
  EnterRawMode();
  screenTaken_ = 1;
  CheckSize();
  std::string out;
  out += kAutoWrapOff;
  // Cleared in grey on black, the console's blank cell, so the cleared screen already shows
  // the blank model and the first picture sends only what is drawn on it.
  out += ColourSgr(kBlankInk, kBlankPaper);
  out += kClearScreen;
  if (tooSmall_) out += kAsk80x25;
  Send(out);
  if (tooSmall_) {
    // A terminal that grants the request resizes at once and says so with SIGWINCH, which
    // the first picture takes up; the notice is for a terminal that does not.
    pollfd resized{wakeRead_, POLLIN, 0};
    poll(&resized, 1, kResizeWaitMilliseconds);
  }
  ForgetShown();
  if (!tooSmall_ && !resized_) {
    shown_ = Screen{};
    shownValid_ = true;
    row_ = column_ = 1;
    ink_ = kBlankInk;
    paper_ = kBlankPaper;
  }
}

void TerminalBackend::Show(const Screen& screen) {
  Open();
  model_ = screen;
  haveModel_ = true;
  NoteSignals();
  std::string out;
  if (tooSmall_) {
    if (noticeShown_) return;
    out += kResetColours;
    out += kClearScreen;
    out += kTooSmallNotice;
    noticeShown_ = true;
    Send(out);
    return;
  }
  if (!shownValid_) {
    out += kResetColours;
    out += kAutoWrapOff;
    out += kClearScreen;
    row_ = column_ = 1;
  }
  bool lineDrawing = false;
  for (int row = 1; row <= kScreenRows; ++row) {
    for (int column = 1; column <= kScreenColumns; ++column) {
      const Cell& cell = screen.At(row, column);
      if (shownValid_ && shown_.At(row, column) == cell) continue;
      PutCell(out, row, column, cell, lineDrawing);
    }
  }
  if (lineDrawing) out += kAsciiSet;  // the terminal is left in ASCII between pictures
  PutCursor(out, screen);
  shown_ = screen;
  shownValid_ = true;
  Send(out);
}

void TerminalBackend::PutCell(std::string& out, int row, int column, const Cell& cell, bool& lineDrawing) {
  if (row_ != row || column_ != column) out += MoveTo(row, column);
  if (ink_ != cell.ink || paper_ != cell.paper) {
    out += ColourSgr(cell.ink, cell.paper);
    ink_ = cell.ink;
    paper_ = cell.paper;
  }
  if (fromLineDrawing_[cell.ch] != lineDrawing) {
    lineDrawing = fromLineDrawing_[cell.ch];
    out += lineDrawing ? kLineDrawingSet : kAsciiSet;
  }
  out += glyphs_[cell.ch];
  // In column 80 the cursor stays put (auto-wrap is off); terminals differ, so do not count on it.
  row_ = column < kScreenColumns ? row : -1;
  column_ = column < kScreenColumns ? column + 1 : -1;
}

void TerminalBackend::PutCursor(std::string& out, const Screen& screen) {
  if (!screen.cursorVisible) {
    if (cursorVisible_ != 0) out += kHideCursor;
    cursorVisible_ = 0;
    return;
  }
  const int column = std::min(screen.cursorColumn, kScreenColumns);  // a pending wrap shows in 80
  if (row_ != screen.cursorRow || column_ != column) out += MoveTo(screen.cursorRow, column);
  row_ = screen.cursorRow;
  column_ = column;
  // Scan lines of an 8-line cell: starting in its upper half is a block, else an underline.
  const std::string_view shape = screen.firstScanLine < 4 ? kBlockCursor : kUnderlineCursor;
  if (cursorShape_ != shape) out += shape;
  cursorShape_ = shape;
  if (cursorVisible_ != 1) out += kShowCursor;
  cursorVisible_ = 1;
}

// The standard error report before the screen was ever taken over. Raw mode starts here, so
// that keys pressed during the report's pause are not echoed over it.
void TerminalBackend::ShowPlain(int row, int column, std::string_view text) {
  EnterRawMode();
  Send(MoveTo(row, column) + std::string(text));
}

void TerminalBackend::Bell() {
  Open();
  Send(kBell);
}

/* --- Keys --- */

// A resize or a return from a stop since the last look: the next picture is painted whole.
void TerminalBackend::NoteSignals() {
  if (woken_ && wakeRead_ >= 0) {  // only then is there anything to drain: no idle system call
    woken_ = 0;
    char drained[64];
    while (read(wakeRead_, drained, sizeof drained) > 0) {
    }
  }
  if (hungUp_) throw TerminalGone{};
  if (resized_ || continued_) {
    resized_ = 0;
    continued_ = 0;
    if (screenTaken_) {
      CheckSize();
      ForgetShown();
    }
  }
}

void TerminalBackend::TakeWakeUps() {
  NoteSignals();
  if (screenTaken_ && haveModel_ && !shownValid_) Show(model_);
}

bool TerminalBackend::InputWaiting() {
  pollfd input{inFd_, POLLIN, 0};
  int ready;
  do {
    ready = poll(&input, 1, 0);
  } while (ready < 0 && errno == EINTR);
  return ready != 0;  // an error or a hang-up counts too: the read tells what it is
}

// Reads what the terminal has sent. End of input (a hang-up, the other side closed) ends the program.
void TerminalBackend::ReadInput() {
  char buffer[4096];
  const ssize_t count = read(inFd_, buffer, sizeof buffer);
  if (count > 0) {
    decoder_.Feed(std::string_view(buffer, static_cast<std::size_t>(count)), NowMs(true));
    return;
  }
  if (count < 0 && (errno == EINTR || errno == EAGAIN)) return;
  throw TerminalGone{};
}

std::string TerminalBackend::PollKey() {
  EnterRawMode();
  TakeWakeUps();
  if (InputWaiting()) ReadInput();
  return decoder_.Next(NowMs()).value_or(std::string{});
}

// Sleeps in poll(2) until the terminal has input, a signal wakes the self-pipe, or a lone
// Esc is due: no processor time while nothing happens, no periodic wake-ups.
std::string TerminalBackend::WaitKey() {
  EnterRawMode();
  const FlagSet waiting(waiting_);
  for (;;) {
    TakeWakeUps();
    const std::int64_t now = NowMs();
    if (auto key = decoder_.Next(now)) return *key;
    int timeout = -1;
    if (const auto deadline = decoder_.Deadline()) {
      timeout = static_cast<int>(std::clamp<std::int64_t>(*deadline - now, 0, kEscWaitMilliseconds));
    }
    pollfd watched[] = {{inFd_, POLLIN, 0}, {wakeRead_, POLLIN, 0}};
    if (poll(watched, std::size(watched), timeout) < 0) {
      if (errno == EINTR) continue;
      throw TerminalGone{};
    }
    if (watched[0].revents != 0) ReadInput();
  }
}

void TerminalBackend::Pause(int milliseconds) {
  timespec left{milliseconds / 1000, (milliseconds % 1000) * 1000000L};
  while (nanosleep(&left, &left) != 0 && errno == EINTR) {
  }
}

}  // namespace

std::unique_ptr<Backend> MakeTerminalBackend() { return std::make_unique<TerminalBackend>(-1, -1); }

std::unique_ptr<Backend> MakeTerminalBackend(int inFd, int outFd) {
  return std::make_unique<TerminalBackend>(inFd, outFd);
}

}  // namespace nuva
