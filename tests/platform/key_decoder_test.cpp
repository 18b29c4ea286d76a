#include "platform/key_decoder.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

namespace nuva {
namespace {

// Key texts as the program receives them.
std::string Ext(int scan) { return std::string{'\0', static_cast<char>(scan)}; }
const std::string kUp = Ext(72), kDown = Ext(80), kRight = Ext(77), kLeft = Ext(75);
const std::string kHome = Ext(71), kEnd = Ext(79), kInsert = Ext(82), kDelete = Ext(83);
const std::string kPageUp = Ext(73), kPageDown = Ext(81), kShiftTab = Ext(15);
const std::string kF1 = Ext(59), kF2 = Ext(60), kF3 = Ext(61), kF4 = Ext(62), kF5 = Ext(63);
const std::string kF6 = Ext(64), kF7 = Ext(65), kF8 = Ext(66), kF9 = Ext(67), kF10 = Ext(68);
const std::string kF11 = Ext(133), kF12 = Ext(134);
const std::string kEsc = "\033", kEnter = "\r", kTab = "\t";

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
  KeyDecoder decoder;
  decoder.Feed(bytes, 0);
  std::vector<std::string> keys;
  while (auto key = decoder.Next(0)) keys.push_back(*key);
  while (auto key = decoder.Next(1000)) keys.push_back(*key);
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
      {std::string(1, '\0'), {Ext(3)}},  // Ctrl+@ is 0 and scan code 3, as on the PC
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
      {"\033[200~x", {"x"}},            // bracketed paste markers
      {"\033[201~x", {"x"}},
      {"\033[99~x", {"x"}},
      {"\033[~x", {"x"}},
      {"\033[E\033OEx", {"x"}},         // the keypad's middle key
      {"\033[?1;2cx", {"x"}},           // a device attributes report
      {"\033[<0;10;20Mx", {"x"}},       // a mouse report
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
      {"\033[1", {}},                   // cut short at the end
      {"\033[", {}},
      {"\033O", {}},
      {"\033[[", {}},
      {"\033O5", {}},
  });
}

TEST(KeyDecoderTest, OverlongSequenceIsDroppedUpToItsFinalByte) {
  KeyDecoder decoder;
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
    KeyDecoder decoder;
    decoder.Feed(start, 0);
    EXPECT_EQ(decoder.Next(24), std::nullopt) << Readable(start);
    EXPECT_EQ(decoder.Next(25), std::nullopt) << Readable(start) << ": never an Esc";
    EXPECT_EQ(decoder.Deadline(), std::nullopt) << Readable(start);
    decoder.Feed("ab", 40);
    std::vector<std::string> keys;
    while (auto key = decoder.Next(40)) keys.push_back(*key);
    EXPECT_EQ(Readable(keys), Readable(std::vector<std::string>{"a", "b"})) << Readable(start);
  }
  // Bytes that come after the wait do not finish the sequence: they are keys of their own.
  KeyDecoder decoder;
  decoder.Feed("\033[1;5", 0);
  decoder.Feed("C", 30);
  EXPECT_EQ(decoder.Next(30), "C");
}

TEST(KeyDecoderTest, LoneEscWaitsTwentyFiveMilliseconds) {
  KeyDecoder decoder;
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
    KeyDecoder decoder;  // within the wait: Alt+X
    decoder.Feed("\033", 0);
    decoder.Feed("x", 24);
    EXPECT_EQ(decoder.Next(24), Ext(45));
    EXPECT_EQ(decoder.Next(100), std::nullopt);
  }
  {
    KeyDecoder decoder;  // after the wait, even when nobody asked in between: Esc, then x
    decoder.Feed("\033", 0);
    decoder.Feed("x", 25);
    EXPECT_EQ(decoder.Next(25), kEsc);
    EXPECT_EQ(decoder.Next(25), "x");
  }
  {
    KeyDecoder decoder;  // a sequence split within the wait is one key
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
  KeyDecoder decoder;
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
    if (alt.key >= 'a' && alt.key <= 'z' && alt.key != 'o') {  // ESC O begins a sequence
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
  KeyDecoder decoder;  // a character split over two feeds is one key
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
        KeyDecoder decoder;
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

bool IsKeyText(const std::string& key) {
  if (key.size() == 1) return key[0] != '\0';
  return key.size() == 2 && key[0] == '\0' && key[1] != '\0';
}

// Random bytes, biased towards the bytes of sequences, at random times: the decoder never
// hangs, never crashes, delivers only valid key texts and is left with nothing undecided.
TEST(KeyDecoderTest, RandomInputGivesOnlyValidKeyTexts) {
  std::mt19937 random(20240611);
  const std::string likely = "\033\033\033[[O;;0123456789~ABCDHFPZpMa$^@\r\n\t\303\251\342\200\377";
  std::uniform_int_distribution<int> length(0, 12), pick(0, 3), anyByte(0, 255), gap(0, 40);
  std::uniform_int_distribution<std::size_t> likelyByte(0, likely.size() - 1);
  long keys = 0;
  for (int round = 0; round < 200000; ++round) {
    KeyDecoder decoder;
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
