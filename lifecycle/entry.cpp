// nuvasetup: the setup screen of NUVA. Takes no options; every argument goes on to the
// main program unchanged.
#include <string>
#include <vector>

#include "lifecycle/main.h"
#include "platform/process.h"
#include "platform/terminal.h"

#if defined(__GLIBCXX__) && !defined(_WIN32)
#include <cstdlib>
#include <exception>

#include <unistd.h>

namespace {

// An exception nothing caught: its message, then abort, whose handler gives the terminal
// back. GNU's library names the exception's type too, with a demangler of some 50 KB that
// the static binary would carry (and keep resident) for this one line.
[[noreturn]] void EndOnUncaughtException() {
  static constexpr char kLead[] = "nuvasetup: ended by an exception nothing caught";
  if (write(STDERR_FILENO, kLead, sizeof kLead - 1) < 0) std::abort();
  try {
    if (const std::exception_ptr current = std::current_exception()) std::rethrow_exception(current);
  } catch (const std::exception& error) {
    const std::string what = std::string(": ") + error.what();
    if (write(STDERR_FILENO, what.data(), what.size()) < 0) std::abort();
  } catch (...) {
  }
  if (write(STDERR_FILENO, "\n", 1) < 0) std::abort();
  std::abort();
}

}  // namespace

// The library's own default handler, chosen here, so that its verbose one is not linked in
// (what building the library with --disable-libstdcxx-verbose does).
namespace __cxxabiv1 {
std::terminate_handler __terminate_handler = EndOnUncaughtException;
}
#endif

int main(int argc, char** argv) {
  nuva::OpenClosedStandardFiles();
  const std::vector<std::string> tail(argv + 1, argv + argc);
  const auto terminal = nuva::MakeTerminalBackend();
  const nuva::Outcome outcome = nuva::RunProgram(*terminal);
  if (outcome.mainProgram) return nuva::HandOver(*terminal, *outcome.mainProgram, tail);
  return outcome.exitCode;
}
