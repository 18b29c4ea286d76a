// Turns the bytes a terminal sends for key presses into the PC's key texts: one byte for a
// key with a character code, or 0 and the scan code for an extended key. Works on bytes and
// a clock passed in, never on a file descriptor, so that tests feed it byte strings and times.
#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>

namespace nuva {

// How long a lone Esc waits for a following byte before it is the Esc key. An escape
// sequence or UTF-8 character cut short is dropped after the same wait.
inline constexpr int kEscWaitMilliseconds = 25;

class KeyDecoder {
 public:
  // Takes bytes that arrived at `nowMs` (milliseconds on any clock, the same for every call).
  void Feed(std::string_view bytes, std::int64_t nowMs);
  // The oldest key text complete at `nowMs`, if there is one. Keys come out one per call,
  // in the order they were typed, however the bytes were split into feeds.
  std::optional<std::string> Next(std::int64_t nowMs);
  // When unfinished input (a lone Esc, a sequence cut short) will be decided, if any waits:
  // a reader with nothing from Next sleeps until new bytes come or this time is reached.
  std::optional<std::int64_t> Deadline() const;

 private:
  void Expire(std::int64_t nowMs);  // decides the unfinished input once its wait has run out
  void DecodeWhole();               // moves every complete key from pending_ to ready_
  void SkipOverlongSequence();

  std::string pending_;             // bytes not yet decoded: at most one unfinished key
  std::deque<std::string> ready_;   // decoded key texts, oldest first
  std::int64_t lastInputMs_ = 0;    // when the last bytes arrived
  bool skipping_ = false;           // inside an overlong sequence, dropped up to its final byte
};

}  // namespace nuva
