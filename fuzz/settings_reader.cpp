// The settings reader on arbitrary bytes: the input becomes rwc.cnf and is loaded the
// way start-up and the dialog load it. The load must end normally with "y" (and the
// defaults) or "n" (and the five items the reading rules give), twice alike, without
// touching the file.
#include <cstddef>
#include <cstdint>
#include <string>

#include "core/state.h"
#include "core/numbers.h"
#include "fuzz_support.h"
#include "datafiles/settings.h"
#include "support/memory_backend.h"

using namespace nuva;
using namespace nuva::fuzz;

namespace {

std::string Codes() {
  return Escaped(runningOrder) + " " + Escaped(walkingOrder) + " " + Escaped(cyclingOrder) + " " +
         Escaped(colorCode) + " " + Escaped(soundCode) + " missing=" + (settingsMissing ? "y" : "n");
}

void CheckLoad(const ExpectedSettings& expected, std::string_view file) {
  if (activeHandler != ErrorHandler::kSettingsOpenError) Fail("the load left another handler than the lenient one");
  const std::string* codes[5] = {&runningOrder, &walkingOrder, &cyclingOrder, &colorCode, &soundCode};
  bool same = settingsMissing == expected.missing;
  for (int i = 0; i < 5; ++i) same = same && *codes[i] == expected.codes[i];
  if (!same) {
    std::string want;
    for (const auto& code : expected.codes) want += Escaped(code) + " ";
    Fail("the load differs from the reading rules",
         "file " + Escaped(file) + "\nloaded   " + Codes() + "\nexpected " + want + "missing=" +
             (expected.missing ? "y" : "n"));
  }
  // The dialog derives choices from the codes; huge or odd numbers must not break that.
  for (const std::string* code : codes) {
    (void)ReadDecimal(*code);
    (void)ChoiceFromCode(*code);
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  EnterPrivateDir(*argc, *argv);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  ClearPrivateDir();
  const std::string file(reinterpret_cast<const char*>(data), size);
  WriteBytes("rwc.cnf", file);
  const ExpectedSettings expected = ExpectedLoad(file);

  ResetState();
  MemoryBackend backend;
  AttachBackend(&backend);
  driveLetter = "C";
  LoadSettings();
  CheckLoad(expected, file);
  LoadSettings();  // the dialog loads a second time
  CheckLoad(expected, file);

  if (ReadBytes("rwc.cnf") != file) Fail("loading changed the settings file");
  if (Listing() != std::vector<std::string>{"rwc.cnf"}) Fail("loading left another file behind");
  if (backend.started || backend.bells != 0) Fail("loading drew on the screen or rang the bell");
  AttachBackend(nullptr);
  return 0;
}
