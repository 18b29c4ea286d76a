// The terminal backend on descriptors that are already open.
#pragma once

#include <memory>

#include "platform/terminal.h"

namespace nuva {

// A backend on a terminal that is already open: keys are read from `inFd`, the screen is
// drawn on `outFd` (the two may be the same). The caller keeps the descriptors and closes
// them after the backend is gone. Tests hand it a pseudo-terminal this way.
std::unique_ptr<Backend> MakeTerminalBackend(int inFd, int outFd);

}  // namespace nuva
