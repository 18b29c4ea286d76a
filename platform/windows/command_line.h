// The command line of the hand-over: Windows hands a program its command line as one text,
// and the main program gets this program's tail exactly as it arrived, not split and quoted again.
#pragma once

#include <string>
#include <string_view>

namespace nuva {

// The text after the program's name in `commandLine` (as GetCommandLineW gives it), the
// blanks before the first argument included. The name ends at the first blank or tab outside
// quotes, as the C runtime reads it for argv[0].
std::wstring_view CommandTailOf(std::wstring_view commandLine);

// The main program's command line: its path, quoted, then `tail`. A tail that does not start
// with a blank gets one, so that it stays apart from the path.
std::wstring MainProgramCommandLine(std::wstring_view path, std::wstring_view tail);

}  // namespace nuva
