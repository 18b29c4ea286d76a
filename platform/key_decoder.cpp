#include "platform/key_decoder.h"

#include <algorithm>
#include <cstddef>
#include <iterator>

#include "core/cp437.h"
#include "core/pc_keys.h"

namespace nuva {
namespace {

constexpr char kEsc = '\x1b';
constexpr char kTab = '\t';
constexpr char kEnter = '\r';
constexpr char kLineFeed = '\n';
constexpr char kBackspace = '\b';
constexpr char kDelete = '\x7f';
constexpr char kBell = '\a';
constexpr char kCancel = '\x18';      // CAN and SUB cancel a string a terminal is reading
constexpr char kSubstitute = '\x1a';

// Bracketed paste: the terminal puts pasted text between these markers.
constexpr std::string_view kPasteStartParameters = "200";
constexpr std::string_view kPasteEnd = "\x1b[201~";

// ESC and these begin the strings a terminal sends as answers: OSC, DCS, SOS, PM and APC.
constexpr std::string_view kStringIntroducers = "]PX^_";

// An X10 mouse report: CSI M and three bytes of any value (button, column, row), each 32 up.
constexpr std::size_t kX10MouseLength = 6;
constexpr int kX10Offset = 32;

// The beginnings of the sequences that only a report has (SGR and X10 mouse, and the answers
// with a private marker, such as the device attributes): no key begins so, so once they have
// come, the rest is waited for however long it takes. Strings and pastes are skipped instead.
constexpr std::string_view kReportStarts[] = {"\x1b[<", "\x1b[M", "\x1b[?", "\x1b[>"};

// A sequence whose parameters run longer than this comes from no keyboard; it is dropped up
// to its final byte. Told at the same byte whether it came in one read or many.
constexpr std::size_t kLongestSequence = 32;

// A key as the tables give it: a character code, or 0 and a scan code.
using Key = InputEvent;
constexpr Key Char(char code) { return PlainKey(code); }
constexpr Key Scan(PcScan scan) { return ExtendedKey(scan); }

// === Sequence tables ===
// The key of a sequence, found by its final byte.
struct FinalKey {
  char final;
  Key key;
};

// CSI <parameters> <final>: xterm family, VT220, rxvt, tmux, screen. The parameters carry
// modifiers (CSI 1;5C is Ctrl+Right), which the PC keys do not have: they do not count.
constexpr FinalKey kCsiKeys[] = {
    {'A', Scan(kScanUp)},   {'B', Scan(kScanDown)}, {'C', Scan(kScanRight)}, {'D', Scan(kScanLeft)},
    {'H', Scan(kScanHome)}, {'F', Scan(kScanEnd)},  {'Z', Scan(kScanShiftTab)},
    // xterm's F1 to F4 with modifiers: CSI 1;2P
    {'P', Scan(kScanF1)},   {'Q', Scan(kScanF2)},   {'R', Scan(kScanF3)},    {'S', Scan(kScanF4)},
    // rxvt's Shift+arrows
    {'a', Scan(kScanUp)},   {'b', Scan(kScanDown)}, {'c', Scan(kScanRight)}, {'d', Scan(kScanLeft)},
};

// SS3 <final>: cursor keys in application mode, F1 to F4, and the keypad in application mode,
// whose keys stand for what their caps say.
constexpr FinalKey kSs3Keys[] = {
    {'A', Scan(kScanUp)},   {'B', Scan(kScanDown)}, {'C', Scan(kScanRight)}, {'D', Scan(kScanLeft)},
    {'H', Scan(kScanHome)}, {'F', Scan(kScanEnd)},
    {'P', Scan(kScanF1)},   {'Q', Scan(kScanF2)},   {'R', Scan(kScanF3)},    {'S', Scan(kScanF4)},
    {'M', Char(kEnter)},    {'I', Char(kTab)},
    {'p', Char('0')}, {'q', Char('1')}, {'r', Char('2')}, {'s', Char('3')}, {'t', Char('4')},
    {'u', Char('5')}, {'v', Char('6')}, {'w', Char('7')}, {'x', Char('8')}, {'y', Char('9')},
    {'n', Char('.')}, {'j', Char('*')}, {'k', Char('+')}, {'l', Char(',')}, {'m', Char('-')},
    {'o', Char('/')}, {'X', Char('=')},
    // rxvt's Ctrl+arrows
    {'a', Scan(kScanUp)},   {'b', Scan(kScanDown)}, {'c', Scan(kScanRight)}, {'d', Scan(kScanLeft)},
};

// The Linux console's F1 to F5: CSI [ A to CSI [ E.
constexpr FinalKey kLinuxConsoleKeys[] = {
    {'A', Scan(kScanF1)}, {'B', Scan(kScanF2)}, {'C', Scan(kScanF3)}, {'D', Scan(kScanF4)},
    {'E', Scan(kScanF5)},
};

// CSI <number> ~, and rxvt's modified forms ending in $ (Shift), ^ (Ctrl) and @ (both).
struct NumberKey {
  int number;
  PcScan scan;
};
constexpr NumberKey kNumberKeys[] = {
    {1, kScanHome},   {2, kScanInsert}, {3, kScanDelete}, {4, kScanEnd},  {5, kScanPageUp},
    {6, kScanPageDown}, {7, kScanHome}, {8, kScanEnd},
    {11, kScanF1},  {12, kScanF2},  {13, kScanF3},  {14, kScanF4},  {15, kScanF5},
    {17, kScanF6},  {18, kScanF7},  {19, kScanF8},  {20, kScanF9},  {21, kScanF10},
    {23, kScanF11}, {24, kScanF12},
};
constexpr std::string_view kNumberFinals = "~$^@";

// Alt with a letter gives the scan code of the letter's key, counted along the rows of the
// PC keyboard; Alt with 1 to 9, 0, - and = gives 120 to 131.
struct KeyRow {
  std::string_view keys;
  PcScan firstScan;
};
constexpr KeyRow kAltRows[] = {
    {"qwertyuiop", kScanAltQ}, {"asdfghjkl", kScanAltA}, {"zxcvbnm", kScanAltZ}, {"1234567890-=", kScanAlt1},
};

// === Reading the input ===
// What the input at the head comes to. A string or a paste covers its introducer; what
// follows is skipped up to its end.
struct Unit {
  enum Kind { kKey, kDiscard, kUnfinished, kOverlong, kString, kPaste } kind;
  std::size_t length = 0;  // bytes it covers (all but kUnfinished)
  InputEvent key{};        // kKey
};
Unit KeyUnit(Key key, std::size_t length) { return {Unit::kKey, length, key}; }
Unit Discard(std::size_t length) { return {Unit::kDiscard, length, {}}; }
Unit StringStart(std::size_t length) { return {Unit::kString, length, {}}; }
Unit PasteStart(std::size_t length) { return {Unit::kPaste, length, {}}; }
Unit Unfinished() { return {Unit::kUnfinished, 0, {}}; }
Unit Overlong(std::size_t length) { return {Unit::kOverlong, length, {}}; }

// === Mouse reports ===
// The button code of a report: its low two bits name the button (3: released, which the X10
// and urxvt forms say without naming one), 32 marks a motion, 64 the wheel, 128 the buttons
// beyond the fifth; Shift, Alt and Ctrl (4, 8, 16) do not count, as with keys. Motion, the
// wheel's sideways turns and the other buttons are not heard.
constexpr int kMouseButtonBits = 3;
constexpr int kMouseReleased = 3;
constexpr int kMouseMotion = 32;
constexpr int kMouseWheel = 64;
constexpr int kMouseMoreButtons = 128;

Unit MouseUnit(int code, int column, int row, bool released, std::size_t length) {
  if (code < 0 || column < 1 || row < 1 || (code & (kMouseMotion | kMouseMoreButtons))) return Discard(length);
  const int button = code & kMouseButtonBits;
  if (code & kMouseWheel) {
    if (released || button > 1) return Discard(length);
    return KeyUnit(MouseEvent(button == 0 ? MouseButton::kWheelUp : MouseButton::kWheelDown, true, row, column), length);
  }
  if (button == kMouseReleased) return KeyUnit(MouseEvent(MouseButton::kNone, false, row, column), length);
  constexpr MouseButton kButtons[] = {MouseButton::kLeft, MouseButton::kMiddle, MouseButton::kRight};
  return KeyUnit(MouseEvent(kButtons[button], !released, row, column), length);
}

// Three numbers apart by ';' (b;x;y), each at most four digits; false for anything else.
bool ThreeNumbers(std::string_view text, int (&numbers)[3]) {
  int count = 0;
  std::size_t digits = 0;
  numbers[0] = 0;
  for (char c : text) {
    if (c == ';') {
      if (digits == 0 || ++count == 3) return false;
      numbers[count] = 0;
      digits = 0;
    } else if (c >= '0' && c <= '9' && digits < 4) {
      numbers[count] = numbers[count] * 10 + (c - '0');
      ++digits;
    } else {
      return false;
    }
  }
  return count == 2 && digits > 0;
}

bool IsFinal(char c) { return c >= 0x40 && c <= 0x7e; }
// Parameter bytes 0x30 to 0x3F and intermediate bytes 0x20 to 0x2F.
bool IsParameterOrIntermediate(char c) { return c >= 0x20 && c <= 0x3f; }
// Digits and separators only: a private marker (< = > ?) or an intermediate byte belongs to
// a report or a mouse event, not to a key.
bool IsPlainParameters(std::string_view parameters) {
  return parameters.find_first_not_of("0123456789;:") == std::string_view::npos;
}

// rxvt ends its Shift forms with '$' after one number (CSI 2 $); after anything else '$' is
// an intermediate byte, as in the DECRQM answer CSI ? 2004 ; 2 $ y.
bool IsRxvtShiftEnd(std::string_view parameters, char c) {
  return c == '$' && !parameters.empty() &&
         parameters.find_first_not_of("0123456789") == std::string_view::npos;
}

// The first parameter, or -1 when it is missing or too long to be a key's number.
int FirstNumber(std::string_view parameters) {
  int number = -1;
  for (char c : parameters) {
    if (c < '0' || c > '9') break;
    number = (number < 0 ? 0 : number * 10) + (c - '0');
    if (number > 999) return -1;
  }
  return number;
}

// xterm's F1 to F4 as CSI: no parameters, or 1 and a modifier from 2 to 16 (CSI 1 ; 2 R is
// Shift+F3). Other parameters make an answer, above all the cursor position report.
bool IsFunctionKeyParameters(std::string_view parameters) {
  if (parameters.empty() || parameters == "1") return true;
  if (!parameters.starts_with("1;")) return false;
  const std::string_view modifier = parameters.substr(2);
  const int number = FirstNumber(modifier);
  return number >= 2 && number <= 16 && modifier.size() == (number >= 10 ? 2u : 1u);
}

template <std::size_t N>
Unit Lookup(const FinalKey (&table)[N], char final, std::size_t length) {
  for (const FinalKey& entry : table) {
    if (entry.final == final) return KeyUnit(entry.key, length);
  }
  return Discard(length);
}

// The end of a sequence's parameters, its final byte at `end`: unfinished, or broken off by a
// byte that cannot stand in a sequence (a control byte, another Esc). A broken-off sequence is
// dropped and that byte is read again as a key of its own.
std::optional<Unit> CheckEnd(std::string_view in, std::size_t end) {
  if (end == in.size()) return Unfinished();
  if (!IsFinal(in[end]) && in[end] != '$') return Discard(end);
  return std::nullopt;
}

// ESC [ ...
Unit DecodeCsi(std::string_view in) {
  if (in.size() < 3) return Unfinished();
  if (in[2] == '[') {
    if (in.size() < 4) return Unfinished();
    if (!IsFinal(in[3])) return Discard(3);
    return Lookup(kLinuxConsoleKeys, in[3], 4);
  }
  if (in[2] == 'M') {  // its payload bytes may be anything, an Esc or a printable key too
    if (in.size() < kX10MouseLength) return Unfinished();
    const auto payload = [&](std::size_t k) { return static_cast<unsigned char>(in[3 + k]) - kX10Offset; };
    return MouseUnit(payload(0), payload(1), payload(2), false, kX10MouseLength);
  }
  std::size_t end = 2;
  while (end < in.size() && IsParameterOrIntermediate(in[end]) && !IsRxvtShiftEnd(in.substr(2, end - 2), in[end])) {
    if (++end > kLongestSequence) return Overlong(end);
  }
  if (auto broken = CheckEnd(in, end)) return *broken;
  const std::string_view parameters = in.substr(2, end - 2);
  const char final = in[end];
  const std::size_t length = end + 1;
  int mouse[3];
  if ((final == 'M' || final == 'm') && parameters.starts_with('<') && ThreeNumbers(parameters.substr(1), mouse)) {
    return MouseUnit(mouse[0], mouse[1], mouse[2], final == 'm', length);  // SGR: m is a release
  }
  if (final == 'M' && ThreeNumbers(parameters, mouse)) {
    return MouseUnit(mouse[0] - kX10Offset, mouse[1], mouse[2], false, length);  // urxvt
  }
  if (!IsPlainParameters(parameters)) return Discard(length);
  if (final == '~' && parameters == kPasteStartParameters) return PasteStart(length);
  if (kNumberFinals.find(final) != std::string_view::npos) {
    const int number = FirstNumber(parameters);
    for (const NumberKey& entry : kNumberKeys) {
      if (entry.number == number) return KeyUnit(Scan(entry.scan), length);
    }
    return Discard(length);
  }
  if (std::string_view("PQRS").find(final) != std::string_view::npos && !IsFunctionKeyParameters(parameters)) {
    return Discard(length);
  }
  return Lookup(kCsiKeys, final, length);
}

// ESC O ...; old xterms put modifiers before the final byte (ESC O 5 A).
Unit DecodeSs3(std::string_view in) {
  std::size_t end = 2;
  while (end < in.size() && in[end] >= 0x30 && in[end] <= 0x3f) {
    if (++end > kLongestSequence) return Overlong(end);
  }
  if (end == in.size()) return Unfinished();
  if (!IsFinal(in[end])) return Discard(end);
  if (!IsPlainParameters(in.substr(2, end - 2))) return Discard(end + 1);
  return Lookup(kSs3Keys, in[end], end + 1);
}

// One UTF-8 character: its code page 437 byte when it has one. The glyphs of the control
// range (a smiley is 1) are not keys: typed, they would arrive as Ctrl+letters.
Unit DecodeUtf8(std::string_view in) {
  const auto lead = static_cast<unsigned char>(in[0]);
  std::size_t length = 0;
  char32_t cp = 0;
  if (lead >= 0xc2 && lead <= 0xdf) { length = 2; cp = lead & 0x1f; }
  else if (lead >= 0xe0 && lead <= 0xef) { length = 3; cp = lead & 0x0f; }
  else if (lead >= 0xf0 && lead <= 0xf4) { length = 4; cp = lead & 0x07; }
  else return Discard(1);
  for (std::size_t i = 1; i < length; ++i) {
    if (i == in.size()) return Unfinished();
    const auto next = static_cast<unsigned char>(in[i]);
    if ((next & 0xc0) != 0x80) return Discard(i);
    cp = (cp << 6) | (next & 0x3f);
  }
  const bool overlong = (length == 3 && cp < 0x800) || (length == 4 && cp < 0x10000);
  if (overlong || (cp >= 0xd800 && cp <= 0xdfff) || cp > 0x10ffff) return Discard(length);
  // The glyphs of the control range are no keys: typed, they would be Ctrl+letters.
  const std::uint8_t byte = Cp437ByteOfGlyph(cp);
  if (byte >= 0x80) return KeyUnit(Char(static_cast<char>(byte)), length);
  return Discard(length);
}

// ESC followed by a key's byte: Alt with that key.
Unit DecodeAlt(std::string_view in) {
  if (static_cast<unsigned char>(in[1]) >= 0x80) {
    const Unit character = DecodeUtf8(in.substr(1));
    if (character.kind == Unit::kUnfinished) return character;
    return Discard(1 + character.length);  // Alt with a letter outside ASCII has no PC code
  }
  char c = in[1];
  if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  for (const KeyRow& row : kAltRows) {
    const std::size_t at = row.keys.find(c);
    if (at != std::string_view::npos) {
      return KeyUnit(Scan(static_cast<PcScan>(row.firstScan + at)), 2);
    }
  }
  return Discard(2);
}

Unit DecodeEscape(std::string_view in) {
  if (in.size() == 1) return Unfinished();  // a lone Esc, or the start of something
  switch (in[1]) {
    case '[': return DecodeCsi(in);
    case 'O': return DecodeSs3(in);
    case kEsc: return KeyUnit(Char(kEsc), 1);  // two Escs are two Esc keys
    case kTab: return KeyUnit(Scan(kScanShiftTab), 2);
    default:
      if (kStringIntroducers.find(in[1]) != std::string_view::npos) return StringStart(2);
      return DecodeAlt(in);
  }
}

// The unit at the head of `in` (not empty).
Unit DecodeUnit(std::string_view in) {
  const char c = in[0];
  if (c == kEsc) return DecodeEscape(in);
  if (static_cast<unsigned char>(c) >= 0x80) return DecodeUtf8(in);
  switch (c) {
    case '\0': return KeyUnit(Scan(kScanCtrlAt), 1);
    // A terminal in newline mode sends CR LF for Enter: one key
    case kEnter: return KeyUnit(Char(kEnter), in.size() > 1 && in[1] == kLineFeed ? 2 : 1);
    case kLineFeed: return KeyUnit(Char(kEnter), 1);
    case kDelete:
    case kBackspace: return KeyUnit(Char(kBackspace), 1);
    default: return KeyUnit(Char(c), 1);
  }
}

}  // namespace

// No Expire here: the time of a read says nothing of when its bytes arrived. Bytes that had
// waited while the reader was busy continue what came before them.
void KeyDecoder::Feed(std::string_view bytes, std::int64_t nowMs) {
  if (bytes.empty()) return;
  pending_.append(bytes);
  if (nowMs > lastInputMs_) lastInputMs_ = nowMs;
  DecodeWhole();
}

std::optional<InputEvent> KeyDecoder::Next(std::int64_t nowMs) {
  Expire(nowMs);
  return ready_.Pop();
}

std::optional<std::int64_t> KeyDecoder::Deadline() const {
  if (pending_.empty() && skip_ == Skip::kNone && !lineFeedEndsEnter_) return std::nullopt;
  if (ReadingReport()) return std::nullopt;
  return lastInputMs_ + kEscWaitMilliseconds;
}

bool KeyDecoder::ReadingReport() const {
  switch (skip_) {
    case Skip::kReportParameters:
    case Skip::kString:
    case Skip::kPaste: return true;
    case Skip::kParameters: return false;  // past the longest a report may be
    case Skip::kNone: break;
  }
  for (const std::string_view start : kReportStarts) {
    if (pending_.starts_with(start)) return true;
  }
  return false;
}

void KeyDecoder::Expire(std::int64_t nowMs) {
  if (nowMs - lastInputMs_ < kEscWaitMilliseconds || ReadingReport()) return;
  skip_ = Skip::kNone;  // an overlong sequence not ended is dropped
  lineFeedEndsEnter_ = false;
  if (pending_.size() == 1 && pending_[0] == kEsc) ready_.Push(Char(kEsc));
  pending_.clear();  // a sequence or character cut short is dropped whole
}

std::size_t KeyDecoder::SkipBytes(std::string_view in) {
  std::size_t used = 0;
  while (used < in.size() && skip_ != Skip::kNone) {
    const char c = in[used];
    switch (skip_) {
      case Skip::kNone: break;
      case Skip::kParameters:
      case Skip::kReportParameters:
        // a byte that cannot stand in a sequence ends it and is read again as a key
        if (!IsParameterOrIntermediate(c)) skip_ = Skip::kNone;
        if (skip_ != Skip::kNone || IsFinal(c)) ++used;
        break;
      case Skip::kString:
        // An Esc ends the string and begins what follows: ST's backslash then makes an Alt
        // key that has no PC code, and anything else the key it begins.
        if (c == kEsc) {
          skip_ = Skip::kNone;
          break;
        }
        ++used;
        if (c == kBell || c == kCancel || c == kSubstitute) skip_ = Skip::kNone;
        break;
      case Skip::kPaste:
        ++used;
        // no byte of the marker but its first is an Esc, so a mismatch can only restart it
        if (c == kPasteEnd[pasteEndMatched_]) ++pasteEndMatched_;
        else pasteEndMatched_ = c == kEsc ? 1 : 0;
        if (pasteEndMatched_ == kPasteEnd.size()) skip_ = Skip::kNone;
        break;
    }
  }
  return used;
}

// Decodes along a view and erases what it took once, so that a long read costs its length.
void KeyDecoder::DecodeWhole() {
  std::string_view in = pending_;
  while (!in.empty()) {
    if (skip_ != Skip::kNone) {
      in.remove_prefix(SkipBytes(in));
      continue;
    }
    if (lineFeedEndsEnter_) {  // CR LF split between two reads is still one Enter
      lineFeedEndsEnter_ = false;
      if (in[0] == kLineFeed) {
        in.remove_prefix(1);
        continue;
      }
    }
    const Unit unit = DecodeUnit(in);
    if (unit.kind == Unit::kUnfinished) break;
    switch (unit.kind) {
      case Unit::kUnfinished: break;
      case Unit::kOverlong: {
        const bool report = std::any_of(std::begin(kReportStarts), std::end(kReportStarts),
                                        [&](std::string_view start) { return in.starts_with(start); });
        skip_ = report ? Skip::kReportParameters : Skip::kParameters;
        break;
      }
      case Unit::kKey:
        lineFeedEndsEnter_ = in.size() == 1 && in[0] == kEnter;
        ready_.Push(unit.key);  // past the bound it is dropped, as a full keyboard buffer drops it
        break;
      case Unit::kDiscard: break;
      case Unit::kString: skip_ = Skip::kString; break;
      case Unit::kPaste:
        skip_ = Skip::kPaste;
        pasteEndMatched_ = 0;
        break;
    }
    in.remove_prefix(unit.length);
  }
  pending_.erase(0, pending_.size() - in.size());
}

}  // namespace nuva
