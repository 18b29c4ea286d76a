#include "platform/windows/command_line.h"

#include <string>

#include <gtest/gtest.h>

#include "platform/windows/win32.h"

namespace nuva {
namespace {

// Wide texts in failure messages, as UTF-8.
std::string Shown(std::wstring_view text) { return "\"" + Narrow(text) + "\""; }

TEST(CommandLineTest, TheTailIsWhatFollowsTheProgramsName) {
  struct Case {
    std::wstring commandLine;
    std::wstring tail;
  };
  const Case cases[] = {
      {L"NUVASETU", L""},
      {L"NUVASETU.EXE", L""},
      {L"NUVASETU ", L" "},
      {L"NUVASETU /x", L" /x"},
      {L"C:\\NUVA\\NUVASETU.EXE a b", L" a b"},
      {L"NUVASETU   three blanks before", L"   three blanks before"},
      {L"NUVASETU\tafter a tab", L"\tafter a tab"},
      {L"NUVASETU \t mixed", L" \t mixed"},
      {L"\"C:\\Program Files\\NUVA\\NUVASETU.EXE\" /x", L" /x"},
      {L"\"C:\\Program Files\\NUVA\\NUVASETU.EXE\"", L""},
      {L"\"C:\\Program Files\\NUVA\\NUVASETU.EXE\"\tx", L"\tx"},
      {L"\"NUVASETU.EXE\"", L""},
      // Quotes in the name only keep blanks in it: the name goes on to the next blank.
      {L"C:\\\"Program Files\"\\NUVA\\NUVASETU.EXE x", L" x"},
      {L"\"C:\\NUVA\\NUVA\"SETU.EXE x", L" x"},
      // Without its closing quote the name runs to the end.
      {L"\"C:\\Program Files\\NUVASETU.EXE x y", L""},
      // The tail is not read at all: quotes, backslashes and blanks stay as they came.
      {L"NUVASETU \"a b\" c\\\\\"d\\\" \\", L" \"a b\" c\\\\\"d\\\" \\"},
      {L"NUVASETU \"\" \"", L" \"\" \""},
      {L"NUVASETU  trailing  ", L"  trailing  "},
      {L"NUVASETU J\u00e9r\u00f4me \u6570\u636e \U0001F600", L" J\u00e9r\u00f4me \u6570\u636e \U0001F600"},
      {L"", L""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Shown(CommandTailOf(c.commandLine)), Shown(c.tail)) << "of " << Shown(c.commandLine);
  }
}

TEST(CommandLineTest, TheMainProgramGetsItsQuotedPathAndTheTailAsItCame) {
  const std::wstring kPath = L"C:\\NUVA\\NUVA.EXE";
  const std::wstring kBlankPath = L"C:\\Program Files\\J\u00e9r\u00f4me\\NUVA.EXE";
  struct Case {
    std::wstring path;
    std::wstring tail;
    std::wstring commandLine;
  };
  const Case cases[] = {
      {kPath, L"", L"\"C:\\NUVA\\NUVA.EXE\""},
      {kPath, L" /x", L"\"C:\\NUVA\\NUVA.EXE\" /x"},
      {kPath, L"/x", L"\"C:\\NUVA\\NUVA.EXE\" /x"},
      {kPath, L"\"/x\"", L"\"C:\\NUVA\\NUVA.EXE\" \"/x\""},
      {kPath, L"\ta", L"\"C:\\NUVA\\NUVA.EXE\"\ta"},
      {kPath, L"   a  ", L"\"C:\\NUVA\\NUVA.EXE\"   a  "},
      {kPath, L" \"a b\" c\\\\\"d\\\" \\", L"\"C:\\NUVA\\NUVA.EXE\" \"a b\" c\\\\\"d\\\" \\"},
      {kBlankPath, L" x", L"\"C:\\Program Files\\J\u00e9r\u00f4me\\NUVA.EXE\" x"},
      {kBlankPath, L"", L"\"C:\\Program Files\\J\u00e9r\u00f4me\\NUVA.EXE\""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Shown(MainProgramCommandLine(c.path, c.tail)), Shown(c.commandLine))
        << "path " << Shown(c.path) << ", tail " << Shown(c.tail);
  }
}

// What this program was given after its name is what the main program finds after its own.
TEST(CommandLineTest, TheHandedOverTailReadsBackUnchanged) {
  const std::wstring kCommandLines[] = {
      L"NUVASETU",
      L"NUVASETU /x",
      L"\"C:\\Program Files\\NUVA\\NUVASETU.EXE\"  \"a b\"\t\\\"c\\\\",
      L"nuvasetu.exe \u00e9 \"",
  };
  for (const std::wstring& line : kCommandLines) {
    const std::wstring_view tail = CommandTailOf(line);
    const std::wstring handedOver = MainProgramCommandLine(L"C:\\Program Files\\NUVA.EXE", tail);
    EXPECT_EQ(Shown(CommandTailOf(handedOver)), Shown(tail)) << "from " << Shown(line);
  }
}

}  // namespace
}  // namespace nuva
