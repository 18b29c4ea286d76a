// Small POSIX services shared by the platform's files, drives and processes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace nuva {

// Writes all of `bytes` to `fd`, through interruptions and partial writes; a descriptor that
// someone made non-blocking is waited on until it takes more. Returns 0, or the errno of the
// write that failed. Async-signal-safe: only write and poll.
int WriteAll(int fd, std::string_view bytes);

// Milliseconds on the monotonic clock, rounded down; rounded up for the arrival of bytes, so
// that a wait measured from it never ends early. Async-signal-safe: only clock_gettime.
std::int64_t NowMs(bool roundUp = false);

// Writes what `fd` takes now, or within `waitMs`, sleeping in poll until it takes more; never
// blocks for longer. With no wait, as from a signal handler, it writes and never sleeps.
// Returns how much was written; an error is left for the next write to meet again. The
// descriptor's flags are as they were after it. Async-signal-safe: only fcntl, write, poll and
// clock_gettime.
std::size_t WriteWithoutBlocking(int fd, std::string_view bytes, int waitMs);

// The current directory, or nothing (errno set) when it cannot be told, e.g. after removal.
std::optional<std::string> CurrentDirectory();

}  // namespace nuva
