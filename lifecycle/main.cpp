// in progress
#include "lifecycle/main.h"
namespace nuva {
Outcome RunProgram(Backend& backend, const std::vector<std::string>&) { backend.Finish(); return {}; }
}
