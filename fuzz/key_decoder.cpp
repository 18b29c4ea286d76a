// The key decoder on arbitrary bytes, split into reads at arbitrary points and times. The
// input is a run of reads, each a header byte and up to 15 bytes read: the header's low four
// bits are the count, bit 4 says the reader asks for a key just before the read (as it does
// when its wait for a lone Esc runs out), and the top three bits pick the time since the
// read before. The same input also builds one well-formed terminal report, fed between two
// keys. Then:
// - every key is a key text: one byte that is not 0, or 0 and a scan code that is not 0; or
//   a mouse event on a cell counted from 1;
// - the bytes held undecided stay a few dozen, whatever was fed;
// - the keys are those of each stretch between two expired waits read at once: how
//   the bytes were split into reads and when they were read never changes a key (a wait
//   that runs out inside a report begun does not end the stretch: time never decides it);
// - once the wait has run out, nothing is left undecided or waiting, but a report begun;
// - "a", the report, then Down, split and timed the same way within the wait, are exactly
//   the keys a and Down, with at most the one mouse event of a mouse report between them:
//   nothing from inside a report is ever a key.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_support.h"
#include "platform/key_decoder.h"
#include "support/memory_backend.h"

using namespace nuva;
using namespace nuva::fuzz;

namespace {

// Milliseconds between two reads: around the Esc wait, and well past it.
constexpr std::int64_t kGaps[8] = {0, 1, 3, 10, 24, 25, 26, 100};
// The most bytes the decoder may hold undecided: the longest sequence it reads to the end.
constexpr std::size_t kMostUndecided = 40;
// The longest payload of a string built from the input.
constexpr std::size_t kLongestPayload = 4094;

const std::string kDown{"\0\x50", 2};

// Bytes as the decoder's reader would see them: reads with their times.
struct Read {
  std::string bytes;
  std::int64_t atMs;
  bool askFirst;  // the reader asks for a key at this time, before the read
};

std::vector<Read> ReadsOf(std::string_view input) {
  std::vector<Read> reads;
  std::int64_t now = 0;
  while (!input.empty()) {
    const auto header = static_cast<std::uint8_t>(input.front());
    input.remove_prefix(1);
    const std::size_t count = std::min<std::size_t>(header & 0x0f, input.size());
    now += kGaps[header >> 5];
    reads.push_back({std::string(input.substr(0, count)), now, (header & 0x10) != 0});
    input.remove_prefix(count);
  }
  return reads;
}

std::string KeysShown(const std::vector<std::string>& keys) {
  std::string out;
  for (const std::string& key : keys) out += Escaped(key) + " ";
  return out.empty() ? "(no keys)" : out;
}

void CheckKey(const InputEvent& event, std::string_view input) {
  const std::string key = KeyTextOf(event);
  const bool valid = event.kind == InputKind::kMouse
                         ? event.row >= 1 && event.column >= 1
                         : event.IsKey() && (event.code != 0 ? event.scan == 0 : event.scan != 0);
  if (!valid) Fail("a key that is not a key text", "key " + Escaped(key) + "\ninput " + Escaped(input));
}

// Every key `decoder` has at `nowMs`, checked on the way.
void Drain(KeyDecoder& decoder, std::int64_t nowMs, std::vector<std::string>& keys, std::string_view input) {
  while (auto event = decoder.Next(nowMs)) {
    CheckKey(*event, input);
    keys.push_back(KeyTextOf(*event));
  }
  if (decoder.Undecided() > kMostUndecided) {
    Fail("the decoder holds too many bytes undecided",
         std::to_string(decoder.Undecided()) + " bytes\ninput " + Escaped(input));
  }
}

// The keys of `bytes` read in one piece, the wait run out at the end; `inReport` says whether
// they end inside a report begun.
std::vector<std::string> KeysInOnePiece(const std::string& bytes, bool* inReport = nullptr) {
  KeyDecoder decoder;
  std::vector<std::string> keys;
  // Fed in pieces no longer than the queue, each taken at once, so that no key is dropped for
  // want of room: every key takes at least one byte.
  for (std::size_t at = 0; at < bytes.size(); at += kKeyQueueLength) {
    decoder.Feed(std::string_view(bytes).substr(at, kKeyQueueLength), 0);
    while (auto key = decoder.Next(0)) keys.push_back(KeyTextOf(*key));
  }
  while (auto key = decoder.Next(kEscWaitMilliseconds)) keys.push_back(KeyTextOf(*key));
  if (inReport) *inReport = decoder.ReadingReport();
  return keys;
}

void CheckReads(std::string_view input) {
  const std::vector<Read> reads = ReadsOf(input);
  KeyDecoder decoder;
  std::vector<std::string> keys, expected;
  std::string stretch;  // bytes read since the last wait that ran out
  std::int64_t lastReadMs = 0;  // when the last bytes were read
  // The reader asks for keys; when the wait has run out since the last bytes, the stretch
  // read so far is decided as a whole would be.
  const auto ask = [&](std::int64_t nowMs) {
    if (nowMs - lastReadMs >= kEscWaitMilliseconds) {
      bool inReport = false;
      const auto stretchKeys = KeysInOnePiece(stretch, &inReport);
      if (!inReport) {
        expected.insert(expected.end(), stretchKeys.begin(), stretchKeys.end());
        stretch.clear();
      }
    }
    Drain(decoder, nowMs, keys, input);
  };
  for (const Read& read : reads) {
    if (read.askFirst) ask(read.atMs);
    decoder.Feed(read.bytes, read.atMs);
    if (!read.bytes.empty()) lastReadMs = read.atMs;
    stretch += read.bytes;
    ask(read.atMs);
  }
  const std::int64_t end = lastReadMs + kEscWaitMilliseconds;
  if (decoder.Deadline() && *decoder.Deadline() > end) Fail("the deadline is later than the wait", Escaped(input));
  ask(end);
  if (decoder.Deadline() || (decoder.Undecided() != 0 && !decoder.ReadingReport())) {
    Fail("input is left undecided after the wait", "input " + Escaped(input));
  }
  if (!stretch.empty()) {  // it ends inside a report: the keys before it have come
    const auto stretchKeys = KeysInOnePiece(stretch);
    expected.insert(expected.end(), stretchKeys.begin(), stretchKeys.end());
  }
  if (keys != expected) {
    Fail("the keys depend on how the bytes were split into reads",
         "input " + Escaped(input) + "\nread   " + KeysShown(keys) + "\nwhole  " + KeysShown(expected));
  }
}

// --- Well-formed reports, built from the input -------------------------------------------

class Source {
 public:
  explicit Source(std::string_view bytes) : bytes_(bytes) {}
  std::uint8_t Byte() {
    if (bytes_.empty()) return 0;
    const auto byte = static_cast<std::uint8_t>(bytes_.front());
    bytes_.remove_prefix(1);
    return byte;
  }
  int Number(int most) {
    const int high = Byte();
    return (high << 8 | Byte()) % (most + 1);
  }
  std::string Rest(std::size_t most) {
    std::string rest(bytes_.substr(0, most));
    bytes_.remove_prefix(rest.size());
    return rest;
  }

 private:
  std::string_view bytes_;
};

std::string Numbers(Source& source, int count, int most) {
  std::string out;
  for (int i = 0; i < count; ++i) out += (i ? ";" : "") + std::to_string(source.Number(most));
  return out;
}

// A string's payload: none of the bytes that end a string early (BEL, CAN, SUB, an Esc).
std::string StringPayload(Source& source) {
  std::string payload;
  for (char c : source.Rest(kLongestPayload)) {
    if (c == '\a' || c == '\x18' || c == '\x1a' || c == '\x1b') continue;
    payload += c;
  }
  return payload;
}

std::string Report(Source& source) {
  switch (source.Byte() % 11) {
    case 0: {  // X10 mouse: any three bytes
      std::string report = "\x1b[M";
      for (int i = 0; i < 3; ++i) report += static_cast<char>(source.Byte());
      return report;
    }
    case 1: return "\x1b[<" + Numbers(source, 3, 9999) + (source.Byte() % 2 ? "M" : "m");  // SGR mouse
    case 2: return "\x1b[" + Numbers(source, 3, 9999) + "M";                               // urxvt mouse
    case 3: return "\x1b]" + StringPayload(source) + (source.Byte() % 2 ? "\a" : "\x1b\\");
    case 4: {  // DCS, SOS, PM, APC
      const char introducer = "PX^_"[source.Byte() % 4];
      return std::string("\x1b") + introducer + StringPayload(source) + (source.Byte() % 2 ? "\a" : "\x1b\\");
    }
    case 5: {  // cursor position report, where it cannot be a modified F3
      const int row = source.Number(998) + 1;
      int column = source.Number(998) + 1;
      if (row == 1 && column >= 2 && column <= 16) column += 15;
      return "\x1b[" + std::to_string(row) + ";" + std::to_string(column) + "R";
    }
    case 6: return std::string("\x1b[") + (source.Byte() % 2 ? "?" : ">") + Numbers(source, 1 + source.Byte() % 4, 999) + "c";
    case 7: return std::string("\x1b[") + (source.Byte() % 2 ? "?" : "") + Numbers(source, 2, 9999) + "$y";  // DECRQM
    case 8: return source.Byte() % 2 ? "\x1b[I" : "\x1b[O";  // focus
    case 9: {  // any answer with a private marker, parameters, an intermediate byte or not, and a final byte
      std::string report = "\x1b[";
      report += "<=>?"[source.Byte() % 4];
      report += Numbers(source, 1 + source.Byte() % 4, 999);
      const std::string_view intermediates = " !\"#%&'()*+,-./";  // not '$', which ends rxvt keys
      if (source.Byte() % 2) report += intermediates[source.Byte() % intermediates.size()];
      report += static_cast<char>(0x40 + source.Byte() % 0x3f);
      return report;
    }
    default: {  // a paste of any bytes but its end marker
      constexpr std::string_view kEnd = "\x1b[201~";
      std::string text = source.Rest(4096);
      for (std::size_t at; (at = text.find(kEnd)) != std::string::npos;) text.erase(at, 1);
      return "\x1b[200~" + text + std::string(kEnd);
    }
  }
}

void CheckReport(std::string_view input) {
  Source source(input);
  const std::string report = Report(source);
  const std::string bytes = "a" + report + "\x1b[B";
  // Split and timed by the input's bytes again, every gap within the wait.
  KeyDecoder decoder;
  std::vector<std::string> keys;
  std::int64_t now = 0;
  std::size_t at = 0;
  for (std::size_t i = 0; at < bytes.size(); ++i) {
    const auto step = i < input.size() ? static_cast<std::uint8_t>(input[i]) : 7;
    const std::size_t count = std::min<std::size_t>(1 + step % 8, bytes.size() - at);
    decoder.Feed(std::string_view(bytes).substr(at, count), now);
    at += count;
    Drain(decoder, now, keys, input);
    const std::int64_t gap = (step >> 3) % kEscWaitMilliseconds;
    Drain(decoder, now + gap, keys, input);  // the reader looks again before the next read
    now += gap;
  }
  Drain(decoder, now + kEscWaitMilliseconds, keys, input);
  const bool mouseReport = report.starts_with("\x1b[M") || report.starts_with("\x1b[<") ||
                           (report.back() == 'M' && report.find_first_not_of("0123456789;", 2) == report.size() - 1);
  if (mouseReport && keys.size() == 3 && keys[1].starts_with("<mouse ")) keys.erase(keys.begin() + 1);
  if (keys != std::vector<std::string>{"a", kDown}) {
    Fail("a report between two keys gave other keys",
         "report " + Escaped(report) + "\nkeys   " + KeysShown(keys) + "\ninput  " + Escaped(input));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  CheckReads(input);
  CheckReport(input);
  return 0;
}
