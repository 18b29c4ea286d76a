#include "platform/posix/terminal.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string_view>
#include <utility>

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
// How long after its questions the end waits for the terminal's last answer, where it has not
// come: a round trip over the slowest links people use, and short enough for a terminal that
// answers nothing not to hold up the main program noticeably.
constexpr int kAnswerWaitMilliseconds = 500;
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
  void HoldSignals();
  void EnterRawMode();
  void LetSignalsThrough();
  void MakeWakePipe();
  // Drawing
  void CheckSize();
  void Paint(const Screen& wanted);
  QuestionParts QuestionsOnce();
  void Send(std::string_view bytes);
  // Answers
  void TakeAnswers();
  bool AnswersOutstanding() const;
  void DrainAnswers();
  // Keys
  bool TakeWakeUps();
  bool InputWaiting();
  std::size_t ReadInput();
  void ReadAvailable(bool waiting = false);

  // --- The terminal ---
  int inFd_;                      // keys are read here
  int outFd_;                     // the screen is drawn here
  bool ownsFd_ = false;           // opened /dev/tty itself: closes it at the end
  bool openedNonBlocking_ = false;  // ... non-blocking, until the first write
  bool rawMode_ = false;          // raw mode entered and not ended by Finish
  bool screenTaken_ = false;      // Start ran: cursor, wrap, colours to put back
  bool ownsHandlers_ = false;
  bool signalsHeld_ = false;      // held, with no handler in: they wait for the first write
  int wakeRead_ = -1;             // the self-pipe: handlers wake WaitKey's poll
  int wakeWrite_ = -1;
  // --- The picture ---
  bool tooSmall_ = false;         // the window is under 80x25: the console shows a notice instead
  const GlyphSet* glyphs_;
  bool utf8Glyphs_;               // glyphs_ are the UTF-8 ones
  ColourMode colourMode_;
  bool mouseReporting_;           // the terminal is asked for mouse reports
  bool repaint_ = false;          // an answer changed what the picture looks like: show it again
  // --- The cursor's style, given back at the end ---
  CursorReturn cursorReturn_;
  CursorDialect cursorDialect_;   // how the picture sets the cursor's shape now
  // --- The questions to the terminal, and its answers ---
  Questions questions_;
  bool asked_ = false;            // the questions went out (once, with the first picture)
  bool askedAttributes_ = false;  // ... primary device attributes last among them
  std::int64_t askedAtMs_ = 0;
  AnswerReader answers_;
  // --- Keys ---
  KeyDecoder decoder_;
  // --- What the terminal shows, last: its 6 KB of cells are not written until the first
  // picture is out, and here they share no page with what the start writes.
  TerminalPicture shown_;
};

// The Linux console draws in its UTF-8 mode, the kernel's default, whatever the locale says,
// until its answer to the probe tells otherwise.
TerminalBackend::TerminalBackend(int inFd, int outFd)
    : inFd_(inFd), outFd_(outFd), utf8Glyphs_(IsLinuxConsole(Environment) || LocaleIsUtf8()),
      colourMode_(ColourModeFor(Environment)), mouseReporting_(MouseReportingFor(Environment)),
      cursorReturn_(CursorReturnFor(Environment)), cursorDialect_(cursorReturn_.dialect),
      questions_(QuestionsFor(Environment, colourMode_)) {
  glyphs_ = &GlyphSetFor(utf8Glyphs_);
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
  // Non-blocking until the first write is out (LetSignalsThrough), which then finds it so.
  const int fd = open(kTerminalDevice.data(), O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    throw TerminalUnavailable{"cannot open the terminal " + std::string(kTerminalDevice) + ": " +
                              std::strerror(errno)};
  }
  inFd_ = outFd_ = fd;
  ownsFd_ = true;
  openedNonBlocking_ = true;
}

// Made before the program first sleeps in poll, after the first picture: creating a pipe
// costs the start more than a tenth of its own work. A signal that comes before it leaves
// its note, which the wait looks at before it sleeps.
void TerminalBackend::MakeWakePipe() {
  if (wakeRead_ >= 0) return;
  int fds[2];
  if (pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) {
    throw TerminalUnavailable{std::string("cannot set up the terminal: ") + std::strerror(errno)};
  }
  wakeRead_ = fds[0];
  wakeWrite_ = fds[1];
  restore::SetWakeFd(wakeWrite_);
}

// From the start of the screen until the first write, the signals wait (terminal_restore.h).
void TerminalBackend::HoldSignals() {
  if (ownsHandlers_) return;
  if (!restore::HoldSignals()) throw std::logic_error("only one terminal backend can drive the terminal at a time");
  ownsHandlers_ = true;
  signalsHeld_ = true;
}

// Raw mode, from the first write or the first need of keys until Finish, with the signals held
// until then.
void TerminalBackend::EnterRawMode() {
  Open();
  if (rawMode_) return;
  HoldSignals();
  termios saved{};
  const bool haveModes = tcgetattr(inFd_, &saved) == 0;  // not a terminal: no modes to change
  const termios raw = haveModes ? RawModes(saved) : saved;
  // Armed first, so that a signal from here on finds the way back.
  restore::Arm(inFd_, outFd_, haveModes, saved, raw, wakeWrite_);
  restore::SetRawMode(true);
  rawMode_ = true;
  if (haveModes && !SetModes(inFd_, raw)) {
    throw TerminalUnavailable{std::string("cannot set the terminal's modes: ") + std::strerror(errno)};
  }
}

// The handlers go in once something is on the screen, so that the first picture waits for none
// of their system calls; a signal that came meanwhile is handled here, as it would have been
// when it came (after the write of the first picture at the latest).
void TerminalBackend::LetSignalsThrough() {
  if (!signalsHeld_) return;
  signalsHeld_ = false;
  if (std::exchange(openedNonBlocking_, false)) fcntl(inFd_, F_SETFL, 0);  // blocking from now on
  restore::InstallHandlers();
}

// The terminal is given back at once, so that the user sees the end; an answer still on its
// way is then taken out of the input, so that it never reaches the main program or the shell.
void TerminalBackend::Finish() {
  if (inFd_ < 0 || !ownsHandlers_) return;
  LetSignalsThrough();
  if (AnswersOutstanding()) {
    restore::PutBackScreenAtEnd();  // raw mode stays meanwhile: a late answer is not echoed
    DrainAnswers();
  }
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

// The first write enters raw mode, the terminal being untouched before it, and takes only what
// the terminal takes at once while the signals are held: a terminal that reads nothing must
// not keep an interrupt or a hang-up from the program.
void TerminalBackend::Send(std::string_view bytes) {
  if (bytes.empty()) return;
  if (signalsHeld_ || !rawMode_) {
    EnterRawMode();
    bytes.remove_prefix(WriteWithoutBlocking(outFd_, bytes, 0));
  }
  LetSignalsThrough();
  if (WriteAll(outFd_, bytes) != 0) throw TerminalGone{};
}

// The screen is cleared with the first picture, in the same write, so that nothing is seen
// half drawn. Only a window too small is asked to grow at once.
void TerminalBackend::Start() {
  Open();
  HoldSignals();
  screenTaken_ = true;
  if (!answers_.Style()) restore::SetCursorReturn(cursorDialect_, cursorReturn_.withoutAnswer);
  restore::SetScreenTaken(true);
  CheckSize();
  ForgetPicture(shown_);
  if (tooSmall_) {
    MakeWakePipe();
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
  TakeWakeUps();
  Paint(screen);
}

void TerminalBackend::ShowNotice(std::string_view text) {
  Open();
  const bool asking = !asked_;
  QuestionParts questions = QuestionsOnce();
  std::string out = std::move(questions.ahead);
  out += kResetColours;
  out += kClearScreen;
  out += text;
  out += questions.behind;
  ForgetPicture(shown_);  // the picture is painted whole once the window holds it
  Send(out);
  if (asking) askedAtMs_ = NowMs();
}

// The questions go once, in the same write as the first picture (or notice), the cursor's
// style before the picture sets its own, so the answer tells the style to give back. Nothing
// waits for the answers: what they change is shown when they come. Their time is taken once
// they are out.
QuestionParts TerminalBackend::QuestionsOnce() {
  if (asked_) return {};
  asked_ = true;
  QuestionParts out = QuestionBytes(questions_);
  askedAttributes_ = !out.behind.empty();
  return out;
}

// A whole picture's cells are taken into what the terminal shows after the write, so that
// the first picture waits for no copy of the screen; a write that fails leaves nothing known.
void TerminalBackend::Paint(const Screen& wanted) {
  const bool asking = !asked_;
  const bool whole = !shown_.known;
  QuestionParts questions = QuestionsOnce();
  std::string out = std::move(questions.ahead);
  AppendPicture(out, shown_, wanted, *glyphs_, colourMode_, mouseReporting_, cursorDialect_);
  out += questions.behind;
  restore::SetCursorAtEnd(wanted.cursorRow, std::min(wanted.cursorColumn, kScreenColumns));
  try {
    Send(out);
  } catch (...) {
    ForgetPicture(shown_);
    throw;
  }
  if (whole) TakeCells(shown_, wanted);
  if (asking) askedAtMs_ = NowMs();
}

// The standard error report before the screen was ever taken over. Raw mode starts here, so
// that keys pressed during the report's pause are not echoed over it.
void TerminalBackend::ShowPlain(int row, int column, std::string_view text) {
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
  ForgetPicture(shown_);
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

// Reads what the terminal has sent; returns how much that was. End of input (a hang-up, the
// other side closed) ends the program.
std::size_t TerminalBackend::ReadInput() {
  char buffer[kReadSize];
  const ssize_t count = read(inFd_, buffer, sizeof buffer);
  if (count > 0) {
    const std::string_view bytes(buffer, static_cast<std::size_t>(count));
    if (askedAttributes_ && answers_.AttributeAnswers() == 0) {  // after that answer none comes
      answers_.Feed(bytes);
      TakeAnswers();
    }
    decoder_.Feed(bytes, NowMs(true));
    return bytes.size();
  }
  if (count < 0 && (errno == EINTR || errno == EAGAIN)) return 0;
  throw TerminalGone{};
}

// Everything the terminal holds already, so that a key is decided from all its bytes: an
// Esc whose sequence came while the program was busy is not taken for a lone Esc. Under a
// flood that never stops the reading stops after a while, so that the dialog still answers:
// what is left is read at the next look, and nothing is decided by time meanwhile, as the
// last bytes were read just now. A read that comes back short has taken all the terminal held,
// and where the wait has just said that input waits it is not asked again: a key costs the
// system calls of its read and its picture's write, and the wait's.
void TerminalBackend::ReadAvailable(bool waiting) {
  for (int reads = 0; reads < kMostReadsAtOnce; ++reads) {
    if (!(waiting && reads == 0) && !InputWaiting()) return;
    if (ReadInput() < kReadSize) return;
  }
}

std::optional<InputEvent> TerminalBackend::PollEvent() {
  EnterRawMode();
  LetSignalsThrough();
  if (TakeWakeUps()) return ResizeEvent();
  const std::int64_t now = NowMs();
  ReadAvailable();
  if (std::exchange(repaint_, false)) return ResizeEvent();
  return decoder_.Next(now);
}

// Sleeps in poll(2) until the terminal has input, a signal wakes the self-pipe, or a lone
// Esc is due: no processor time while nothing happens, no periodic wake-ups.
InputEvent TerminalBackend::WaitEvent() {
  EnterRawMode();
  LetSignalsThrough();
  MakeWakePipe();
  bool waiting = false;  // the poll has just said that input waits: no need to ask again
  for (;;) {
    if (TakeWakeUps()) return ResizeEvent();
    // The time first: whatever the read finds came before it, so a sequence that was
    // waiting is never cut into a lone Esc and junk.
    const std::int64_t now = NowMs();
    ReadAvailable(waiting);
    if (std::exchange(repaint_, false)) return ResizeEvent();
    if (auto key = decoder_.Next(now)) return *key;
    int timeout = -1;
    if (const auto deadline = decoder_.Deadline()) {
      timeout = static_cast<int>(std::clamp<std::int64_t>(*deadline - now, 0, kEscWaitMilliseconds));
    }
    pollfd watched[] = {{inFd_, POLLIN, 0}, {wakeRead_, POLLIN, 0}};
    if (poll(watched, 2, timeout) < 0 && errno != EINTR) throw TerminalGone{};
    waiting = watched[0].revents != 0;  // input, or a hang-up or error that the read tells
  }
}

/* --- Answers --- */

// What the answers tell, taken as they come: the cursor's style for the end; colours that the
// terminal's name says it shows better, and the Linux console's mode, each repainting the
// whole picture in them; inside GNU screen the cursor's shape once there is one to give back.
void TerminalBackend::TakeAnswers() {
  if (const auto style = answers_.Style(); style && cursorReturn_.ask) {
    if (cursorDialect_ == CursorDialect::kNone) {
      cursorDialect_ = CursorDialect::kDec;
      shown_.cursorShaped = false;
      repaint_ = true;
    }
    restore::SetCursorReturn(cursorDialect_, *style);
  }
  if (const auto colours = answers_.Colours(); colours && *colours > colourMode_) {
    colourMode_ = *colours;
    ForgetPicture(shown_);
    repaint_ = true;
  }
  if (const auto utf8 = answers_.Utf8(); utf8 && *utf8 != utf8Glyphs_) {
    utf8Glyphs_ = *utf8;
    glyphs_ = &GlyphSetFor(utf8Glyphs_);
    ForgetPicture(shown_);
    repaint_ = true;
  }
}

bool TerminalBackend::AnswersOutstanding() const {
  return askedAttributes_ && rawMode_ && answers_.AttributeAnswers() == 0;
}

// Reads one byte at a time up to the answer to primary device attributes, the last one asked
// for, so that what the terminal sends after it (keys typed ahead for the main program) stays
// unread. What comes before it is answers, and keys typed before the terminal had the
// questions: those cannot be given back to the input, and are dropped with the answers.
// Where that answer never comes, the wait ends kAnswerWaitMilliseconds after the questions.
void TerminalBackend::DrainAnswers() {
  const std::int64_t deadline = askedAtMs_ + kAnswerWaitMilliseconds;
  for (std::int64_t now = NowMs(); now < deadline && answers_.AttributeAnswers() == 0; now = NowMs()) {
    pollfd input{inFd_, POLLIN, 0};
    const int ready = poll(&input, 1, static_cast<int>(deadline - now));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return;
    char byte;
    const ssize_t count = read(inFd_, &byte, 1);
    if (count < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (count <= 0) return;  // the terminal is gone: nothing is left to take out
    answers_.Feed(std::string_view(&byte, 1));
  }
}

void TerminalBackend::Pause(int milliseconds) {
  LetSignalsThrough();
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
