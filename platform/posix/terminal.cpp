#include "platform/posix/terminal.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string_view>

#include "platform/key_decoder.h"
#include "platform/posix/io.h"
#include "platform/posix/terminal_environment.h"
#include "platform/posix/terminal_glyphs.h"
#include "platform/posix/terminal_output.h"
#include "platform/posix/terminal_restore.h"

namespace nuva {
namespace {

constexpr std::string_view kTerminalDevice = "/dev/tty";
constexpr std::string_view kBell = "\a";
constexpr int kResizeWaitMilliseconds = 100;  // for the terminal to grant 80x25
constexpr int kMostReadsAtOnce = 256;          // 1 MiB of input before the dialog looks again
constexpr std::size_t kReadSize = 4096;

// Raw mode: every byte as typed, no echo, no flow control, no CR/NL translation either way,
// no output processing. The terminal's interrupt and suspend characters (Ctrl+C, Ctrl+Z) keep
// their signals, as in every terminal program; its quit character is turned off, so that no
// key ends the program with a core dump.
termios RawModes(termios modes) {
  modes.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR |
                                          ICRNL | IXON | IXOFF);
  modes.c_oflag &= ~static_cast<tcflag_t>(OPOST);
  modes.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | IEXTEN);
  modes.c_lflag |= ISIG;
  modes.c_cc[VQUIT] = _POSIX_VDISABLE;
  modes.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB);
  modes.c_cflag |= CS8;
  modes.c_cc[VMIN] = 1;
  modes.c_cc[VTIME] = 0;
  return modes;
}

bool SetModes(int fd, const termios& modes) {
  while (tcsetattr(fd, TCSANOW, &modes) != 0) {
    if (errno != EINTR) return false;
  }
  return true;
}

const char* Environment(const char* name) { return std::getenv(name); }

// Milliseconds on the steady clock, rounded down; rounded up for the arrival of bytes, so that
// the Esc wait measured from it never ends early.
std::int64_t NowMs(bool roundUp = false) {
  using namespace std::chrono;
  const auto now = steady_clock::now().time_since_epoch();
  return (roundUp ? ceil<milliseconds>(now) : floor<milliseconds>(now)).count();
}

/* === The backend === */
class TerminalBackend final : public Backend {
 public:
  // With -1 for both, the controlling terminal is opened when first needed.
  TerminalBackend(int inFd, int outFd);
  ~TerminalBackend() override;
  TerminalBackend(const TerminalBackend&) = delete;
  TerminalBackend& operator=(const TerminalBackend&) = delete;

  void Start() override;
  bool HoldsScreen() override;
  void Show(const Screen& screen) override;
  void ShowNotice(std::string_view text) override;
  void ShowPlain(int row, int column, std::string_view text) override;
  void Bell() override;
  std::optional<InputEvent> PollEvent() override;
  InputEvent WaitEvent() override;
  void Pause(int milliseconds) override;
  bool StandardInputIsConsole() override { return isatty(STDIN_FILENO) == 1; }
  bool StandardOutputIsConsole() override { return isatty(STDOUT_FILENO) == 1; }
  void WriteStandardOutput(std::string_view bytes) override { WriteAll(STDOUT_FILENO, bytes); }
  void Finish() override;

 private:
  // Setting up
  void Open();
  void EnterRawMode();
  void MakeWakePipe();
  // Drawing
  void CheckSize();
  void Paint();
  std::string CursorQuestion();
  void Send(std::string_view bytes);
  // Keys
  bool TakeWakeUps();
  bool InputWaiting();
  void ReadInput();
  void ReadAvailable();

  // --- The terminal ---
  int inFd_;                      // keys are read here
  int outFd_;                     // the screen is drawn here
  bool ownsFd_ = false;           // opened /dev/tty itself: closes it at the end
  bool rawMode_ = false;          // raw mode entered and not ended by Finish
  bool screenTaken_ = false;      // Start ran: cursor, wrap, colours to put back
  bool ownsHandlers_ = false;
  int wakeRead_ = -1;             // the self-pipe: handlers wake WaitKey's poll
  int wakeWrite_ = -1;
  // --- The picture ---
  Screen model_;                  // what the program wants shown
  TerminalPicture shown_;         // what the terminal shows
  bool tooSmall_ = false;         // the window is under 80x25: the console shows a notice instead
  GlyphSet glyphs_;
  ColourMode colourMode_;
  bool mouseReporting_;           // the terminal is asked for mouse reports
  // --- The cursor's style, given back at the end ---
  CursorReturn cursorReturn_;
  bool askedCursorStyle_ = false;
  CursorStyleAnswer cursorAnswer_;
  // --- Keys ---
  KeyDecoder decoder_;
};

TerminalBackend::TerminalBackend(int inFd, int outFd)
    : inFd_(inFd), outFd_(outFd), glyphs_(MakeGlyphSet(LocaleIsUtf8())),
      colourMode_(ColourModeFor(Environment)), mouseReporting_(MouseReportingFor(Environment)),
      cursorReturn_(CursorReturnFor(Environment)) {}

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
  if (pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) {
    throw TerminalUnavailable{std::string("cannot set up the terminal: ") + std::strerror(errno)};
  }
  wakeRead_ = fds[0];
  wakeWrite_ = fds[1];
}

// Raw mode and the signal handlers, from the first need of keys or of the screen until Finish.
void TerminalBackend::EnterRawMode() {
  Open();
  if (rawMode_) return;
  if (wakeRead_ < 0) MakeWakePipe();
  termios saved{};
  const bool haveModes = tcgetattr(inFd_, &saved) == 0;  // not a terminal: no modes to change
  const termios raw = haveModes ? RawModes(saved) : saved;
  if (!ownsHandlers_) {
    if (!restore::InstallHandlers()) {
      throw std::logic_error("only one terminal backend can drive the terminal at a time");
    }
    ownsHandlers_ = true;
  }
  // Armed first, so that a signal from here on finds the way back.
  restore::Arm(inFd_, outFd_, haveModes, saved, raw, wakeWrite_);
  restore::SetRawMode(true);
  rawMode_ = true;
  if (haveModes && !SetModes(inFd_, raw)) {
    throw TerminalUnavailable{std::string("cannot set the terminal's modes: ") + std::strerror(errno)};
  }
}

void TerminalBackend::Finish() {
  if (inFd_ < 0 || !ownsHandlers_) return;
  restore::PutBackAtEnd();
  restore::RemoveHandlers();
  ownsHandlers_ = false;
  rawMode_ = false;
  screenTaken_ = false;
}

/* --- Drawing --- */

void TerminalBackend::CheckSize() {
  winsize size{};
  // A size not known (not a terminal, or 0 by 0) is taken to be large enough.
  tooSmall_ = ioctl(outFd_, TIOCGWINSZ, &size) == 0 && size.ws_row > 0 && size.ws_col > 0 &&
              (size.ws_row < kScreenRows || size.ws_col < kScreenColumns);
}

void TerminalBackend::Send(std::string_view bytes) {
  if (bytes.empty()) return;
  if (WriteAll(outFd_, bytes) != 0) throw TerminalGone{};
}

// The screen is cleared with the first picture, in the same write, so that nothing is seen
// half drawn. Only a window too small is asked to grow at once.
void TerminalBackend::Start() {
  EnterRawMode();
  screenTaken_ = true;
  if (!askedCursorStyle_) restore::SetCursorStyle(cursorReturn_.withoutAnswer);
  restore::SetScreenTaken(true);
  CheckSize();
  shown_ = TerminalPicture{};
  if (tooSmall_) {
    Send(kAsk80x25);
    // A terminal that grants the request resizes at once and says so with SIGWINCH, which
    // the first picture takes up; the notice is for a terminal that does not.
    pollfd resized{wakeRead_, POLLIN, 0};
    poll(&resized, 1, kResizeWaitMilliseconds);
    TakeWakeUps();
  }
}

bool TerminalBackend::HoldsScreen() {
  Open();
  TakeWakeUps();
  return !tooSmall_;
}

void TerminalBackend::Show(const Screen& screen) {
  Open();
  model_ = screen;
  TakeWakeUps();
  Paint();
}

void TerminalBackend::ShowNotice(std::string_view text) {
  Open();
  std::string out = CursorQuestion();
  out += kResetColours;
  out += kClearScreen;
  out += text;
  shown_ = TerminalPicture{};  // the picture is painted whole once the window holds it
  Send(out);
}

// The cursor's style is asked once, in the same write as the first picture (or notice) and
// before the picture sets its own, so the answer tells the style to give back; nothing
// waits for it.
std::string TerminalBackend::CursorQuestion() {
  if (!cursorReturn_.ask || askedCursorStyle_) return {};
  askedCursorStyle_ = true;
  return std::string(kAskCursorStyle);
}

void TerminalBackend::Paint() {
  std::string out = CursorQuestion();
  out += EncodePicture(shown_, model_, glyphs_, colourMode_, mouseReporting_);
  restore::SetCursorAtEnd(model_.cursorRow, std::min(model_.cursorColumn, kScreenColumns));
  Send(out);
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

// A resize or a return from a stop since the last look: the window's size is taken again and
// the next picture is painted whole. Says whether there was one.
bool TerminalBackend::TakeWakeUps() {
  if (restore::TakeWakeUp() && wakeRead_ >= 0) {  // only then is there anything to drain
    char drained[64];
    while (read(wakeRead_, drained, sizeof drained) > 0) {
    }
  }
  const bool resized = restore::TakeResized();
  if (!restore::TakeRepaint() || !screenTaken_) return false;
  if (resized || tooSmall_) CheckSize();
  shown_ = TerminalPicture{};
  return true;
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
  char buffer[kReadSize];
  const ssize_t count = read(inFd_, buffer, sizeof buffer);
  if (count > 0) {
    const std::string_view bytes(buffer, static_cast<std::size_t>(count));
    if (askedCursorStyle_ && !cursorAnswer_.Style()) {
      cursorAnswer_.Feed(bytes);
      if (const auto style = cursorAnswer_.Style()) restore::SetCursorStyle(*style);
    }
    decoder_.Feed(bytes, NowMs(true));
    return;
  }
  if (count < 0 && (errno == EINTR || errno == EAGAIN)) return;
  throw TerminalGone{};
}

// Everything the terminal holds already, so that a key is decided from all its bytes: an
// Esc whose sequence came while the program was busy is not taken for a lone Esc. Under a
// flood that never stops the reading stops after a while, so that the dialog still answers:
// what is left is read at the next look, and nothing is decided by time meanwhile, as the
// last bytes were read just now.
void TerminalBackend::ReadAvailable() {
  for (int reads = 0; reads < kMostReadsAtOnce && InputWaiting(); ++reads) ReadInput();
}

std::optional<InputEvent> TerminalBackend::PollEvent() {
  EnterRawMode();
  if (TakeWakeUps()) return ResizeEvent();
  const std::int64_t now = NowMs();
  ReadAvailable();
  return decoder_.Next(now);
}

// Sleeps in poll(2) until the terminal has input, a signal wakes the self-pipe, or a lone
// Esc is due: no processor time while nothing happens, no periodic wake-ups.
InputEvent TerminalBackend::WaitEvent() {
  EnterRawMode();
  for (;;) {
    if (TakeWakeUps()) return ResizeEvent();
    // The time first: whatever the read finds came before it, so a sequence that was
    // waiting is never cut into a lone Esc and junk.
    const std::int64_t now = NowMs();
    ReadAvailable();
    if (auto key = decoder_.Next(now)) return *key;
    int timeout = -1;
    if (const auto deadline = decoder_.Deadline()) {
      timeout = static_cast<int>(std::clamp<std::int64_t>(*deadline - now, 0, kEscWaitMilliseconds));
    }
    pollfd watched[] = {{inFd_, POLLIN, 0}, {wakeRead_, POLLIN, 0}};
    if (poll(watched, 2, timeout) < 0 && errno != EINTR) throw TerminalGone{};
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
