// The console backend that drives a real terminal (/dev/tty).
#pragma once

#include <memory>
#include <string>

#include "display/console.h"

namespace nuva {

// The terminal could not be opened when the screen was first needed.
struct TerminalUnavailable {
  std::string message;
};

// A backend on the controlling terminal. Opens nothing until first needed.
std::unique_ptr<Backend> MakeTerminalBackend();

// A backend on a terminal that is already open: keys are read from `inFd`, the screen is
// drawn on `outFd` (the two may be the same). The caller keeps the descriptors and closes
// them after the backend is gone. Tests hand it a pseudo-terminal this way.
std::unique_ptr<Backend> MakeTerminalBackend(int inFd, int outFd);

}  // namespace nuva
