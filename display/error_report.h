// The standard error report as the user sees it: plain text where standard output goes, and,
// when the user sits at the console, the prompt and the wait for a key.
#pragma once

#include <string_view>

namespace nuva {

inline constexpr std::string_view kModuleName = "NUVASETU";
inline constexpr std::string_view kReportAddress = "0000:0000";
inline constexpr int kReportPauseMilliseconds = 500;

// Shows the report of a failure with `message` ("File not found"), from where the cursor
// stands: a line end, the report line, a line end; then, when both standard input and output
// are the console, the prompt, a pause and the wait for one key (pending keys discarded
// before and after it).
void ShowErrorReport(std::string_view message);

}  // namespace nuva
