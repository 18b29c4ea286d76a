#include "platform/terminal.h"
#include "display/memory_backend.h"
namespace nuva {
std::unique_ptr<Backend> MakeTerminalBackend() { return std::make_unique<MemoryBackend>(); }
}
