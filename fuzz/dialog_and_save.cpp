// The setup dialog on arbitrary settings and keys. The input is split: its last byte says
// how many of the bytes before it are keys (0 to 16); the rest becomes rwc.cnf. Start-up
// runs up to the focus cycle, the keys are pressed, and then:
// - when the user saved, the file holds exactly the five quoted codes, commas and CR LF,
//   and reads back as the same codes;
// - otherwise the file and the directory are as they were;
// - whenever the cycle returned, the dialog frame is on the screen (nothing scrolled).
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "core/state.h"
#include "display/screens.h"
#include "editing/focus_cycle.h"
#include "editing/key_readers.h"
#include "fuzz_support.h"
#include "datafiles/error_handlers.h"
#include "datafiles/settings.h"
#include "lifecycle/main.h"
#include "support/memory_backend.h"

using namespace nuva;
using namespace nuva::fuzz;

namespace {

constexpr std::size_t kMostKeys = 16;

// Key texts a key byte stands for; the last kind passes the byte itself as a plain key.
const std::string kKeys[] = {
    "\t", {"\0\x0f", 2}, {"\0\x4d", 2}, {"\0\x4b", 2}, {"\0\x48", 2}, {"\0\x50", 2}, {"\0\x3b", 2}, "\x1b", "\r",
};
constexpr std::size_t kKeyKinds = sizeof kKeys / sizeof kKeys[0] + 1;

std::string KeyFor(std::uint8_t byte) {
  const std::size_t kind = byte % kKeyKinds;
  if (kind < kKeyKinds - 1) return kKeys[kind];
  return std::string(1, static_cast<char>(byte));
}

std::string Codes() {
  return Escaped(runningOrder) + " " + Escaped(walkingOrder) + " " + Escaped(cyclingOrder) + " " +
         Escaped(colorCode) + " " + Escaped(soundCode);
}

void CheckSavedFile(const std::string& input) {
  const auto saved = ReadBytes("rwc.cnf");
  const std::string line = "\"" + runningOrder + "\",\"" + walkingOrder + "\",\"" + cyclingOrder + "\",\"" +
                           colorCode + "\",\"" + soundCode + "\"\r\n";
  if (!saved || *saved != line) {
    Fail("the saved file is not the line of the five codes",
         "input " + Escaped(input) + "\ncodes " + Codes() + "\nfile  " + (saved ? Escaped(*saved) : "(none)"));
  }
  if (colorCode != std::to_string(colorChoice) || soundCode != std::to_string(soundChoice)) {
    Fail("the saved colour or sound code is not its choice in decimal", Codes());
  }
  if (Listing() != std::vector<std::string>{"rwc.cnf"}) Fail("the save left another file behind");
  if (activeHandler != ErrorHandler::kStartupFileError) Fail("the save did not leave the fatal handler active");

  // Without a double quote in a code (none is escaped), the line reads back as the same codes.
  const std::string before[5] = {runningOrder, walkingOrder, cyclingOrder, colorCode, soundCode};
  bool quoteInCode = false;
  for (const auto& code : before) quoteInCode = quoteInCode || code.find('"') != std::string::npos;
  if (!quoteInCode) {
    LoadSettings();
    const std::string after[5] = {runningOrder, walkingOrder, cyclingOrder, colorCode, soundCode};
    for (int i = 0; i < 5; ++i) {
      if (before[i] != after[i] || settingsMissing) {
        Fail("the saved line does not read back as the codes saved", "file " + Escaped(line) + "\nread " + Codes());
      }
    }
  }
}

void CheckDialogFrame() {
  const Screen& screen = ConsoleScreen();
  const bool frame = screen.At(3, 11).ch == 201 && screen.At(3, 69).ch == 187 && screen.At(22, 11).ch == 200 &&
                     screen.At(22, 69).ch == 188 && screen.At(4, 36).ch == 'S' && screen.At(19, 29).ch == 'S';
  if (!frame) Fail("the dialog frame is not where it belongs after the cycle", DumpScreen(screen));
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  EnterPrivateDir(*argc, *argv);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string input(reinterpret_cast<const char*>(data), size);
  const std::size_t keyCount = std::min<std::size_t>(data[size - 1] % (kMostKeys + 1), size - 1);
  const std::string file = input.substr(0, size - 1 - keyCount);
  std::vector<std::string> keys;
  for (std::size_t i = size - 1 - keyCount; i < size - 1; ++i) keys.push_back(KeyFor(data[i]));

  ClearPrivateDir();
  WriteBytes("rwc.cnf", file);

  ResetState();
  MemoryBackend backend;
  AttachBackend(&backend);
  driveLetter = "C";
  ShowStartScreen();
  backend.PushKeys(keys);
  bool keysRanOut = false;
  try {
    RunFocusCycle();
  } catch (const TerminalGone&) {
    keysRanOut = true;
  } catch (const ProgramEnd& end) {
    Fail("the dialog ended the program with exit code " + std::to_string(end.exitCode),
         "input " + Escaped(input) + "\n" + DumpScreen(backend.screen));
  }

  if (!keysRanOut) CheckDialogFrame();
  if (!keysRanOut && keyToken == KeyToken::ent) {
    CheckSavedFile(input);
  } else {
    if (ReadBytes("rwc.cnf") != file) Fail("the settings file changed without a save", "input " + Escaped(input));
    if (Listing() != std::vector<std::string>{"rwc.cnf"}) Fail("a file appeared without a save");
  }
  AttachBackend(nullptr);
  return 0;
}
