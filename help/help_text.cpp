#include "help/help_text.h"

namespace nuva {

const std::array<std::string_view, kHelpTextLines> HelpText{};

}  // namespace nuva
