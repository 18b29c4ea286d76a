// The console backend that drives a real terminal (/dev/tty).
#pragma once

#include <memory>

#include "display/console.h"

namespace nuva {

// The terminal could not be opened when the screen was first needed.
struct TerminalUnavailable {
  std::string message;
};

// A backend on the controlling terminal. Opens nothing until first needed.
std::unique_ptr<Backend> MakeTerminalBackend();

}  // namespace nuva
