// The backend that drives the system's own text screen and keyboard.
#pragma once

#include <memory>

#include "platform/backend.h"

namespace nuva {

// A backend on the controlling terminal (or the console window). Opens nothing until
// first needed; throws TerminalUnavailable when there is none.
std::unique_ptr<Backend> MakeTerminalBackend();

}  // namespace nuva
