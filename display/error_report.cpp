#include "display/error_report.h"

#include <string>

#include "display/console.h"

namespace nuva {
namespace {

// Report text goes where standard output goes: onto the screen, or as bytes into a file or pipe.
void WriteReport(std::string_view text) {
  Backend& backend = AttachedBackend();
  if (backend.StandardOutputIsConsole()) WriteReportText(text);
  else backend.WriteStandardOutput(text);
}

void DiscardPendingKeys() {
  while (PollKey()) {
  }
}

}  // namespace

void ShowErrorReport(std::string_view message) {
  WriteReport("\r\n");
  std::string line(message);
  line += " in line 0 of module ";
  line += kModuleName;
  line += " at address ";
  line += kReportAddress;
  WriteReport(line);
  WriteReport("\r\n");
  Backend& backend = AttachedBackend();
  if (backend.StandardInputIsConsole() && backend.StandardOutputIsConsole()) {
    WriteReport("\r\nHit any key to return to system");
    Pause(kReportPauseMilliseconds);
    // A terminal that goes away meanwhile ends the run as any hang-up does.
    DiscardPendingKeys();
    while (!WaitKey().IsKey()) {
      // a click is no key
    }
    DiscardPendingKeys();
    WriteReport("\r\n");
  }
}

}  // namespace nuva
