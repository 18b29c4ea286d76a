#include "platform/key_decoder.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "support/memory_backend.h"

namespace nuva {
namespace {

// The decoder as these tests read it: each key as its key text, one character or 0 and the
// scan code, so that cases are written as the keys' texts.
class TextDecoder {
 public:
  void Feed(std::string_view bytes, std::int64_t nowMs) { decoder_.Feed(bytes, nowMs); }
  std::optional<std::string> Next(std::int64_t nowMs) {
    const std::optional<InputEvent> key = decoder_.Next(nowMs);
    if (!key) return std::nullopt;
    return KeyTextOf(*key);
  }
  std::optional<std::int64_t> Deadline() const { return decoder_.Deadline(); }
  bool ReadingReport() const { return decoder_.ReadingReport(); }
  std::size_t Undecided() const { return decoder_.Undecided(); }

 private:
  KeyDecoder decoder_;
};

// Key texts as the program receives them.
std::string Ext(int scan) { return std::string{'\0', static_cast<char>(scan)}; }
const std::string kUp = Ext(kScanUp), kDown = Ext(kScanDown), kRight = Ext(kScanRight), kLeft = Ext(kScanLeft);
const std::string kHome = Ext(kScanHome), kEnd = Ext(kScanEnd), kInsert = Ext(kScanInsert), kDelete = Ext(kScanDelete);
const std::string kPageUp = Ext(kScanPageUp), kPageDown = Ext(kScanPageDown), kShiftTab = Ext(kScanShiftTab);
const std::string kF1 = Ext(kScanF1), kF2 = Ext(kScanF2), kF3 = Ext(kScanF3), kF4 = Ext(kScanF4), kF5 = Ext(kScanF5);
const std::string kF6 = Ext(kScanF6), kF7 = Ext(kScanF7), kF8 = Ext(kScanF8), kF9 = Ext(kScanF9), kF10 = Ext(kScanF10);
const std::string kF11 = Ext(kScanF11), kF12 = Ext(kScanF12);
const std::string kEsc = "\033", kEnter = "\r", kTab = "\t";

using Keys = std::vector<std::string>;

// Bytes made readable for failure messages: "\e[A" shows as "ESC [ A".
std::string Readable(const std::string& bytes) {
  std::string out;
  for (unsigned char c : bytes) {
    if (!out.empty()) out += ' ';
    if (c == 0x1b) out += "ESC";
    else if (c > 0x20 && c < 0x7f) out += static_cast<char>(c);
    else {
      char hex[8];
      std::snprintf(hex, sizeof hex, "%02x", c);
      out += hex;
    }
  }
  return "[" + out + "]";
}
std::string Readable(const std::vector<std::string>& keys) {
  std::string out;
  for (const std::string& key : keys) out += Readable(key);
  return out.empty() ? "(no keys)" : out;
}

// Everything one feed at time 0 comes to, the Esc wait run out at the end.
std::vector<std::string> DecodeAll(const std::string& bytes) {
  TextDecoder decoder;
  decoder.Feed(bytes, 0);
  std::vector<std::string> keys;
  while (auto key = decoder.Next(0)) keys.push_back(*key);
  while (auto key = decoder.Next(1000)) keys.push_back(*key);
  return keys;
}

// The keys of `pieces` fed one by one, `gapMs` apart, the reader asking at each feed and once
// more just before the next one, then long after the last.
std::vector<std::string> KeysOfFeeds(const std::vector<std::string>& pieces, std::int64_t gapMs) {
  TextDecoder decoder;
  std::vector<std::string> keys;
  std::int64_t now = 0;
  for (const std::string& piece : pieces) {
    decoder.Feed(piece, now);
    while (auto key = decoder.Next(now)) keys.push_back(*key);
    while (auto key = decoder.Next(now + gapMs - 1)) keys.push_back(*key);
    now += gapMs;
  }
  while (auto key = decoder.Next(now + 1000)) keys.push_back(*key);
  return keys;
}

struct Case {
  std::string bytes;
  std::vector<std::string> keys;
};

void ExpectCases(const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    EXPECT_EQ(Readable(DecodeAll(c.bytes)), Readable(c.keys)) << "input " << Readable(c.bytes);
  }
}

// --- One table per terminal family -------------------------------------------------------

const std::vector<Case> kXtermNormalMode = {
    {"\033[A", {kUp}},      {"\033[B", {kDown}},      {"\033[C", {kRight}},    {"\033[D", {kLeft}},
    {"\033[H", {kHome}},    {"\033[F", {kEnd}},       {"\033[2~", {kInsert}},  {"\033[3~", {kDelete}},
    {"\033[5~", {kPageUp}}, {"\033[6~", {kPageDown}}, {"\033OP", {kF1}},       {"\033OQ", {kF2}},
    {"\033OR", {kF3}},      {"\033OS", {kF4}},        {"\033[15~", {kF5}},     {"\033[17~", {kF6}},
    {"\033[18~", {kF7}},    {"\033[19~", {kF8}},      {"\033[20~", {kF9}},     {"\033[21~", {kF10}},
    {"\033[23~", {kF11}},   {"\033[24~", {kF12}},     {"\033[Z", {kShiftTab}},
};

const std::vector<Case> kXtermApplicationMode = {
    {"\033OA", {kUp}},   {"\033OB", {kDown}}, {"\033OC", {kRight}}, {"\033OD", {kLeft}},
    {"\033OH", {kHome}}, {"\033OF", {kEnd}},
    // the keypad in application mode
    {"\033Op", {"0"}}, {"\033Oq", {"1"}}, {"\033Or", {"2"}}, {"\033Os", {"3"}}, {"\033Ot", {"4"}},
    {"\033Ou", {"5"}}, {"\033Ov", {"6"}}, {"\033Ow", {"7"}}, {"\033Ox", {"8"}}, {"\033Oy", {"9"}},
    {"\033On", {"."}}, {"\033OM", {kEnter}}, {"\033Oj", {"*"}}, {"\033Ok", {"+"}},
    {"\033Om", {"-"}}, {"\033Oo", {"/"}},
};

const std::vector<Case> kLinuxConsole = {
    {"\033[[A", {kF1}},      {"\033[[B", {kF2}},    {"\033[[C", {kF3}},     {"\033[[D", {kF4}},
    {"\033[[E", {kF5}},      {"\033[17~", {kF6}},   {"\033[21~", {kF10}},   {"\033[23~", {kF11}},
    {"\033[24~", {kF12}},    {"\033[1~", {kHome}},  {"\033[4~", {kEnd}},    {"\033[2~", {kInsert}},
    {"\033[3~", {kDelete}},  {"\033[5~", {kPageUp}}, {"\033[6~", {kPageDown}}, {"\033[A", {kUp}},
    {"\033[D", {kLeft}},     {"\033OA", {kUp}},     {"\033OC", {kRight}},   {"\177", {"\b"}},
};

const std::vector<Case> kVt220 = {
    {"\033[1~", {kHome}},  {"\033[4~", {kEnd}},   {"\033[2~", {kInsert}},  {"\033[3~", {kDelete}},
    {"\033[5~", {kPageUp}}, {"\033[6~", {kPageDown}}, {"\033OP", {kF1}},   {"\033OS", {kF4}},
    {"\033[17~", {kF6}},   {"\033[21~", {kF10}},  {"\033[23~", {kF11}},    {"\033[24~", {kF12}},
    {"\033[B", {kDown}},   {"\033OB", {kDown}},
};

const std::vector<Case> kRxvt = {
    {"\033[7~", {kHome}},  {"\033[8~", {kEnd}},   {"\033[11~", {kF1}},    {"\033[12~", {kF2}},
    {"\033[13~", {kF3}},   {"\033[14~", {kF4}},   {"\033[15~", {kF5}},    {"\033[A", {kUp}},
    {"\033OA", {kUp}},     {"\033[Z", {kShiftTab}},
    // rxvt's modified keys: Shift+arrows, Ctrl+arrows, Shift/Ctrl/both on the editing keys
    {"\033[a", {kUp}},     {"\033[d", {kLeft}},   {"\033Oc", {kRight}},   {"\033Ob", {kDown}},
    {"\033[2$", {kInsert}}, {"\033[3^", {kDelete}}, {"\033[7@", {kHome}},
};

const std::vector<Case> kTmuxAndScreen = {
    {"\033[1~", {kHome}},  {"\033[4~", {kEnd}},   {"\033OP", {kF1}},      {"\033[15~", {kF5}},
    {"\033[A", {kUp}},     {"\033OA", {kUp}},     {"\033[Z", {kShiftTab}}, {"\033[5~", {kPageUp}},
    {"\033[1;5C", {kRight}}, {"\033[1;2D", {kLeft}},
};

TEST(KeyDecoderTest, XtermNormalCursorMode) { ExpectCases(kXtermNormalMode); }
TEST(KeyDecoderTest, XtermApplicationCursorAndKeypadMode) { ExpectCases(kXtermApplicationMode); }
TEST(KeyDecoderTest, LinuxConsole) { ExpectCases(kLinuxConsole); }
TEST(KeyDecoderTest, Vt220) { ExpectCases(kVt220); }
TEST(KeyDecoderTest, Rxvt) { ExpectCases(kRxvt); }
TEST(KeyDecoderTest, TmuxAndScreen) { ExpectCases(kTmuxAndScreen); }

TEST(KeyDecoderTest, PlainBytesAreTheirOwnCodes) {
  ExpectCases({
      {"\t", {kTab}},
      {"\r", {kEnter}},
      {"\n", {kEnter}},              // a lone LF is Enter too
      {"\r\n", {kEnter}},            // a terminal in newline mode sends CR LF for one Enter
      {"\n\n", {kEnter, kEnter}},
      {"\r\r", {kEnter, kEnter}},
      {"\017", {"\017"}},            // Ctrl+O
      {"\177", {"\b"}},
      {"\b", {"\b"}},
      {std::string(1, '\0'), {Ext(kScanCtrlAt)}},  // Ctrl+@ is 0 and scan code 3, as on the PC
      {"a Z~", {"a", " ", "Z", "~"}},
      {"\034\037", {"\034", "\037"}},
  });
  for (int code = 1; code <= 26; ++code) {
    if (code == '\b' || code == '\n') continue;
    const std::string byte(1, static_cast<char>(code));
    EXPECT_EQ(Readable(DecodeAll(byte)), Readable(std::vector<std::string>{byte})) << "code " << code;
  }
  for (int code = 0x20; code < 0x7f; ++code) {
    const std::string byte(1, static_cast<char>(code));
    EXPECT_EQ(Readable(DecodeAll(byte)), Readable(std::vector<std::string>{byte})) << "code " << code;
  }
}

TEST(KeyDecoderTest, ModifiersAreDroppedFromTheKey) {
  ExpectCases({
      {"\033[1;5C", {kRight}},   {"\033[1;2A", {kUp}},      {"\033[1;3D", {kLeft}},
      {"\033[1;6B", {kDown}},    {"\033[1;5H", {kHome}},    {"\033[1;2F", {kEnd}},
      {"\033[3;5~", {kDelete}},  {"\033[15;2~", {kF5}},     {"\033[24;8~", {kF12}},
      {"\033[1;2P", {kF1}},      {"\033[1;5S", {kF4}},      {"\033O5A", {kUp}},  // old xterm
      {"\033O2P", {kF1}},        {"\033[1;2Z", {kShiftTab}},
  });
}

// Unknown sequences, complete or cut short, vanish whole and never show up as Esc.
TEST(KeyDecoderTest, UnknownSequencesAreDiscardedWhole) {
  ExpectCases({
      {"\033[201~x", {"x"}},            // a paste's end marker with no start
      {"\033[99~x", {"x"}},
      {"\033[~x", {"x"}},
      {"\033[E\033OEx", {"x"}},         // the keypad's middle key
      {"\033[?1;2cx", {"x"}},           // a device attributes report
      {"\033[<0;10Mx", {"x"}},          // a mouse report of two numbers
      {"\033[<0;10;20;4Mx", {"x"}},     // and of four
      {"\033[>1;2;3~x", {"x"}},
      {"\033[12;40Rx", {"x"}},          // a cursor position report
      {"\033[2 qx", {"x"}},             // an intermediate byte
      {"\033[[Fx", {"x"}},              // no such Linux console key
      {"\033Ozx", {"x"}},
      {"\033[1;5\rx", {kEnter, "x"}},   // broken off by a control byte, which is a key of its own
      {"\033[1\033[A", {kUp}},          // broken off by the next sequence
      {"\033O\033OP", {kF1}},
      {"\033[[\tx", {kTab, "x"}},
      {"\033[" + std::string(40, '1') + "~x", {"x"}},  // too long a number
      {"\033[" + std::string(40, '1') + "Ax", {"x"}},  // too long, whatever its final byte
      {"\033O" + std::string(40, '5') + "Ax", {"x"}},
      {"\033[1", {}},                   // cut short at the end
      {"\033[", {}},
      {"\033O", {}},
      {"\033[[", {}},
      {"\033O5", {}},
  });
}

TEST(KeyDecoderTest, OverlongSequenceIsDroppedUpToItsFinalByte) {
  TextDecoder decoder;
  decoder.Feed("\033[" + std::string(100, '5'), 0);
  decoder.Feed(std::string(100, ';'), 1);
  decoder.Feed("~ab", 2);
  std::vector<std::string> keys;
  while (auto key = decoder.Next(2)) keys.push_back(*key);
  EXPECT_EQ(Readable(keys), Readable(std::vector<std::string>{"a", "b"}));
}

TEST(KeyDecoderTest, SequenceCutShortThenMoreKeysGivesNoEsc) {
  const std::vector<std::string> starts = {"\033[", "\033O", "\033[1;5", "\033[[", "\033[15"};
  for (const std::string& start : starts) {
    TextDecoder decoder;
    decoder.Feed(start, 0);
    EXPECT_EQ(decoder.Next(24), std::nullopt) << Readable(start);
    EXPECT_EQ(decoder.Next(25), std::nullopt) << Readable(start) << ": never an Esc";
    EXPECT_EQ(decoder.Deadline(), std::nullopt) << Readable(start);
    decoder.Feed("ab", 40);
    std::vector<std::string> keys;
    while (auto key = decoder.Next(40)) keys.push_back(*key);
    EXPECT_EQ(Readable(keys), Readable(std::vector<std::string>{"a", "b"})) << Readable(start);
  }
  // Bytes read after the wait was seen to run out do not finish the sequence: they are keys
  // of their own.
  TextDecoder decoder;
  decoder.Feed("\033[1;5", 0);
  EXPECT_EQ(decoder.Next(25), std::nullopt);
  decoder.Feed("C", 30);
  EXPECT_EQ(decoder.Next(30), "C");
}

// Where a sequence is too long is told at the same byte, whether it came whole or in pieces.
TEST(KeyDecoderTest, OverlongSequenceSplitAnywhereIsDroppedAlike) {
  for (const std::string start : {"\033[", "\033O"}) {
    const std::string bytes = start + std::string(40, '5') + "Ax";
    for (std::size_t split = 1; split < bytes.size(); ++split) {
      EXPECT_EQ(Readable(KeysOfFeeds({bytes.substr(0, split), bytes.substr(split)}, 10)), Readable(Keys{"x"}))
          << Readable(bytes.substr(0, split)) << " then " << Readable(bytes.substr(split));
    }
  }
}

// CR LF is one Enter when a read ends between the two; an LF after the wait is a key again.
TEST(KeyDecoderTest, CrLfSplitBetweenReadsIsOneEnter) {
  EXPECT_EQ(Readable(KeysOfFeeds({"\r", "\n"}, 10)), Readable(Keys{kEnter}));
  EXPECT_EQ(Readable(KeysOfFeeds({"a\r", "\nb"}, 10)), Readable(Keys{"a", kEnter, "b"}));
  EXPECT_EQ(Readable(KeysOfFeeds({"\r", "\r", "\n"}, 10)), Readable(Keys{kEnter, kEnter}));
  TextDecoder decoder;  // the reader is woken once the wait is over, and then an LF is Enter
  decoder.Feed("\r", 0);
  EXPECT_EQ(decoder.Next(0), kEnter);
  EXPECT_EQ(decoder.Deadline(), 25);
  EXPECT_EQ(decoder.Next(25), std::nullopt);
  EXPECT_EQ(decoder.Deadline(), std::nullopt);
  decoder.Feed("\n", 3000);
  EXPECT_EQ(decoder.Next(3000), kEnter);
}

TEST(KeyDecoderTest, LoneEscWaitsTwentyFiveMilliseconds) {
  TextDecoder decoder;
  EXPECT_EQ(decoder.Deadline(), std::nullopt);
  decoder.Feed("\033", 100);
  EXPECT_EQ(decoder.Deadline(), 125);
  EXPECT_EQ(decoder.Next(100), std::nullopt);
  EXPECT_EQ(decoder.Next(124), std::nullopt);
  EXPECT_EQ(decoder.Next(125), kEsc);
  EXPECT_EQ(decoder.Next(125), std::nullopt);
  EXPECT_EQ(decoder.Deadline(), std::nullopt);
}

TEST(KeyDecoderTest, ByteAfterEscDecidesByTime) {
  {
    TextDecoder decoder;  // within the wait: Alt+X
    decoder.Feed("\033", 0);
    decoder.Feed("x", 24);
    EXPECT_EQ(decoder.Next(24), Ext(45));
    EXPECT_EQ(decoder.Next(100), std::nullopt);
  }
  {
    TextDecoder decoder;  // nothing held when the wait ran out: Esc, then x
    decoder.Feed("\033", 0);
    EXPECT_EQ(decoder.Next(25), kEsc);
    decoder.Feed("x", 25);
    EXPECT_EQ(decoder.Next(25), "x");
  }
  {
    TextDecoder decoder;  // a sequence split within the wait is one key
    decoder.Feed("\033", 0);
    decoder.Feed("[A", 20);
    EXPECT_EQ(decoder.Next(20), kUp);
    EXPECT_EQ(decoder.Next(100), std::nullopt);
  }
}

TEST(KeyDecoderTest, TwoEscsAreTwoEscKeys) {
  ExpectCases({
      {"\033\033", {kEsc, kEsc}},
      {"\033\033\033", {kEsc, kEsc, kEsc}},
      {"\033\033[A", {kEsc, kUp}},
      {"\033\033x", {kEsc, Ext(45)}},
  });
  TextDecoder decoder;
  decoder.Feed("\033\033", 0);
  EXPECT_EQ(decoder.Next(0), kEsc) << "the first Esc is decided by the second";
  EXPECT_EQ(decoder.Next(24), std::nullopt);
  EXPECT_EQ(decoder.Next(25), kEsc);
}

TEST(KeyDecoderTest, AltWithAKeyIsItsAltScanCodeNeverEsc) {
  struct AltKey {
    char key;
    int scan;
  };
  const AltKey altKeys[] = {
      {'q', 16}, {'w', 17}, {'e', 18}, {'r', 19}, {'t', 20}, {'y', 21}, {'u', 22}, {'i', 23},
      {'o', 24}, {'p', 25}, {'a', 30}, {'s', 31}, {'d', 32}, {'f', 33}, {'g', 34}, {'h', 35},
      {'j', 36}, {'k', 37}, {'l', 38}, {'z', 44}, {'x', 45}, {'c', 46}, {'v', 47}, {'b', 48},
      {'n', 49}, {'m', 50}, {'1', 120}, {'2', 121}, {'3', 122}, {'4', 123}, {'5', 124},
      {'6', 125}, {'7', 126}, {'8', 127}, {'9', 128}, {'0', 129}, {'-', 130}, {'=', 131},
  };
  for (const AltKey& alt : altKeys) {
    const std::vector<std::string> expected = {Ext(alt.scan)};
    EXPECT_EQ(Readable(DecodeAll(std::string("\033") + alt.key)), Readable(expected)) << "Alt+" << alt.key;
    // ESC O begins a sequence, ESC P a DCS string and ESC X an SOS string
    if (alt.key >= 'a' && alt.key <= 'z' && alt.key != 'o' && alt.key != 'p' && alt.key != 'x') {
      const char upper = static_cast<char>(alt.key - 'a' + 'A');
      EXPECT_EQ(Readable(DecodeAll(std::string("\033") + upper)), Readable(expected)) << "Alt+" << upper;
    }
  }
  ExpectCases({
      {"\033\t", {kShiftTab}},
      {"\033!x", {"x"}},            // no PC code: dropped
      {"\033\rx", {"x"}},
      {"\033\177x", {"x"}},
      {"\033\303\251x", {"x"}},     // Alt+é
  });
}

TEST(KeyDecoderTest, Utf8CharactersBecomeTheirCodePage437Byte) {
  ExpectCases({
      {"\303\251", {"\202"}},                   // é
      {"\303\274", {"\201"}},                   // ü
      {"\302\243", {"\234"}},                   // £
      {"\316\261", {"\340"}},                   // α
      {"\342\226\222", {"\261"}},               // ▒
      {"\302\240", {"\377"}},                   // no-break space
      {"\342\202\254x", {"x"}},                 // € has no byte: dropped
      {"\342\230\272x", {"x"}},                 // ☺ is a glyph of the control range, not a key
      {"\360\237\230\200x", {"x"}},             // an emoji
      {"\377x", {"x"}},                         // not UTF-8
      {"\251x", {"x"}},                         // a stray continuation byte
      {"\303x", {"x"}},                         // a character broken off
      {"\300\257x", {"x"}},                     // overlong forms
      {"\340\200\257x", {"x"}},
      {"\355\240\200x", {"x"}},                 // a surrogate
      {"\303", {}},                             // cut short at the end
  });
  TextDecoder decoder;  // a character split over two feeds is one key
  decoder.Feed("\342\226", 0);
  decoder.Feed("\222", 5);
  EXPECT_EQ(decoder.Next(5), "\261");
}

TEST(KeyDecoderTest, SeveralKeysInOneFeedComeOutInOrder) {
  for (const auto* table : {&kXtermNormalMode, &kXtermApplicationMode, &kLinuxConsole, &kVt220,
                            &kRxvt, &kTmuxAndScreen}) {
    std::string bytes;
    std::vector<std::string> keys;
    for (const Case& c : *table) {
      bytes += c.bytes;
      keys.insert(keys.end(), c.keys.begin(), c.keys.end());
    }
    EXPECT_EQ(Readable(DecodeAll(bytes)), Readable(keys)) << "input " << Readable(bytes);
  }
  ExpectCases({{"a\033[A\tb\033OP\r\033\033[Zc", {"a", kUp, kTab, "b", kF1, kEnter, kEsc, kShiftTab, "c"}}});
}

TEST(KeyDecoderTest, EverySequenceSplitOverTwoFeedsIsOneKey) {
  for (const auto* table : {&kXtermNormalMode, &kXtermApplicationMode, &kLinuxConsole, &kVt220,
                            &kRxvt, &kTmuxAndScreen}) {
    for (const Case& c : *table) {
      for (std::size_t split = 1; split < c.bytes.size(); ++split) {
        TextDecoder decoder;
        decoder.Feed(c.bytes.substr(0, split), 0);
        std::vector<std::string> keys;
        while (auto key = decoder.Next(10)) keys.push_back(*key);
        decoder.Feed(c.bytes.substr(split), 10);
        while (auto key = decoder.Next(10)) keys.push_back(*key);
        while (auto key = decoder.Next(1000)) keys.push_back(*key);
        EXPECT_EQ(Readable(keys), Readable(c.keys))
            << Readable(c.bytes.substr(0, split)) << " then " << Readable(c.bytes.substr(split));
      }
    }
  }
}

// --- What a terminal sends that is not a key ---------------------------------------------

struct Report {
  const char* what;
  std::string bytes;
  std::vector<std::string> gives = {};  // a mouse report's event: nothing else comes of a report
};

const std::vector<Report> kReports = {
    {"X10 mouse press", "\033[M !!", {"<mouse left down 1,1>"}},
    {"X10 mouse, bytes of 128 and more: a motion", "\033[M\x80\xff\xc3"},
    {"X10 mouse, payload like keys: Ctrl and Alt with a release", "\033[M;1q", {"<mouse none up 81,17>"}},
    {"X10 mouse, payload like an arrow", "\033[M\033[B"},
    {"X10 mouse, payload of Escs", "\033[M\033\033\033"},
    {"X10 mouse, payload of control bytes", std::string("\033[M\0\r\t", 6)},
    {"X10 mouse, payload like a string", "\033[M\033]P"},
    {"SGR mouse press", "\033[<0;10;20M", {"<mouse left down 20,10>"}},
    {"SGR mouse release", "\033[<0;10;20m", {"<mouse left up 20,10>"}},
    {"SGR mouse wheel far right", "\033[<65;300;100M", {"<mouse wheel-down down 100,300>"}},
    {"SGR mouse motion with the left button", "\033[<32;10;20M"},
    {"SGR mouse, the wheel turned sideways", "\033[<66;10;20M"},
    {"SGR mouse, an eighth button", "\033[<128;10;20M"},
    {"urxvt mouse", "\033[32;10;20M", {"<mouse left down 20,10>"}},
    {"urxvt mouse far right, released", "\033[35;250;60M", {"<mouse none up 60,250>"}},
    {"OSC colour answer ended by ST", "\033]11;rgb:0000/0000/0000\033\\"},
    {"OSC colour answer ended by BEL", "\033]10;rgb:ffff/ffff/ffff\a"},
    {"OSC palette answer", "\033]4;1;rgb:aaaa/0000/0000\033\\"},
    {"OSC with UTF-8 text", "\033]2;caf\303\251\a"},
    {"OSC clipboard answer", "\033]52;c;aGVsbG8=\a"},
    {"OSC cancelled by CAN", "\033]0;a\030"},
    {"DCS cancelled by SUB", "\033P1$r\032"},
    {"OSC empty", "\033]\a"},
    {"DCS DECRQSS answer", "\033P1$r0;1m\033\\"},
    {"DCS XTGETTCAP answer", "\033P1+r544e=787465726d\033\\"},
    {"DCS XTVERSION answer", "\033P>|XTerm(390)\033\\"},
    {"DCS tertiary device attributes", "\033P!|7E565445\033\\"},
    {"DCS ended by BEL", "\033P0$r\a"},
    {"SOS", "\033Xsome text;1\033\\"},
    {"PM", "\033^private\033\\"},
    {"APC kitty graphics answer", "\033_Gi=31;OK\033\\"},
    {"APC ended by BEL", "\033_x\a"},
    {"cursor position report", "\033[12;40R"},
    {"cursor position report at row 1, column 1", "\033[1;1R"},
    {"cursor position report at row 1, column 80", "\033[1;80R"},
    {"cursor position report at row 25, column 1", "\033[25;1R"},
    {"primary device attributes", "\033[?62;22c"},
    {"primary device attributes of a VT100", "\033[?1;2c"},
    {"secondary device attributes", "\033[>41;390;0c"},
    {"DECRQM answer for a private mode", "\033[?2004;2$y"},
    {"DECRQM answer for an ANSI mode", "\033[4;2$y"},
    {"focus in", "\033[I"},
    {"focus out", "\033[O"},
    {"device status", "\033[0n"},
    {"colour scheme report", "\033[?997;1n"},
    {"window size report", "\033[8;25;80t"},
    {"keyboard flags report", "\033[?0u"},
    {"bracketed paste", "\033[200~hello \033[A world\r\033[201~"},
    {"empty paste", "\033[200~\033[201~"},
    {"paste with a broken end marker", "\033[200~a\033[20x\033\033[201~"},
    {"paste of keys and reports", "\033[200~\033OP\033]11;?\a\033[M abc\033[201~"},
};

// A report between two keys comes to exactly those two keys (and a mouse report's event
// between them): fed whole, split in two at every byte boundary, and one byte per feed with
// the longest gaps that still continue it.
TEST(KeyDecoderTest, ReportsAreDiscardedWholeHoweverSplit) {
  for (const Report& report : kReports) {
    SCOPED_TRACE(std::string(report.what) + " " + Readable(report.bytes));
    std::vector<std::string> around = {"a"};
    around.insert(around.end(), report.gives.begin(), report.gives.end());
    around.push_back(kDown);
    EXPECT_EQ(Readable(DecodeAll(report.bytes)), Readable(report.gives));
    const std::string bytes = "a" + report.bytes + "\033[B";
    EXPECT_EQ(Readable(DecodeAll(bytes)), Readable(around));
    for (std::size_t split = 1; split < bytes.size(); ++split) {
      EXPECT_EQ(Readable(KeysOfFeeds({bytes.substr(0, split), bytes.substr(split)}, 10)), Readable(around))
          << Readable(bytes.substr(0, split)) << " then " << Readable(bytes.substr(split));
    }
    std::vector<std::string> single;
    for (char c : bytes) single.emplace_back(1, c);
    EXPECT_EQ(Readable(KeysOfFeeds(single, kEscWaitMilliseconds)), Readable(around)) << "one byte per feed";
  }
}

TEST(KeyDecoderTest, ReportsInARowAreAllDiscarded) {
  std::string bytes = "a";
  std::vector<std::string> expected = {"a"};
  for (const Report& report : kReports) {
    bytes += report.bytes;
    expected.insert(expected.end(), report.gives.begin(), report.gives.end());
  }
  bytes += "\033[B";
  expected.push_back(kDown);
  EXPECT_EQ(Readable(DecodeAll(bytes)), Readable(expected));
}

// Keys whose bytes look like reports stay keys; the choices where they cannot be told apart.
TEST(KeyDecoderTest, KeysThatLookLikeReports) {
  ExpectCases({
      {"\033OR", {kF3}},
      {"\033[R", {kF3}},
      {"\033[1;2R", {kF3}},          // xterm's Shift+F3, though a cursor report at row 1 looks alike
      {"\033[1;5R", {kF3}},
      {"\033[1;16R", {kF3}},
      {"\033[1;17Rx", {"x"}},        // no modifier is 17: a cursor report
      {"\033[1;02Rx", {"x"}},
      {"\033[2;2Rx", {"x"}},
      {"\033[1;2Q", {kF2}},
      {"\033OM", {kEnter}},          // the keypad's Enter, not a mouse report
      {"\033OI", {kTab}},
      {"\033[2$y", {kInsert, "y"}},  // rxvt's Shift+Insert, then y
      {"\033[3$\033[A", {kDelete, kUp}},
      {"\033]", {}},                 // Alt+] has no PC code anyway
  });
  // ESC P and ESC X begin strings, so Alt+Shift+P and Alt+Shift+X are lost, and so are the
  // keys typed after them, up to the end of the string they begin.
  for (const std::string alt : {"\033P", "\033X"}) {
    TextDecoder decoder;
    decoder.Feed(alt, 0);
    EXPECT_EQ(decoder.Next(25), std::nullopt) << Readable(alt);
    decoder.Feed("p", 200);
    EXPECT_EQ(decoder.Next(200), std::nullopt) << Readable(alt);
    decoder.Feed("\033\\q", 300);
    EXPECT_EQ(decoder.Next(300), "q") << Readable(alt);
  }
}

// Once the bytes that only a report begins with have come, the report is read to its end
// however far apart its parts arrive: it comes to what it comes to whole (a mouse event, or
// nothing), none of it is ever a key, and nothing waits on a clock.
TEST(KeyDecoderTest, AReportBegunIsReadToItsEndHoweverLateItsPartsCome) {
  struct Split {
    std::string what;
    std::vector<std::string> parts;  // fed a second apart
  };
  const Split cases[] = {
      {"SGR mouse report", {"\033[<", "0;3", "0;8M"}},
      {"SGR mouse report split after its prefix", {"\033[<0;3", "0;8M"}},
      {"SGR mouse release", {"\033[<0;30;8", "m"}},
      {"X10 mouse report", {"\033[M", " ", "!!"}},
      {"X10 mouse report with a payload like keys", {"\033[M;", "1q"}},
      {"primary device attributes", {"\033[?", "64;1;2", "c"}},
      {"secondary device attributes", {"\033[>41;37", "9;0c"}},
      {"a mode's report", {"\033[?2004;", "2$y"}},
      {"OSC string", {"\033]", "11;rgb:00", "00/0000/0000", "\033\\"}},
      {"OSC ended by BEL", {"\033]0;title", "\a"}},
      {"DCS string", {"\033P1$r", "0m\033\\"}},
      {"APC string", {"\033_G", "i=1;OK", "\033\\"}},
      {"PM string", {"\033^", "x\a"}},
      {"SOS string", {"\033X", "y\a"}},
      {"bracketed paste", {"\033[200~", "1;KM", "\033[201~"}},
      {"bracketed paste with its end marker split", {"\033[200~a", "\033[20", "1~"}},
      {"bracketed paste with an Esc inside", {"\033[200~\033", "\033[A", "\033[201~"}},
  };
  for (const Split& c : cases) {
    SCOPED_TRACE(c.what);
    TextDecoder decoder;
    decoder.Feed("a", 0);
    std::vector<std::string> keys;
    std::int64_t now = 0;
    for (const std::string& part : c.parts) {
      decoder.Feed(part, now);
      while (auto key = decoder.Next(now)) keys.push_back(*key);
      EXPECT_EQ(decoder.Deadline(), std::nullopt) << "nothing to wait for after " << Readable(part);
      EXPECT_EQ(decoder.ReadingReport(), &part != &c.parts.back()) << "after " << Readable(part);
      now += 1000;
      while (auto key = decoder.Next(now)) keys.push_back(*key);
    }
    decoder.Feed("b", now + 1);  // the report has ended: what follows is keys
    while (auto key = decoder.Next(now + 2000)) keys.push_back(*key);
    std::string whole = "a";
    for (const std::string& part : c.parts) whole += part;
    const std::vector<std::string> wholeKeys = DecodeAll(whole + "b");
    EXPECT_EQ(Readable(keys), Readable(wholeKeys));
    EXPECT_EQ(wholeKeys.size(), c.what.find("mouse") != std::string::npos ? 3u : 2u) << Readable(wholeKeys);
  }
}

// What a key may begin with, too, is decided by time as before: a sequence or character cut
// short is dropped after the wait, and what follows is keys again.
TEST(KeyDecoderTest, WhatMayBeAKeyIsDroppedAfterTheWait) {
  const std::vector<std::string> starts = {"\033[",    "\033[1;5", "\033O",    "\033[20",
                                           "\033[200", "\033[32;10;20", "\033[1;55555555555555555555555555555555"};
  for (const std::string& start : starts) {
    SCOPED_TRACE(Readable(start));
    TextDecoder decoder;
    decoder.Feed(start, 0);
    EXPECT_FALSE(decoder.ReadingReport());
    EXPECT_EQ(decoder.Next(24), std::nullopt);
    EXPECT_EQ(decoder.Deadline(), 25);
    decoder.Feed("1", 20);  // within the wait: still the same sequence
    EXPECT_EQ(decoder.Next(44), std::nullopt);
    EXPECT_EQ(decoder.Deadline(), 45);
    EXPECT_EQ(decoder.Next(45), std::nullopt);
    EXPECT_EQ(decoder.Deadline(), std::nullopt);
    decoder.Feed("ab", 60);
    std::vector<std::string> keys;
    while (auto key = decoder.Next(60)) keys.push_back(*key);
    EXPECT_EQ(Readable(keys), Readable(std::vector<std::string>{"a", "b"}));
  }
}

// A string ends where a terminal ends it: at BEL or ST, at any other Esc, which begins the
// next key, and at CAN or SUB, which go with it and do nothing else.
TEST(KeyDecoderTest, StringsEndWhereTerminalsEndThem) {
  for (const std::string introducer : {"]", "P", "X", "^", "_"}) {
    SCOPED_TRACE("ESC " + introducer);
    const std::string start = "\033" + introducer;
    ExpectCases({
        {start + "1;x\ab", {"b"}},
        {start + "1;x\033\\b", {"b"}},
        {start + "1;x\030b", {"b"}},               // CAN
        {start + "1;x\032b", {"b"}},               // SUB
        {start + "\030\030b", {"\030", "b"}},      // the first CAN ends it; the second is a key
        {start + "1;x\033[Bb", {kDown, "b"}},      // an Esc ends it and begins Down
        {start + "1;x\033OPb", {kF1, "b"}},
        {start + "1;x\033\033", {kEsc, kEsc}},     // the Esc key, however many
        {start + "1;x\033", {kEsc}},
        {start + "\033]2;y\ab", {"b"}},            // and begins another string
        {start + "0;a\033b\033\033\\", {Ext(kScanAltZ + 4), kEsc}},  // Alt+B, Esc, and ST alone
        {start + "\t\r\x7f\303\251x\ab", {"b"}},   // keys inside are part of it
    });
  }
}

// After an Alt key that begins a string, the keyboard is not lost: the first Esc ends the
// string and, alone, is the Esc key after the usual wait, however late it comes.
TEST(KeyDecoderTest, ALoneEscAfterAStringBegunIsTheEscKey) {
  for (const std::string start : {"\033]", "\033P", "\033_", "\033^", "\033X", "\033]0;title\tx"}) {
    SCOPED_TRACE(Readable(start));
    TextDecoder decoder;
    decoder.Feed(start, 0);
    EXPECT_TRUE(decoder.ReadingReport());
    EXPECT_EQ(decoder.Next(5000), std::nullopt);
    EXPECT_EQ(decoder.Deadline(), std::nullopt) << "the string is waited for without a clock";
    decoder.Feed("\t\r", 6000);  // typed into the string
    EXPECT_EQ(decoder.Next(9000), std::nullopt);
    decoder.Feed("\033", 10000);
    EXPECT_FALSE(decoder.ReadingReport());
    EXPECT_EQ(decoder.Deadline(), 10000 + kEscWaitMilliseconds);
    EXPECT_EQ(decoder.Next(10000 + kEscWaitMilliseconds - 1), std::nullopt);
    EXPECT_EQ(decoder.Next(10000 + kEscWaitMilliseconds), kEsc);
    decoder.Feed("\t", 10100);
    EXPECT_EQ(decoder.Next(10100), kTab) << "keys again";
  }
}

// A string or a paste however long is dropped to its real end as it comes: nothing of it is
// a key, nothing of it is kept, and the keys after its end are keys.
TEST(KeyDecoderTest, LongStringsAndPastesAreDroppedToTheirEnd) {
  struct Long {
    const char* what;
    std::string start, body, end;
  };
  const Long cases[] = {
      {"OSC 52 of 5000 bytes ending in PP", "\033]52;c;", std::string(4990, 'x') + "PP", "\a"},
      {"DCS of 5000 bytes", "\033P", std::string(4998, 'M') + "PP", "\033\\"},
      {"APC of 3 MiB", "\033_", std::string(3 << 20, 'P'), "\a"},
      {"paste of 1 MiB and keys", "\033[200~", std::string(1 << 20, 'z') + "\t\033[C\t\t\r", "\033[201~"},
      {"paste of 3 MiB", "\033[200~", std::string(3 << 20, 'K') + "\033PP", "\033[201~"},
  };
  for (const Long& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string bytes = "a" + c.start + c.body + c.end + "b";
    TextDecoder decoder;
    std::vector<std::string> keys;
    for (std::size_t at = 0; at < bytes.size(); at += 4096) {
      const auto now = static_cast<std::int64_t>(at / 4096) * 100;  // a slow line: 100 ms a read
      decoder.Feed(bytes.substr(at, 4096), now);
      EXPECT_LE(decoder.Undecided(), 8u);
      while (auto key = decoder.Next(now + 99)) keys.push_back(*key);
    }
    while (auto key = decoder.Next(1 << 30)) keys.push_back(*key);
    EXPECT_EQ(Readable(keys), Readable(Keys{"a", "b"}));
  }
}

// A mouse report that runs on past the longest a sequence may be is passed over up to its
// final byte however late that comes: its tail is no key either.
TEST(KeyDecoderTest, OverlongMouseReportIsDroppedToItsEndHoweverLate) {
  TextDecoder decoder;
  decoder.Feed("\033[<0;1;" + std::string(40, '7'), 0);
  EXPECT_TRUE(decoder.ReadingReport());
  EXPECT_EQ(decoder.Deadline(), std::nullopt);
  EXPECT_EQ(decoder.Next(1000), std::nullopt);
  decoder.Feed("77;8M", 2000);
  decoder.Feed("b", 2001);
  std::vector<std::string> keys;
  while (auto key = decoder.Next(3000)) keys.push_back(*key);
  EXPECT_EQ(Readable(keys), Readable(Keys{"b"}));
}

// The keys waiting to be read are bounded: what comes while kKeyQueueLength wait is dropped,
// and once the reader has taken them, keys come again.
TEST(KeyDecoderTest, TheKeysWaitingAreBounded) {
  TextDecoder decoder;
  decoder.Feed(std::string(kKeyQueueLength - 1, 'x') + "\tyz", 0);
  std::vector<std::string> keys;
  for (int read = 1; read <= 1000; ++read) decoder.Feed(std::string(4096, 'w'), read);  // a flood
  while (auto key = decoder.Next(1000)) keys.push_back(*key);
  ASSERT_EQ(keys.size(), kKeyQueueLength);
  EXPECT_EQ(keys[kKeyQueueLength - 2], "x");
  EXPECT_EQ(keys.back(), kTab) << "the keys that came first are kept";
  decoder.Feed("\033[B", 1001);
  EXPECT_EQ(decoder.Next(1001), kDown) << "keys come again once the queue has room";
}

TEST(KeyDecoderTest, LongPasteIsDroppedWithoutBeingKept) {
  TextDecoder decoder;
  decoder.Feed("a\033[200~", 0);
  const std::string chunk(4096, 'z');
  for (int i = 0; i < 255; ++i) {  // nearly a megabyte of pasted text
    decoder.Feed(chunk, 1 + i);
    EXPECT_EQ(decoder.Undecided(), 0u);
  }
  decoder.Feed("\033[201~b", 300);
  std::vector<std::string> keys;
  while (auto key = decoder.Next(300)) keys.push_back(*key);
  EXPECT_EQ(Readable(keys), Readable(std::vector<std::string>{"a", "b"}));
}

// A reader that fell behind reads late what had long arrived: bytes fed later continue what
// came before them whatever their times, and only Next decides by time. The reader feeds all
// the terminal holds before each Next, so an Esc is Esc only when nothing followed in the wait.
TEST(KeyDecoderTest, BytesReadLateContinueWhatCameBefore) {
  struct Late {
    std::string first, later;
    std::vector<std::string> keys;
    bool report = false;  // the first bytes begin a report: no wait runs out on it
  };
  const Late cases[] = {
      {"\033", "[B", {kDown}},
      {"\033[", "B", {kDown}},
      {"\033[1;5", "C", {kRight}},
      {"\033", "x", {Ext(45)}},
      {"\033", "\033", {kEsc, kEsc}},
      {"\342\226", "\222", {"\261"}},
      {"\033]11;", "rgb:0/0/0\ax", {"x"}, true},
      {"\033[M", " !!x", {"<mouse left down 1,1>", "x"}, true},
  };
  for (const Late& c : cases) {
    for (const std::int64_t late : {40, 1000}) {
      TextDecoder decoder;
      decoder.Feed(c.first, 100);
      EXPECT_EQ(decoder.Deadline(), c.report ? std::nullopt : std::optional<std::int64_t>(125));
      decoder.Feed(c.later, 100 + late);
      std::vector<std::string> keys;
      while (auto key = decoder.Next(100 + late)) keys.push_back(*key);
      while (auto key = decoder.Next(100 + late + 1000)) keys.push_back(*key);
      EXPECT_EQ(Readable(keys), Readable(c.keys))
          << Readable(c.first) << " then, " << late << " ms later, " << Readable(c.later);
    }
  }
}

// A key text, or a mouse event on a cell of the screen's numbering (both from 1).
bool IsKeyText(const std::string& key) {
  if (key.size() == 1) return key[0] != '\0';
  int row = 0, column = 0;
  if (std::sscanf(key.c_str(), "<mouse %*s %*s %d,%d>", &row, &column) == 2) return row >= 1 && column >= 1;
  return key.size() == 2 && key[0] == '\0' && key[1] != '\0';
}

// Random bytes, biased towards the bytes of sequences, at random times: the decoder never
// hangs, never crashes, delivers only valid key texts and is left with nothing undecided.
TEST(KeyDecoderTest, RandomInputGivesOnlyValidKeysAndMouseEvents) {
  std::mt19937 random(20240611);
  const std::string likely = "\033\033\033[[O;;0123456789~ABCDHFPZpMa$^@\r\n\t\303\251\342\200\377";
  std::uniform_int_distribution<int> length(0, 12), pick(0, 3), anyByte(0, 255), gap(0, 40);
  std::uniform_int_distribution<std::size_t> likelyByte(0, likely.size() - 1);
  long keys = 0;
  for (int round = 0; round < 200000; ++round) {
    TextDecoder decoder;
    std::int64_t now = 0;
    for (int feed = 0; feed < 3; ++feed) {
      std::string bytes;
      for (int n = length(random); n > 0; --n) {
        bytes += pick(random) == 0 ? static_cast<char>(anyByte(random)) : likely[likelyByte(random)];
      }
      decoder.Feed(bytes, now);
      now += gap(random);
      while (auto key = decoder.Next(now)) {
        ASSERT_TRUE(IsKeyText(*key)) << Readable(*key) << " from " << Readable(bytes);
        ++keys;
      }
    }
    while (auto key = decoder.Next(now + kEscWaitMilliseconds)) {
      ASSERT_TRUE(IsKeyText(*key)) << Readable(*key);
      ++keys;
    }
    ASSERT_EQ(decoder.Deadline(), std::nullopt) << "round " << round;
  }
  EXPECT_GT(keys, 0);
}

}  // namespace
}  // namespace nuva
