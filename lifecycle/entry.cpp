// nuvasetup: the setup screen of NUVA. Takes no options; every argument goes on to the
// main program unchanged.
#include <string>
#include <vector>

#include "lifecycle/main.h"
#include "platform/process.h"
#include "platform/terminal.h"

int main(int argc, char** argv) {
  nuva::OpenClosedStandardFiles();
  const std::vector<std::string> tail(argv + 1, argv + argc);
  const auto terminal = nuva::MakeTerminalBackend();
  const nuva::Outcome outcome = nuva::RunProgram(*terminal);
  if (outcome.mainProgram) return nuva::HandOver(*terminal, *outcome.mainProgram, tail);
  return outcome.exitCode;
}
