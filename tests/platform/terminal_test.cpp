#include "platform/posix/terminal.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <optional>
#include <set>
#include <thread>
#include <string>
#include <vector>

#include "display/console.h"
#include "platform/posix/terminal_environment.h"
#include "support/memory_backend.h"
#include "support/readable.h"

namespace nuva {
namespace {

using Clock = std::chrono::steady_clock;

constexpr auto kPatience = std::chrono::seconds(5);  // for anything that should take milliseconds

const std::string kClear = "\033[2J";
const std::string kAutoWrapOff = "\033[?7l";
const std::string kAutoWrapOn = "\033[?7h";
const std::string kShowCursor = "\033[?25h";
const std::string kHideCursor = "\033[?25l";
const std::string kDefaultCursorShape = "\033[0 q";
const std::string kUnderlineCursor = "\033[3 q";
const std::string kResetColours = "\033[0m";
const std::string kAsk80x25 = "\033[8;25;80t";
const std::string kNotice = "NUVA Setup needs a window of 80 x 25; please enlarge it.";
const std::string kEsc = "\033";
const std::string kPasteOn = "\033[?2004h";

// The restoring sequence: CAN, then each setting undone, the last set first (bracketed paste,
// the mouse, the character set, the colours, auto-wrap, the cursor's shape, its visibility),
// then the cursor's place.
std::string Restoring(const std::string& shape, int row, int column) {
  return "\030\033[?2004l\033[?1006l\033[?1000l\033(B\033[0m\033[?7h" + shape + "\033[?25h\033[" +
         std::to_string(row) + ";" + std::to_string(column) + "H";
}
std::string Ext(int scan) { return std::string{'\0', static_cast<char>(scan)}; }

using test::Readable;

// The key text of the next input event ("" for none, or for an event that is no key).
std::string PollText(Backend& backend) { return KeyTextOf(backend.PollEvent()); }
std::string WaitText(Backend& backend) { return KeyTextOf(backend.WaitEvent()); }

bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

long long MillisecondsSince(Clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

// The modes of a terminal as text, so that two can be compared and a difference read.
std::string ModesText(const termios& modes) {
  char text[96];
  std::snprintf(text, sizeof text, "iflag %lx oflag %lx cflag %lx lflag %lx cc",
                static_cast<unsigned long>(modes.c_iflag), static_cast<unsigned long>(modes.c_oflag),
                static_cast<unsigned long>(modes.c_cflag), static_cast<unsigned long>(modes.c_lflag));
  std::string out = text;
  for (cc_t c : modes.c_cc) out += " " + std::to_string(c);
  return out;
}

// A pseudo-terminal: the backend gets the slave side; the test types and reads on the master
// side, as the terminal emulator would.
class Pty {
 public:
  explicit Pty(int rows = 25, int columns = 80) {
    master = posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) ADD_FAILURE() << "no pty";
    slaveName = ptsname(master);
    slave = open(slaveName.c_str(), O_RDWR | O_NOCTTY);
    if (slave < 0) ADD_FAILURE() << "cannot open " << slaveName;
    Resize(rows, columns);
  }
  ~Pty() {
    CloseMaster();
    if (slave >= 0) close(slave);
  }
  Pty(const Pty&) = delete;
  Pty& operator=(const Pty&) = delete;

  void Resize(int rows, int columns) {
    winsize size{};
    size.ws_row = static_cast<unsigned short>(rows);
    size.ws_col = static_cast<unsigned short>(columns);
    ioctl(master, TIOCSWINSZ, &size);
  }
  void Type(const std::string& bytes) {
    if (write(master, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) ADD_FAILURE() << "type";
  }
  void CloseMaster() {
    if (master >= 0) close(master);
    master = -1;
  }
  // Whether typed keys have reached the slave side (PollKey does not wait for them).
  bool InputArrives() const {
    pollfd ready{slave, POLLIN, 0};
    return poll(&ready, 1, 5000) == 1;
  }
  termios Modes() const {
    termios modes{};
    tcgetattr(slave, &modes);
    return modes;
  }

  // What reached the terminal up to and including `text`; waits for it to come.
  std::string ReadUntil(const std::string& text) {
    const auto give_up = Clock::now() + kPatience;
    std::size_t at;
    while ((at = unread_.find(text)) == std::string::npos) {
      pollfd ready{master, POLLIN, 0};
      if (Clock::now() > give_up || poll(&ready, 1, 100) < 0) {
        ADD_FAILURE() << "never came: " << Readable(text) << "\nwhat came: " << Readable(unread_);
        return std::exchange(unread_, {});
      }
      char buffer[4096];
      if (ready.revents & POLLIN) {
        const ssize_t count = read(master, buffer, sizeof buffer);
        if (count > 0) unread_.append(buffer, static_cast<std::size_t>(count));
      }
    }
    std::string done = unread_.substr(0, at + text.size());
    unread_.erase(0, at + text.size());
    return done;
  }

  // Everything the backend in this process has drawn so far: a mark written behind it on
  // the slave side tells where it ends.
  std::string Output() {
    const std::string mark = "<end of output>";
    if (write(slave, mark.data(), mark.size()) != static_cast<ssize_t>(mark.size())) ADD_FAILURE() << "mark";
    std::string out = ReadUntil(mark);
    return out.substr(0, out.size() - mark.size());
  }

  int master = -1;
  int slave = -1;
  std::string slaveName;

 private:
  std::string unread_;  // read from the master side, not yet taken by a test
};

// An environment variable the backend finds, for the lifetime of the object (null: unset).
class ScopedVariable {
 public:
  ScopedVariable(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) previous_ = old;
    if (value) setenv(name, value, 1);
    else unsetenv(name);
  }
  ~ScopedVariable() {
    if (previous_) setenv(name_, previous_->c_str(), 1);
    else unsetenv(name_);
  }
  ScopedVariable(const ScopedVariable&) = delete;
  ScopedVariable& operator=(const ScopedVariable&) = delete;

 private:
  const char* name_;
  std::optional<std::string> previous_;
};

// The locale the backend finds, for the lifetime of the object.
class ScopedLocale : public ScopedVariable {
 public:
  explicit ScopedLocale(const char* name) : ScopedVariable("LC_ALL", name) {}
};

Screen BlankScreen() {
  Screen screen;
  screen.cursorVisible = false;
  return screen;
}

void PutText(Screen& screen, int row, int column, const std::string& text) {
  for (char c : text) screen.At(row, column++).ch = static_cast<std::uint8_t>(c);
}

// A backend on a fresh pty, the screen taken over and painted blank (cursor hidden).
class TerminalTest : public ::testing::Test {
 protected:
  void SetUp() override {
    backend = MakeTerminalBackend(pty.slave, pty.slave);
    backend->Start();
    backend->Show(screen);
    pty.Output();
  }
  Pty pty;
  std::unique_ptr<Backend> backend;
  Screen screen = BlankScreen();
};

// --- Taking over and putting back ------------------------------------------------------

TEST(TerminalSetUpTest, StartTakesOverTheNormalScreenAndFinishPutsEverythingBack) {
  const ScopedVariable term("TERM", "dumb");  // a terminal that is not asked for its cursor
  Pty pty;
  const termios before = pty.Modes();
  auto backend = MakeTerminalBackend(pty.slave, pty.slave);
  EXPECT_EQ(Readable(pty.Output()), "") << "nothing happens before the screen is needed";

  backend->Start();
  EXPECT_EQ(ModesText(pty.Modes()), ModesText(before)) << "the terminal is untouched until the first picture";
  EXPECT_EQ(Readable(pty.Output()), "") << "the clear goes out with the first picture";

  Screen screen = BlankScreen();
  PutText(screen, 1, 1, "picture");
  screen.cursorRow = 14;  // where the picture leaves its (hidden) cursor
  screen.cursorColumn = 7;
  backend->Show(screen);
  const termios raw = pty.Modes();
  EXPECT_EQ(raw.c_lflag & (ECHO | ICANON | IEXTEN), 0u);
  // Ctrl+C and Ctrl+Z keep their signals, as the terminal has them; the quit key is off.
  EXPECT_EQ(raw.c_lflag & ISIG, static_cast<tcflag_t>(ISIG));
  EXPECT_EQ(raw.c_cc[VINTR], before.c_cc[VINTR]);
  EXPECT_EQ(raw.c_cc[VSUSP], before.c_cc[VSUSP]);
  EXPECT_EQ(raw.c_cc[VQUIT], _POSIX_VDISABLE);
  EXPECT_EQ(raw.c_iflag & (IXON | ICRNL | INLCR), 0u);
  EXPECT_EQ(raw.c_oflag & OPOST, 0u);
  EXPECT_EQ(raw.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
  const std::string start = pty.Output();
  EXPECT_TRUE(start.starts_with(kAutoWrapOff)) << Readable(start);
  EXPECT_TRUE(Contains(start, kClear + "picture")) << "cleared and drawn in one go: " << Readable(start);
  for (const char* alternateScreen : {"\033[?1049h", "\033[?1047h", "\033[?47h"}) {
    EXPECT_FALSE(Contains(start, alternateScreen)) << Readable(start);
  }
  EXPECT_FALSE(Contains(start, kAsk80x25)) << "the window is large enough";

  backend->Finish();
  const std::string finish = pty.Output();
  for (const std::string& restore : {kShowCursor, kDefaultCursorShape, kAutoWrapOn, kResetColours}) {
    EXPECT_TRUE(Contains(finish, restore)) << Readable(restore) << " in " << Readable(finish);
  }
  EXPECT_TRUE(finish.ends_with("\033[14;7H")) << "the cursor where the picture has it: " << Readable(finish);
  EXPECT_EQ(Readable(finish), Readable(Restoring(kDefaultCursorShape, 14, 7)));
  EXPECT_TRUE(Contains(start, kPasteOn)) << "bracketed paste with the picture: " << Readable(start);
  EXPECT_FALSE(Contains(finish, kClear)) << "the last picture stays: " << Readable(finish);
  EXPECT_EQ(ModesText(pty.Modes()), ModesText(before));

  backend->Finish();
  EXPECT_EQ(Readable(pty.Output()), "") << "a second Finish changes nothing";
  EXPECT_EQ(ModesText(pty.Modes()), ModesText(before));
}

TEST(TerminalSetUpTest, TheCursorIsGivenBackAsTheTerminalReportedIt) {
  struct Case {
    const char* term;
    const char* answer;    // typed by the terminal after the first picture, or null
    bool asked;
    const char* givenBack;
    std::string underline = kUnderlineCursor;
  };
  const Case cases[] = {
      {"xterm", "\033P1$r4 q\033\\\033[?64;1;2c", true, "\033[4 q"},  // a style the user chose
      {"xterm-256color", "\033P1$r0 q\033\\\033[?64;1;2c", true, "\033[0 q"},
      {"xterm-kitty", "\033P1$r1 q\033\\\033[?62;c", true, "\033[1 q"},
      {"rxvt-unicode-256color", nullptr, true, "\033[2 q"},
      {"alacritty", nullptr, true, "\033[0 q"},
      // The Linux console's own sequence, its underline and its default.
      {"linux", nullptr, false, "\033[?0c", "\033[?2c"},
  };
  for (const Case& c : cases) {
    const ScopedVariable term("TERM", c.term);
    Pty pty;
    auto backend = MakeTerminalBackend(pty.slave, pty.slave);
    backend->Start();
    Screen screen = BlankScreen();
    screen.cursorVisible = true;
    screen.cursorRow = 8;
    screen.cursorColumn = 26;
    backend->Show(screen);
    const std::string start = pty.Output();
    EXPECT_EQ(start.starts_with(std::string(kAskCursorStyle)), c.asked) << c.term << ": " << Readable(start);
    EXPECT_EQ(start.find(kAskCursorStyle, 1), std::string::npos) << "asked once: " << Readable(start);
    EXPECT_TRUE(Contains(start, c.underline)) << c.term << ": the question comes before the picture's own shape";
    if (c.answer) {
      pty.Type(std::string(c.answer) + "\t");
      ASSERT_TRUE(pty.InputArrives());
      EXPECT_EQ(WaitText(*backend), "\t") << c.term << ": the answer is no key";
    }
    backend->Show(screen);  // a repaint asks nothing again
    EXPECT_FALSE(Contains(pty.Output(), std::string(kAskCursorStyle))) << c.term;
    backend->Finish();
    const std::string finish = pty.Output();
    EXPECT_TRUE(Contains(finish, c.givenBack)) << c.term << ": " << Readable(finish);
    EXPECT_FALSE(Contains(finish, c.underline)) << c.term << ": " << Readable(finish);
    for (const char* otherDialect : {" q", "\033[?"}) {
      if (!Contains(c.givenBack, otherDialect)) {
        EXPECT_FALSE(Contains(start + finish, std::string("\033[") + (otherDialect[0] == ' ' ? "3 q" : "?2c")))
            << c.term << ": one dialect only: " << Readable(start + finish);
      }
    }
  }
}

// --- What the terminal's answers change ---------------------------------------------------

// What the terminal holds for the next reader once the backend is done, read without the
// line discipline's help (the modes are the saved ones again).
std::string InputLeft(Pty& pty) {
  termios raw = pty.Modes();
  cfmakeraw(&raw);
  tcsetattr(pty.slave, TCSANOW, &raw);
  std::string left;
  for (pollfd ready{pty.slave, POLLIN, 0}; poll(&ready, 1, 50) == 1;) {
    char buffer[256];
    const ssize_t count = read(pty.slave, buffer, sizeof buffer);
    if (count <= 0) break;
    left.append(buffer, static_cast<std::size_t>(count));
  }
  return left;
}

Screen ScreenWithBrown() {
  Screen screen = BlankScreen();
  screen.At(1, 1) = Cell{'x', 6, 0};  // brown on black
  screen.At(3, 5) = Cell{196, 7, 1};  // a frame's line
  return screen;
}

// Keys typed ahead of the end stay for the main program; an answer still on its way when the
// user leaves is taken out of the input, the terminal put back before the wait.
TEST(TerminalAnswersTest, ALateAnswerIsTakenOutAndKeysTypedAfterItStay) {
  const ScopedVariable term("TERM", "xterm");
  Pty pty;
  const termios before = pty.Modes();
  auto backend = MakeTerminalBackend(pty.slave, pty.slave);
  backend->Start();
  backend->Show(BlankScreen());
  const std::string start = pty.Output();
  ASSERT_TRUE(Contains(start, std::string(kAskAttributes))) << Readable(start);
  EXPECT_LT(start.find(kAskCursorStyle), start.find(kAskAttributes)) << "DA1 is asked last";
  std::string seen;
  std::thread terminal([&] {
    seen = pty.ReadUntil(kShowCursor + "\033[1;1H");  // the end, seen before any answer comes
    usleep(100 * 1000);                                  // the answers' way back
    pty.Type("\033P1$r2 q\033\\\033[>41;379;0c\033P>|XTerm(379)\033\\\033[?64;1;2c" "ls\r");
  });
  const auto started = Clock::now();
  backend->Finish();
  const long long took = MillisecondsSince(started);
  terminal.join();
  EXPECT_TRUE(seen.starts_with("\030")) << Readable(seen);
  EXPECT_GE(took, 90) << "the end waited for the answers";
  EXPECT_LT(took, 500);
  EXPECT_EQ(ModesText(pty.Modes()), ModesText(before));
  EXPECT_EQ(Readable(InputLeft(pty)), "ls\\x0d") << "only the answers were taken out";
  EXPECT_EQ(Readable(pty.Output()), "") << "nothing echoed, nothing sent after the end";
}

TEST(TerminalAnswersTest, WithoutAnyAnswerTheEndWaitsABoundedTimeAfterTheQuestions) {
  const ScopedVariable term("TERM", "xterm");
  Pty pty;
  auto backend = MakeTerminalBackend(pty.slave, pty.slave);
  backend->Start();
  const auto asked = Clock::now();  // the questions go out with the picture
  backend->Show(BlankScreen());
  pty.Output();
  pty.Type("\t");  // typed before the end, and read while waiting
  const auto started = Clock::now();
  backend->Finish();
  EXPECT_GE(MillisecondsSince(asked), 495) << "the terminal had half a second to answer";
  EXPECT_LE(MillisecondsSince(started), 1000);
  EXPECT_EQ(Readable(InputLeft(pty)), "") << "the key read while waiting is not given back";
}

TEST(TerminalAnswersTest, AnswersThatHaveComeCostTheEndNothing) {
  const ScopedVariable term("TERM", "xterm");
  Pty pty;
  auto backend = MakeTerminalBackend(pty.slave, pty.slave);
  backend->Start();
  backend->Show(BlankScreen());
  pty.Output();
  pty.Type("\033P1$r2 q\033\\\033[>0;115;0c\033[?1;2c\t");
  ASSERT_TRUE(pty.InputArrives());
  EXPECT_EQ(WaitText(*backend), "\t");
  pty.Type("cd\r");
  ASSERT_TRUE(pty.InputArrives());
  const auto started = Clock::now();
  backend->Finish();
  EXPECT_LT(MillisecondsSince(started), 100);
  EXPECT_EQ(Readable(InputLeft(pty)), "cd\\x0d");
}

// A terminal whose TERM names no better colours (xterm reached over ssh) is painted again in
// the 256 colours as soon as its answer says it is xterm; elsewhere the ANSI colours stay.
TEST(TerminalAnswersTest, AnAnswerThatNamesXtermRepaintsInThe256Colours) {
  struct Case {
    const char* answer;
    const char* brown;  // the colour setting of the brown cell after the answer, or null: no repaint
  };
  const Case cases[] = {
      {"\033[>41;379;0c\033P>|XTerm(379)\033\\\033[?64;1;2c", "\033[;38;5;130;48;5;16m"},
      {"\033[>1;4000;26c\033P>|kitty(0.26.5)\033\\\033[?62;c", "\033[;38;2;170;85;0;48;2;0;0;0m"},
      {"\033[>0;115;0c\033[?1;2c", nullptr},
  };
  for (const Case& c : cases) {
    const ScopedVariable term("TERM", "xterm");
    const ScopedVariable version("XTERM_VERSION", nullptr);
    Pty pty;
    auto backend = MakeTerminalBackend(pty.slave, pty.slave);
    backend->Start();
    backend->Show(ScreenWithBrown());
    const std::string first = pty.Output();
    EXPECT_TRUE(Contains(first, "\033[;33;40mx")) << "the ANSI colours first: " << Readable(first);
    pty.Type(std::string(c.answer) + "\t");
    ASSERT_TRUE(pty.InputArrives());
    const InputEvent event = backend->WaitEvent();
    if (c.brown) {
      EXPECT_EQ(event.kind, InputKind::kResize) << Readable(c.answer);
      backend->Show(ScreenWithBrown());
      const std::string again = pty.Output();
      EXPECT_TRUE(Contains(again, kClear)) << "painted whole: " << Readable(again);
      EXPECT_TRUE(Contains(again, std::string(c.brown) + "x")) << Readable(again);
      EXPECT_EQ(WaitText(*backend), "\t");
    } else {
      EXPECT_EQ(KeyTextOf(event), "\t") << Readable(c.answer);
    }
    backend->Finish();
  }
}

// Inside GNU screen, which does not answer, the terminal behind it is asked through it; the
// cursor's shape is set once that terminal has said what to give back, and with no answer it
// is left alone, so that no reset of screen's turns a steady cursor into a blinking one.
TEST(TerminalAnswersTest, InsideGnuScreenTheCursorIsGivenBackAsTheTerminalBehindHadIt) {
  for (const bool answered : {true, false}) {
    const ScopedVariable term("TERM", "screen");
    const ScopedVariable sty("STY", "1234.pts-1.host");
    Pty pty;
    auto backend = MakeTerminalBackend(pty.slave, pty.slave);
    backend->Start();
    Screen screen = BlankScreen();
    screen.cursorVisible = true;
    backend->Show(screen);
    const std::string first = pty.Output();
    EXPECT_TRUE(first.starts_with("\033P\033P$q q\033\033\\\033P\\\033\\")) << Readable(first);
    EXPECT_TRUE(first.ends_with("\033P\033[c\033\\")) << Readable(first);
    EXPECT_FALSE(Contains(first, " q\033[") || Contains(first, kUnderlineCursor)) << Readable(first);
    std::string all = first;
    if (answered) {
      pty.Type("\033P1$r2 q\033\\\033[?64;1;2c");
      ASSERT_TRUE(pty.InputArrives());
      EXPECT_EQ(backend->WaitEvent().kind, InputKind::kResize);
      backend->Show(screen);
      const std::string shaped = pty.Output();
      EXPECT_EQ(Readable(shaped), Readable(kUnderlineCursor)) << "only the shape goes out";
    }
    backend->Finish();
    const std::string finish = pty.Output();
    if (answered) {
      EXPECT_EQ(Readable(finish), Readable(Restoring("\033[2 q", 1, 1)));
    } else {
      EXPECT_EQ(Readable(finish), Readable(Restoring("", 1, 1))) << "no shape was set, none is reset";
    }
  }
}

// The Linux console ignores the line-drawing set in its UTF-8 mode, the kernel's default:
// there the frames go out in UTF-8 whatever the locale, and in its 8-bit mode, which the
// probe's place tells, in the line-drawing set.
TEST(TerminalAnswersTest, TheLinuxConsoleDrawsInTheModeItIsIn) {
  struct Case {
    const char* locale;
    const char* place;  // the console's report of the probe's place
    bool repainted;
  };
  const Case cases[] = {
      {"C", "\033[2;2R", false},
      {"C", "\033[2;3R", true},
      {"C.UTF-8", "\033[2;2R", false},
      {"C.UTF-8", "\033[2;3R", true},
  };
  for (const Case& c : cases) {
    const ScopedVariable term("TERM", "linux");
    const ScopedLocale locale(c.locale);
    Pty pty;
    auto backend = MakeTerminalBackend(pty.slave, pty.slave);
    backend->Start();
    backend->Show(ScreenWithBrown());
    const std::string first = pty.Output();
    EXPECT_TRUE(first.starts_with(kUtf8Probe)) << Readable(first);
    EXPECT_TRUE(first.ends_with(kAskAttributes)) << Readable(first);
    EXPECT_LT(first.find(kUtf8Probe), first.find(kClear)) << "the picture clears the probe";
    EXPECT_TRUE(Contains(first, "\u2500")) << c.locale << ": " << Readable(first);
    EXPECT_FALSE(Contains(first, "\033(0")) << c.locale << ": " << Readable(first);
    pty.Type(std::string(c.place) + "\033[?6c\t");
    ASSERT_TRUE(pty.InputArrives());
    const InputEvent event = backend->WaitEvent();
    if (c.repainted) {
      EXPECT_EQ(event.kind, InputKind::kResize);
      backend->Show(ScreenWithBrown());
      const std::string again = pty.Output();
      EXPECT_TRUE(Contains(again, "\033(0q\033(B")) << c.locale << ": " << Readable(again);
      EXPECT_FALSE(Contains(again, "\u2500")) << c.locale << ": " << Readable(again);
      EXPECT_EQ(WaitText(*backend), "\t");
    } else {
      EXPECT_EQ(KeyTextOf(event), "\t") << c.locale;
    }
    backend->Finish();
  }
}

TEST(TerminalSetUpTest, ShowPlainWritesAtThePlaceWithoutClearingOrColours) {
  Pty pty;
  const termios before = pty.Modes();
  auto backend = MakeTerminalBackend(pty.slave, pty.slave);
  backend->ShowPlain(10, 25, "Disk full in line 0\r\n");
  EXPECT_EQ(Readable(pty.Output()), Readable("\033[10;25HDisk full in line 0\r\n"));
  backend->Bell();
  EXPECT_EQ(Readable(pty.Output()), Readable("\a"));
  pty.Type("x");  // pressed during the report's pause
  EXPECT_EQ(Readable(pty.Output()), "") << "keys are not echoed over the report";
  ASSERT_TRUE(pty.InputArrives());
  EXPECT_EQ(PollText(*backend), "x");
  backend->Finish();
  EXPECT_EQ(Readable(pty.Output()), "") << "the screen was not taken over: nothing to put back";
  EXPECT_EQ(ModesText(pty.Modes()), ModesText(before));
}

TEST(TerminalSetUpTest, TheCursorIsAskedForWithTheNoticeWhenItComesFirst) {
  const ScopedVariable term("TERM", "xterm");
  Pty pty(24, 80);
  auto backend = MakeTerminalBackend(pty.slave, pty.slave);
  backend->Start();
  pty.Output();
  backend->ShowNotice(kNotice);
  EXPECT_EQ(Readable(pty.Output()), Readable(std::string(kAskCursorStyle) + kResetColours + "\033[H" + kClear + kNotice +
                                             std::string(kAskIdentity) + std::string(kAskAttributes)));
  pty.Resize(25, 80);
  raise(SIGWINCH);
  ASSERT_TRUE(backend->PollEvent());
  backend->Show(BlankScreen());
  EXPECT_FALSE(Contains(pty.Output(), std::string(kAskCursorStyle))) << "asked once";
}

TEST(TerminalSetUpTest, SmallWindowAsksFor80x25AndTellsItCannotHoldTheScreen) {
  const ScopedVariable term("TERM", "dumb");  // a terminal that is not asked for its cursor
  Pty pty(24, 80);
  auto backend = MakeTerminalBackend(pty.slave, pty.slave);
  backend->Start();
  EXPECT_TRUE(Contains(pty.Output(), kAsk80x25));
  EXPECT_FALSE(backend->HoldsScreen());
  backend->ShowNotice(kNotice);
  EXPECT_EQ(Readable(pty.Output()), Readable(kResetColours + "\033[H" + kClear + kNotice));

  pty.Resize(25, 80);
  raise(SIGWINCH);  // this pty is nobody's controlling terminal: the signal is sent by hand
  const std::optional<InputEvent> resized = backend->PollEvent();
  ASSERT_TRUE(resized);
  EXPECT_EQ(resized->kind, InputKind::kResize);
  EXPECT_TRUE(backend->HoldsScreen());
  Screen screen = BlankScreen();
  PutText(screen, 1, 1, "picture");
  backend->Show(screen);
  const std::string repaint = pty.Output();
  EXPECT_TRUE(Contains(repaint, kClear)) << "after the notice the picture is painted whole: " << Readable(repaint);
  EXPECT_TRUE(Contains(repaint, "picture")) << Readable(repaint);
}

// --- Drawing ---------------------------------------------------------------------------

TEST_F(TerminalTest, OneChangedCellSendsOnlyThatCell) {
  screen.At(5, 10).ch = 'A';
  backend->Show(screen);
  EXPECT_EQ(Readable(pty.Output()), Readable("\033[5;10HA"));
  backend->Show(screen);
  EXPECT_EQ(Readable(pty.Output()), "") << "nothing changed";
  screen.At(5, 11).ch = 'B';  // where the terminal's cursor already stands
  backend->Show(screen);
  EXPECT_EQ(Readable(pty.Output()), "B");
  screen.At(25, 80).ch = 'Z';
  backend->Show(screen);
  EXPECT_EQ(Readable(pty.Output()), Readable("\033[25;80HZ"));
}

TEST_F(TerminalTest, AnyResizeRepaintsTheWholeScreen) {
  PutText(screen, 12, 30, "centre");
  PutText(screen, 25, 75, "last!");
  backend->Show(screen);
  pty.Output();
  raise(SIGWINCH);
  const std::optional<InputEvent> resized = backend->PollEvent();
  ASSERT_TRUE(resized);
  EXPECT_EQ(resized->kind, InputKind::kResize);
  EXPECT_EQ(Readable(pty.Output()), "") << "the console asks for the repaint";
  backend->Show(screen);
  const std::string repaint = pty.Output();
  EXPECT_TRUE(Contains(repaint, kClear)) << Readable(repaint);
  EXPECT_TRUE(Contains(repaint, kAutoWrapOff)) << Readable(repaint);
  EXPECT_TRUE(Contains(repaint, "centre")) << Readable(repaint);
  EXPECT_TRUE(Contains(repaint, "last!")) << Readable(repaint);
}

Screen GlyphRow() {
  Screen screen = BlankScreen();
  const std::uint8_t bytes[] = {17, 24, 25, 177, 196, 217, 201, 205, 0, 'A'};
  int column = 1;
  for (std::uint8_t b : bytes) screen.At(2, column++).ch = b;
  return screen;
}

TEST(TerminalGlyphTest, Utf8LocaleShowsCodePage437Glyphs) {
  const ScopedLocale locale("C.UTF-8");
  Pty pty;
  auto backend = MakeTerminalBackend(pty.slave, pty.slave);
  backend->Start();
  backend->Show(BlankScreen());
  pty.Output();
  backend->Show(GlyphRow());
  EXPECT_EQ(Readable(pty.Output()), Readable("\r\n◄↑↓▒─┘╔═ A"));
}

TEST(TerminalGlyphTest, OtherLocalesDrawBoxesWithTheLineDrawingSet) {
  const ScopedLocale locale("C");
  Pty pty;
  auto backend = MakeTerminalBackend(pty.slave, pty.slave);
  backend->Start();
  backend->Show(BlankScreen());
  pty.Output();
  backend->Show(GlyphRow());
  EXPECT_EQ(Readable(pty.Output()), Readable("\r\n<^v\033(0aqjlq\033(B A"));
  Screen screen = GlyphRow();
  screen.At(3, 1).ch = 196;  // a picture that ends in line drawing leaves the terminal in ASCII
  backend->Show(screen);
  EXPECT_EQ(Readable(pty.Output()), Readable("\r\n\033(0q\033(B"));
}

// --- Keys ------------------------------------------------------------------------------

TEST_F(TerminalTest, TypedKeysArriveThroughWaitKeyInOrder) {
  pty.Type("a\033[A\033OP\r\177\303\251\033[1;5C\033\t");
  const std::vector<std::string> expected = {"a", Ext(72), Ext(59), "\r", "\b", "\202", Ext(77), Ext(15)};
  for (const std::string& key : expected) EXPECT_EQ(Readable(WaitText(*backend)), Readable(key));
  EXPECT_EQ(PollText(*backend), "");
}

TEST_F(TerminalTest, LoneEscComesOnlyAfterItsWait) {
  const auto start = Clock::now();
  pty.Type(kEsc);
  EXPECT_EQ(WaitText(*backend), kEsc);
  EXPECT_GE(MillisecondsSince(start), 25);
  pty.Type("\033x");
  EXPECT_EQ(Readable(WaitText(*backend)), Readable(Ext(45))) << "Alt+X, not Esc";
}

// The program may be busy (or stopped) for longer than the Esc wait between reading an Esc
// and reading the rest of its sequence: what the terminal holds by then decides.
TEST_F(TerminalTest, AnEscReadBeforeTheProgramFellBehindIsNotAlone) {
  pty.Type(kEsc);
  ASSERT_TRUE(pty.InputArrives());
  EXPECT_EQ(PollText(*backend), "") << "the Esc is read; its wait has begun";
  usleep(5000);
  pty.Type("[B");
  usleep(60000);  // busy elsewhere, well past the Esc wait
  EXPECT_EQ(Readable(WaitText(*backend)), Readable(Ext(80))) << "Down, not Esc";
  pty.Type(kEsc + "OP");
  usleep(60000);
  EXPECT_EQ(Readable(WaitText(*backend)), Readable(Ext(59))) << "F1 read late in one piece";
}

TEST_F(TerminalTest, PollKeyReturnsAtOnce) {
  const auto start = Clock::now();
  EXPECT_EQ(PollText(*backend), "");
  EXPECT_LT(MillisecondsSince(start), 200);
  pty.Type("q");
  ASSERT_TRUE(pty.InputArrives());
  EXPECT_EQ(PollText(*backend), "q");
  EXPECT_EQ(PollText(*backend), "");
}

TEST_F(TerminalTest, ClosingTheTerminalEndsInputWithTerminalGone) {
  pty.CloseMaster();
  EXPECT_THROW(WaitText(*backend), TerminalGone);
  EXPECT_THROW(PollText(*backend), TerminalGone);
  backend->Finish();  // the terminal is gone: putting back fails quietly
}

TEST_F(TerminalTest, PauseSleeps) {
  const auto start = Clock::now();
  backend->Pause(30);
  EXPECT_GE(MillisecondsSince(start), 30);
}

// --- Child processes: signals, the controlling terminal ------------------------------------

// Runs `body` in a child process, which ends with its result (98 for an exception).
pid_t Spawn(const std::function<int()>& body) {
  const pid_t pid = fork();
  if (pid == 0) {
    const rlimit noCore{0, 0};
    setrlimit(RLIMIT_CORE, &noCore);
    int code = 98;
    try {
      code = body();
    } catch (...) {
    }
    _exit(code);
  }
  return pid;
}

// The child's wait status once it has ended (or stopped, with WUNTRACED).
std::optional<int> WaitFor(pid_t pid, int options = 0) {
  const auto give_up = Clock::now() + kPatience;
  int status = 0;
  while (Clock::now() < give_up) {
    if (waitpid(pid, &status, options | WNOHANG) == pid) return status;
    usleep(2000);
  }
  kill(pid, SIGKILL);
  waitpid(pid, &status, 0);
  ADD_FAILURE() << "child " << pid << " did not end";
  return std::nullopt;
}

// Whether the child sleeps (in WaitKey's poll, once its picture is out), as the process table
// tells; without one, a moment's wait stands in.
bool FallsAsleep(pid_t pid) {
  const std::string stat = "/proc/" + std::to_string(pid) + "/stat";
  const auto give_up = Clock::now() + kPatience;
  while (Clock::now() < give_up) {
    FILE* file = std::fopen(stat.c_str(), "r");
    if (!file) {
      usleep(100000);
      return true;
    }
    char state = '?';
    const int found = std::fscanf(file, "%*d (%*[^)]) %c", &state);
    std::fclose(file);
    if (found == 1 && state == 'S') return true;
    usleep(1000);
  }
  return false;
}

// The bytes a process has read so far, as the process table counts them.
long long BytesRead(pid_t pid) {
  FILE* file = std::fopen(("/proc/" + std::to_string(pid) + "/io").c_str(), "r");
  long long count = -1;
  if (file) {
    if (std::fscanf(file, "rchar: %lld", &count) != 1) count = -1;
    std::fclose(file);
  }
  return count;
}

// The picture a child draws once its terminal is set up.
Screen ReadyScreen() {
  Screen screen = BlankScreen();
  PutText(screen, 1, 1, "READY");
  PutText(screen, 25, 1, "END");
  screen.cursorRow = 7;  // where the picture leaves its cursor
  screen.cursorColumn = 12;
  return screen;
}

// A child on `pty` that takes over the screen and waits for keys; "q" ends it. It has a
// process group of its own, as a shell's job has, so a stop from the terminal stops it.
// `setUp` runs first, in the child: what its starter would have set.
pid_t SpawnWaitingChild(Pty& pty, const std::function<void()>& setUp = {}) {
  return Spawn([&pty, &setUp] {
    if (setUp) setUp();
    setpgid(0, 0);
    auto backend = MakeTerminalBackend(pty.slave, pty.slave);
    backend->Start();
    backend->Show(ReadyScreen());
    for (;;) {
      const InputEvent event = backend->WaitEvent();
      if (event.kind == InputKind::kResize) backend->Show(ReadyScreen());  // as the console repaints
      else if (KeyTextOf(event) == "q") break;
    }
    backend->Finish();
    return 0;
  });
}

TEST(TerminalSignalTest, EndingSignalsPutTheTerminalBackAndEndTheProgram) {
  // Every signal whose default action ends a process, sent from outside.
  const int endingSignals[] = {SIGTERM, SIGINT,  SIGQUIT, SIGSEGV,   SIGABRT, SIGUSR1,  SIGUSR2,
                               SIGALRM, SIGPIPE, SIGVTALRM, SIGPROF, SIGXCPU, SIGXFSZ, SIGTRAP,
                               SIGSYS,  SIGBUS,  SIGFPE,  SIGILL, SIGRTMIN, SIGRTMIN + 3, SIGRTMAX};
  for (const int signal : endingSignals) {
    Pty pty;
    const termios before = pty.Modes();
    const pid_t child = SpawnWaitingChild(pty);
    pty.ReadUntil("END");
    EXPECT_EQ(pty.Modes().c_lflag & ECHO, 0u) << "raw mode is on";
    kill(child, signal);
    const auto status = WaitFor(child);
    ASSERT_TRUE(status) << strsignal(signal);
    EXPECT_TRUE(WIFSIGNALED(*status) && WTERMSIG(*status) == signal)
        << strsignal(signal) << ": status " << *status;
    EXPECT_EQ(ModesText(pty.Modes()), ModesText(before)) << strsignal(signal);
    const std::string after = pty.ReadUntil(kShowCursor + "\033[7;12H");
    EXPECT_TRUE(Contains(after, kAutoWrapOn)) << strsignal(signal) << ": " << Readable(after);
  }
}

// Real faults, made by the processor and not sent: the handler puts the terminal back and
// returns, and the faulting instruction, run again under the default action, ends the
// program by its fault. The page is the program's own, so the sanitizers see no wrong access.
void WriteToAPageWithoutAccess() {
  void* const page = mmap(nullptr, 4096, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (page == MAP_FAILED) _exit(97);
  *static_cast<volatile char*>(page) = 1;
}
void ReadPastTheEndOfAMappedFile() {
  const int fd = memfd_create("empty", 0);  // a file of 0 bytes: its first page lies past its end
  void* const page = fd < 0 ? MAP_FAILED : mmap(nullptr, 4096, PROT_READ, MAP_SHARED, fd, 0);
  if (page == MAP_FAILED) _exit(97);
  [[maybe_unused]] const char byte = *static_cast<volatile const char*>(page);
}

TEST(TerminalSignalTest, ARealFaultPutsTheTerminalBackAndEndsTheProgramByIt) {
  struct Case { const char* what; int signal; void (*fault)(); };
  const Case cases[] = {
      {"a write to a page without access", SIGSEGV, WriteToAPageWithoutAccess},
      {"a read past the end of a mapped file", SIGBUS, ReadPastTheEndOfAMappedFile},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Pty pty;
    const termios before = pty.Modes();
    const pid_t child = Spawn([&pty, &c] {
      auto backend = MakeTerminalBackend(pty.slave, pty.slave);
      backend->Start();
      backend->Show(ReadyScreen());
      c.fault();
      return 0;  // not reached: the fault ends the program
    });
    pty.ReadUntil("END");
    const auto status = WaitFor(child);
    ASSERT_TRUE(status);
    EXPECT_TRUE(WIFSIGNALED(*status) && WTERMSIG(*status) == c.signal) << "status " << *status;
    EXPECT_EQ(ModesText(pty.Modes()), ModesText(before));
    const std::string after = pty.ReadUntil(kShowCursor + "\033[7;12H");
    EXPECT_TRUE(Contains(after, kAutoWrapOn)) << Readable(after);
  }
}

// The style the terminal reported is given back by a stop and by an ending signal alike.
TEST(TerminalSignalTest, SignalsGiveTheCursorBackInTheStyleTheTerminalReported) {
  Pty pty;
  const pid_t child = SpawnWaitingChild(pty, [] { setenv("TERM", "xterm", 1); });
  EXPECT_TRUE(Contains(pty.ReadUntil("END"), std::string(kAskCursorStyle)));
  const std::string answer = "\033P1$r4 q\033\\";
  const long long before = BytesRead(child);
  pty.Type(answer);
  const auto give_up = Clock::now() + kPatience;
  while (BytesRead(child) < before + static_cast<long long>(answer.size()) && Clock::now() < give_up) usleep(1000);
  ASSERT_TRUE(FallsAsleep(child)) << "the child read the answer and waits again";

  kill(child, SIGTSTP);
  const auto stopped = WaitFor(child, WUNTRACED);
  ASSERT_TRUE(stopped && WIFSTOPPED(*stopped));
  pty.ReadUntil(Restoring("\033[4 q", 25, 1));
  kill(child, SIGCONT);
  pty.ReadUntil("END");
  ASSERT_TRUE(FallsAsleep(child));

  kill(child, SIGTERM);
  const auto status = WaitFor(child);
  ASSERT_TRUE(status);
  EXPECT_TRUE(WIFSIGNALED(*status) && WTERMSIG(*status) == SIGTERM) << "status " << *status;
  pty.ReadUntil(Restoring("\033[4 q", 7, 12));
}

// A signal that whoever started the program ignores (nohup's SIGHUP, a background job's
// SIGINT) stays ignored; the others still end the program.
TEST(TerminalSignalTest, SignalsIgnoredByTheStarterStayIgnored) {
  Pty pty;
  const pid_t child = SpawnWaitingChild(pty, [] {
    signal(SIGHUP, SIG_IGN);
    signal(SIGINT, SIG_IGN);
    signal(SIGRTMIN + 1, SIG_IGN);
  });
  pty.ReadUntil("END");
  for (const int ignored : {SIGHUP, SIGINT, SIGRTMIN + 1}) kill(child, ignored);
  usleep(100000);
  int status = 0;
  EXPECT_EQ(waitpid(child, &status, WNOHANG), 0) << "an ignored signal ended the program";
  kill(child, SIGTERM);
  const auto ended = WaitFor(child);
  ASSERT_TRUE(ended);
  EXPECT_TRUE(WIFSIGNALED(*ended) && WTERMSIG(*ended) == SIGTERM) << "status " << *ended;
}

// A resize that comes after the first picture and before the first wait is not lost: the
// wait returns it at once instead of sleeping.
TEST(TerminalSignalTest, AResizeBeforeTheFirstWaitIsTakenByIt) {
  Pty pty;
  const pid_t child = Spawn([&pty] {
    auto backend = MakeTerminalBackend(pty.slave, pty.slave);
    backend->Start();
    backend->Show(ReadyScreen());
    raise(SIGWINCH);
    const InputEvent event = backend->WaitEvent();
    backend->Finish();
    return event.kind == InputKind::kResize ? 0 : 1;
  });
  const auto status = WaitFor(child);
  ASSERT_TRUE(status);
  EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << "status " << *status;
}

void OwnHandler(int) {}
void OwnInfoHandler(int, siginfo_t*, void*) {}

// Finish gives every signal back the action it had before Start: the default, ignoring, or
// another handler with its flags and mask.
TEST(TerminalSignalTest, FinishPutsBackEachSignalsActionAsItWas) {
  enum Kind { kDefault, kIgnored, kHandler, kInfoHandler };
  struct Case {
    int signal;
    Kind kind;
  };
  const Case cases[] = {{SIGUSR1, kHandler},     {SIGUSR2, kDefault},     {SIGPIPE, kIgnored},
                        {SIGTERM, kDefault},     {SIGWINCH, kHandler},    {SIGRTMIN + 2, kInfoHandler},
                        {SIGRTMAX, kDefault},    {SIGCONT, kInfoHandler}, {SIGHUP, kIgnored}};
  Pty pty;
  const pid_t child = Spawn([&pty, &cases] {
    for (const Case& c : cases) {
      struct sigaction action {};
      sigemptyset(&action.sa_mask);
      if (c.kind == kDefault) action.sa_handler = SIG_DFL;
      if (c.kind == kIgnored) action.sa_handler = SIG_IGN;
      if (c.kind == kHandler) {
        action.sa_handler = OwnHandler;
        action.sa_flags = SA_RESTART;
        sigaddset(&action.sa_mask, SIGQUIT);
      }
      if (c.kind == kInfoHandler) {
        action.sa_sigaction = OwnInfoHandler;
        action.sa_flags = SA_SIGINFO;
      }
      if (sigaction(c.signal, &action, nullptr) != 0) return 2;
    }
    auto backend = MakeTerminalBackend(pty.slave, pty.slave);
    backend->Start();
    backend->Show(ReadyScreen());
    backend->Finish();
    int k = 0;
    for (const Case& c : cases) {
      struct sigaction now {};
      sigaction(c.signal, nullptr, &now);
      const bool info = (now.sa_flags & SA_SIGINFO) != 0;
      bool same = false;
      if (c.kind == kDefault) same = !info && now.sa_handler == SIG_DFL;
      if (c.kind == kIgnored) same = !info && now.sa_handler == SIG_IGN;
      if (c.kind == kHandler) {
        same = !info && now.sa_handler == OwnHandler && (now.sa_flags & SA_RESTART) != 0 &&
               sigismember(&now.sa_mask, SIGQUIT) == 1;
      }
      if (c.kind == kInfoHandler) same = info && now.sa_sigaction == OwnInfoHandler;
      if (!same) return 10 + k;  // which case came back changed
      ++k;
    }
    return 0;
  });
  const auto status = WaitFor(child);
  ASSERT_TRUE(status);
  ASSERT_TRUE(WIFEXITED(*status)) << "status " << *status;
  EXPECT_EQ(WEXITSTATUS(*status), 0) << "10 + the index of the case whose action was not put back";
}

// Fills the terminal's output until it takes no more, as a terminal that stopped reading long
// ago leaves it, through a description of its own, so that the backend's stays blocking.
void FillOutput(const Pty& pty) {
  const int fd = open(pty.slaveName.c_str(), O_WRONLY | O_NOCTTY | O_NONBLOCK);
  ASSERT_GE(fd, 0);
  const std::string block(4096, 'x');
  while (write(fd, block.data(), block.size()) > 0) {
  }
  close(fd);
}

// A terminal that stops reading (a stalled link, a paused emulator) blocks every write; an
// ending signal still ends the program at once, with the modes put back, also when the
// terminal was full before the first picture, whose write the signals do not wait for.
TEST(TerminalSignalTest, EndingSignalsEndTheProgramWhileTheTerminalReadsNothing) {
  for (const bool fullBefore : {false, true})
  for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
    SCOPED_TRACE(fullBefore ? "full before the first picture" : "full after some pictures");
    Pty pty;
    const termios before = pty.Modes();
    if (fullBefore) FillOutput(pty);
    int busy[2];
    ASSERT_EQ(pipe(busy), 0);
    const pid_t child = Spawn([&pty, &busy] {
      auto backend = MakeTerminalBackend(pty.slave, pty.slave);
      backend->Start();
      Screen screen = BlankScreen();
      if (write(busy[1], "s", 1) != 1) return 2;
      for (int picture = 0;; ++picture) {  // each picture changes every cell
        for (int row = 1; row <= kScreenRows; ++row) {
          for (int column = 1; column <= kScreenColumns; ++column) {
            screen.At(row, column) = Cell{static_cast<std::uint8_t>(176 + picture % 3), 7, 1};
          }
        }
        backend->Show(screen);
      }
    });
    close(busy[1]);
    char started;
    ASSERT_EQ(read(busy[0], &started, 1), 1);
    close(busy[0]);
    // Nobody reads the master side: the child soon blocks in its write.
    const auto blocked = Clock::now();
    while (MillisecondsSince(blocked) < 300) usleep(10000);
    const auto start = Clock::now();
    kill(child, signal);
    const auto status = WaitFor(child);
    ASSERT_TRUE(status) << strsignal(signal);
    EXPECT_LT(MillisecondsSince(start), 1000) << strsignal(signal);
    if (signal == SIGHUP) {
      EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 129) << "status " << *status;
    } else {
      EXPECT_TRUE(WIFSIGNALED(*status) && WTERMSIG(*status) == signal) << strsignal(signal) << ": status " << *status;
    }
    EXPECT_EQ(ModesText(pty.Modes()), ModesText(before)) << strsignal(signal);
  }
}

// A signal that comes between the start of the screen and the first picture is handled once
// the picture is out: the picture is seen, then the terminal is put back and the program ends
// by the signal. Finish gives the signal mask back as it was, drawn or not.
TEST(TerminalSignalTest, ASignalBeforeTheFirstPictureIsHandledOnceThePictureIsOut) {
  Pty pty;
  const termios before = pty.Modes();
  const pid_t child = Spawn([&pty] {
    auto backend = MakeTerminalBackend(pty.slave, pty.slave);
    backend->Start();
    sigset_t held;
    sigprocmask(SIG_BLOCK, nullptr, &held);
    if (sigismember(&held, SIGTERM) != 1 || sigismember(&held, SIGINT) != 1) return 4;
    raise(SIGTERM);
    backend->Show(ReadyScreen());
    return 5;  // not reached: the signal ends the program with the picture out
  });
  const std::string seen = pty.ReadUntil(kShowCursor + "\033[7;12H");
  EXPECT_LT(seen.find("END"), seen.rfind(kShowCursor)) << Readable(seen);
  const auto status = WaitFor(child);
  ASSERT_TRUE(status);
  EXPECT_TRUE(WIFSIGNALED(*status) && WTERMSIG(*status) == SIGTERM) << "status " << *status;
  EXPECT_EQ(ModesText(pty.Modes()), ModesText(before));

  const pid_t quiet = Spawn([&pty] {
    sigset_t mine, now;
    sigemptyset(&mine);
    sigaddset(&mine, SIGUSR2);
    sigprocmask(SIG_SETMASK, &mine, nullptr);
    for (const bool drawn : {false, true}) {
      auto backend = MakeTerminalBackend(pty.slave, pty.slave);
      backend->Start();
      if (drawn) backend->Show(ReadyScreen());
      backend->Finish();
      sigprocmask(SIG_BLOCK, nullptr, &now);
      for (int signal = 1; signal < SIGRTMAX; ++signal) {
        if (sigismember(&now, signal) != sigismember(&mine, signal)) return drawn ? 7 : 6;
      }
    }
    return 0;
  });
  const auto ended = WaitFor(quiet);
  ASSERT_TRUE(ended);
  EXPECT_TRUE(WIFEXITED(*ended) && WEXITSTATUS(*ended) == 0) << "status " << *ended << " (6, 7: the mask was not given back)";
}

// A hang-up ends the program from its handler in every state, asleep in the wait for a key too.
TEST(TerminalSignalTest, HangUpWhileWaitingEndsAtOnceWith129) {
  Pty pty;
  const termios before = pty.Modes();
  const pid_t child = Spawn([&pty] {
    auto backend = MakeTerminalBackend(pty.slave, pty.slave);
    backend->Start();
    backend->Show(ReadyScreen());
    try {
      for (;;) WaitText(*backend);
    } catch (const TerminalGone&) {
      backend->Finish();
      return 42;
    }
  });
  pty.ReadUntil("END");
  ASSERT_TRUE(FallsAsleep(child)) << "the child never went to sleep in WaitKey";
  kill(child, SIGHUP);
  const auto status = WaitFor(child);
  ASSERT_TRUE(status);
  EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 129) << "status " << *status;
  EXPECT_EQ(ModesText(pty.Modes()), ModesText(before));
}

TEST(TerminalSignalTest, HangUpWhileBusyEndsAtOnceWith129) {
  Pty pty;
  const termios before = pty.Modes();
  const pid_t child = Spawn([&pty] {
    auto backend = MakeTerminalBackend(pty.slave, pty.slave);
    backend->Start();
    backend->Show(ReadyScreen());
    backend->Pause(10000);
    return 0;
  });
  pty.ReadUntil("END");
  const auto start = Clock::now();
  kill(child, SIGHUP);
  const auto status = WaitFor(child);
  ASSERT_TRUE(status);
  EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 129) << "status " << *status;
  EXPECT_LT(MillisecondsSince(start), 5000);
  EXPECT_EQ(ModesText(pty.Modes()), ModesText(before));
}

TEST(TerminalSignalTest, StopGivesTheTerminalBackAndContinueTakesItAgain) {
  Pty pty;
  const termios before = pty.Modes();
  const pid_t child = SpawnWaitingChild(pty);
  pty.ReadUntil("END");
  kill(child, SIGTSTP);
  const auto stopped = WaitFor(child, WUNTRACED);
  ASSERT_TRUE(stopped && WIFSTOPPED(*stopped));
  EXPECT_EQ(WSTOPSIG(*stopped), SIGTSTP) << "stopped by the signal itself, not by SIGSTOP";
  EXPECT_EQ(ModesText(pty.Modes()), ModesText(before)) << "the shell has its modes while stopped";
  // Below the picture with a line end, for the shell's message (the modes, back first, make it CR CR LF).
  pty.ReadUntil(kShowCursor + "\033[25;1H\r\r\n");

  kill(child, SIGCONT);
  const std::string repaint = pty.ReadUntil("END");
  EXPECT_TRUE(Contains(repaint, kClear)) << Readable(repaint);
  EXPECT_TRUE(Contains(repaint, "READY")) << Readable(repaint);
  EXPECT_TRUE(Contains(repaint, kAutoWrapOff)) << Readable(repaint);
  EXPECT_EQ(pty.Modes().c_lflag & (ECHO | ICANON), 0u) << "raw mode again";

  pty.Type("q");
  const auto status = WaitFor(child);
  ASSERT_TRUE(status);
  EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << "status " << *status;
  EXPECT_EQ(ModesText(pty.Modes()), ModesText(before));
}

// Makes the pty the child's controlling terminal, as a terminal emulator does for its shell.
void BecomeControlledBy(const Pty& pty) {
  setsid();
  ioctl(pty.slave, TIOCSCTTY, 0);
}

TEST(TerminalControllingTest, OpensTheControllingTerminalWhenFirstNeededCloseOnExec) {
  Pty pty;
  const pid_t child = Spawn([&pty] {
    BecomeControlledBy(pty);
    auto openFds = [] {
      std::set<int> fds;
      for (int fd = 0; fd < 1024; ++fd) {
        if (fcntl(fd, F_GETFD) != -1) fds.insert(fd);
      }
      return fds;
    };
    const std::set<int> before = openFds();
    auto backend = MakeTerminalBackend();
    if (openFds() != before) return 1;  // nothing opened yet
    backend->Start();
    bool terminal = false;
    for (int fd : openFds()) {
      if (before.count(fd)) continue;
      if (!(fcntl(fd, F_GETFD) & FD_CLOEXEC)) return 2;
      terminal = terminal || isatty(fd);
    }
    if (!terminal) return 3;
    backend->Show(ReadyScreen());
    backend->Finish();
    return 0;
  });
  const std::string drawn = pty.ReadUntil("END");
  EXPECT_TRUE(Contains(drawn, kAutoWrapOff)) << Readable(drawn);
  const auto status = WaitFor(child);
  ASSERT_TRUE(status);
  EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << "status " << *status;
}

TEST(TerminalControllingTest, NoTerminalThrowsTerminalUnavailable) {
  const pid_t child = Spawn([] {
    setsid();  // no controlling terminal at all
    auto backend = MakeTerminalBackend();
    try {
      backend->Start();
    } catch (const TerminalUnavailable& unavailable) {
      backend->Finish();
      const bool oneLine = !unavailable.message.empty() && unavailable.message.find('\n') == std::string::npos;
      return oneLine ? 0 : 2;
    }
    return 1;
  });
  const auto status = WaitFor(child);
  ASSERT_TRUE(status);
  EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << "status " << *status;
}

TEST(TerminalControllingTest, SmallWindowShowsTheNoticeDiscardsKeysAndRepaintsOnceLarger) {
  Pty pty(20, 60);
  int handled[2];
  ASSERT_EQ(pipe(handled), 0);
  const pid_t child = Spawn([&pty, &handled] {
    BecomeControlledBy(pty);
    auto backend = MakeTerminalBackend();
    AttachBackend(backend.get());
    SetScreenSize(80, 25);
    MoveCursor(1, 1);
    WriteText("READY");
    MoveCursor(25, 1);
    WriteText("END");
    for (;;) {
      const std::string key = KeyTextOf(WaitKey());
      if (key == "q") break;
      MoveCursor(2, 1);
      WriteText(key);
      FlushConsole();
      if (write(handled[1], key.data(), 1) != 1) return 2;
    }
    backend->Finish();
    return 0;
  });
  close(handled[1]);
  pty.ReadUntil(kAsk80x25);
  const std::string notice = pty.ReadUntil(kNotice);
  EXPECT_FALSE(Contains(notice, "READY")) << Readable(notice);
  pty.Type("k");  // behind the notice: nobody can see what it would do
  pollfd ready{handled[0], POLLIN, 0};
  EXPECT_EQ(poll(&ready, 1, 300), 0) << "a key was taken while the notice stood";

  pty.Resize(25, 80);  // the kernel sends SIGWINCH to the child
  const std::string repaint = pty.ReadUntil("END");
  EXPECT_TRUE(Contains(repaint, kClear)) << Readable(repaint);
  EXPECT_TRUE(Contains(repaint, "READY")) << Readable(repaint);
  pty.Type("m");
  char done = 0;
  ASSERT_EQ(poll(&ready, 1, 5000), 1) << "the key was not delivered once the picture stood";
  ASSERT_EQ(read(handled[0], &done, 1), 1);
  EXPECT_EQ(done, 'm') << "the first key taken is the one typed after the repaint";
  close(handled[0]);
  EXPECT_TRUE(Contains(pty.ReadUntil("m"), "m"));
  pty.Type("q");
  const auto status = WaitFor(child);
  ASSERT_TRUE(status);
  EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << "status " << *status;
}

}  // namespace
}  // namespace nuva
