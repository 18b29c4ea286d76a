// The help text of the setup screen: 126 lines of exactly 40 characters.
#pragma once

#include <array>
#include <string_view>

namespace nuva {

inline constexpr int kHelpTextLines = 126;
inline constexpr int kHelpLineWidth = 40;

// Line k of the text is HelpText[k - 1].
extern const std::array<std::string_view, kHelpTextLines> HelpText;

}  // namespace nuva
