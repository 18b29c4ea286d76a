// Small POSIX services shared by the platform's files, drives and processes.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace nuva {

// Writes all of `bytes` to `fd`, through interruptions and partial writes; a descriptor that
// someone made non-blocking is waited on until it takes more. Returns 0, or the errno of the
// write that failed. Async-signal-safe: only write and poll.
int WriteAll(int fd, std::string_view bytes);

// The current directory, or nothing (errno set) when it cannot be told, e.g. after removal.
std::optional<std::string> CurrentDirectory();

}  // namespace nuva
