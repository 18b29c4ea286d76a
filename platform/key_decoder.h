// Turns the bytes a terminal sends for key presses into the PC's keys: a character code, or
// 0 and the scan code for an extended key; and its mouse reports into mouse events: SGR
// (CSI < b;x;y M for a press, m for a release), X10 (CSI M and three bytes of any value)
// and urxvt (CSI b;x;y M), the left, middle and right buttons and the wheel. Motion and the
// other buttons are dropped. Works on bytes and a clock passed in, never on a file
// descriptor, so that tests feed it byte strings and times.
//
// What a terminal sends that is not a key is discarded whole, however it is split into feeds:
// - OSC (ESC ]), DCS (ESC P), SOS (ESC X), PM (ESC ^) and APC (ESC _) strings. As in a
//   terminal, a string ends at BEL or ST (ESC \\), and also at any other Esc, which then begins
//   the next key (so a lone Esc after ESC ] is still the Esc key), and it is cancelled by CAN or
//   SUB, which go with it. So ESC P and ESC X are never Alt+Shift+P or Alt+Shift+X: those keys
//   are lost, as Alt+Shift+O is to SS3, and so are the keys after them up to an Esc;
// - answers to queries: every CSI sequence with a private marker (< = > ?) or an intermediate
//   byte (DA's CSI ? ... c, DECRQM's CSI ? ... $ y), focus in and out (CSI I, CSI O), and the
//   cursor position report CSI row ; col R. That report cannot be told from xterm's modified
//   F3 (CSI 1 ; m R) at row 1, column 2 to 16: there it is taken as F3, and everywhere else as
//   a report; CSI 1 ; 1 R, which no keyboard sends, is a report;
// - pasted text: everything from CSI 200 ~ to CSI 201 ~ is dropped. The PC had no paste, and
//   text typed into the dialog at a speed no hand types would be keys nobody chose.
// Once the bytes that only a report begins with have come (CSI <, CSI M, OSC, DCS, SOS, PM,
// APC, CSI 200 ~), the report is read to its end however far apart its parts arrive: a line
// that delays the rest of a mouse report or a paste must not turn it into keys. A string or a
// paste is passed over as it comes, never kept, so however long it runs it costs no memory
// and no byte of it is ever a key; a mouse report that runs on past the longest a sequence
// may be is passed over up to its final byte alike.
// Input is read as UTF-8, so the 8-bit C1 forms (0x9B for CSI, 0x9D for OSC, 0x90 for DCS)
// are not recognised: each is a stray continuation byte and is dropped alone. A terminal sends
// them only when asked to (S8C1T), which this program never does.
//
// The clock, and what the caller must do: Feed takes the bytes of each read with the time of
// the read, and never decides anything by time. Next decides unfinished input (a lone Esc, a
// sequence or character cut short, but never a report begun) only when its last byte was fed at least
// kEscWaitMilliseconds before the time given. Before each call of Next(nowMs), the caller
// must Feed every byte the terminal already holds, read after taking nowMs: so a lone Esc
// is Esc only when nothing followed it for the wait on the terminal's side, and a reader that
// fell behind does not split ESC [ B into Esc and two keys. The Esc that ends a string keeps
// that rule: an ST whose two bytes come further apart than the wait is the Esc key and a "\".
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/pc_keys.h"
#include "platform/key_queue.h"

namespace nuva {

// How long a lone Esc waits for a following byte before it is the Esc key. An escape
// sequence or UTF-8 character cut short is dropped after the same wait.
inline constexpr int kEscWaitMilliseconds = 25;

class KeyDecoder {
 public:
  // Takes bytes read at `nowMs` (milliseconds on any clock, the same for every call, never
  // going back). Bytes fed together or one after the other continue what came before them,
  // whatever the times: only Next decides by time.
  void Feed(std::string_view bytes, std::int64_t nowMs);
  // The oldest key complete at `nowMs`, if there is one. Keys come out one per call,
  // in the order they were typed, however the bytes were split into feeds; the keys past
  // the bound of the queue (kKeyQueueLength) that the reader had not taken are dropped.
  // Unfinished input
  // whose last byte was fed kEscWaitMilliseconds or more before `nowMs` is decided first: a
  // lone Esc becomes Esc, anything else is dropped. Feed what the terminal holds first.
  std::optional<InputEvent> Next(std::int64_t nowMs);
  // When unfinished input (a lone Esc, a sequence cut short, a CR that an LF may still
  // follow) will be decided, if any waits: a reader with nothing from Next sleeps until new
  // bytes come or this time is reached, then reads what came and calls Next. None while a
  // report is being read: only its further bytes decide it.
  std::optional<std::int64_t> Deadline() const;
  // Whether a report has begun and not yet ended: time does not decide it.
  bool ReadingReport() const;
  // Bytes held for a key not yet complete: a few dozen at most, whatever was fed, since a
  // string or paste is passed over without being kept.
  std::size_t Undecided() const { return pending_.size(); }

 private:
  // What is being passed over, also in the bytes of later feeds.
  enum class Skip {
    kNone,
    kParameters,        // an overlong sequence, up to its final byte
    kReportParameters,  // the same, begun as a mouse report: no wait ends it
    kString,            // an OSC, DCS, SOS, PM or APC string, up to BEL, CAN, SUB or an Esc
    kPaste,             // pasted text, up to the end marker
  };

  void Expire(std::int64_t nowMs);  // decides the unfinished input once its wait has run out
  void DecodeWhole();               // moves every complete key from pending_ to ready_
  // How many bytes at the head of `in` belong to what is skipped.
  std::size_t SkipBytes(std::string_view in);

  std::string pending_;             // bytes not yet decoded: at most one unfinished key
  KeyQueue ready_;                  // decoded keys, oldest first
  std::int64_t lastInputMs_ = 0;    // when the last bytes were fed
  Skip skip_ = Skip::kNone;         // what the next bytes are dropped as
  std::size_t pasteEndMatched_ = 0; // bytes of the paste's end marker seen so far
  bool lineFeedEndsEnter_ = false;  // the input ended with a CR: an LF next is part of its Enter
};

}  // namespace nuva
