#include "core/pc_keys.h"

#include <gtest/gtest.h>

namespace nuva {
namespace {

// The scan codes are the PC keyboard's own: the readers and the stored key texts depend on them.
TEST(PcKeysTest, ScanCodesAreThePcKeyboards) {
  const struct { PcScan scan; int pc; const char* name; } keys[] = {
      {kScanCtrlAt, 3, "Ctrl+@"},     {kScanShiftTab, 15, "Shift+Tab"}, {kScanAltQ, 16, "Alt+Q"},
      {kScanAltA, 30, "Alt+A"},       {kScanAltZ, 44, "Alt+Z"},         {kScanF1, 59, "F1"},
      {kScanF10, 68, "F10"},          {kScanHome, 71, "Home"},          {kScanUp, 72, "Up"},
      {kScanPageUp, 73, "PgUp"},      {kScanLeft, 75, "Left"},          {kScanRight, 77, "Right"},
      {kScanEnd, 79, "End"},          {kScanDown, 80, "Down"},          {kScanPageDown, 81, "PgDn"},
      {kScanInsert, 82, "Ins"},       {kScanDelete, 83, "Del"},         {kScanAlt1, 120, "Alt+1"},
      {kScanF11, 133, "F11"},         {kScanF12, 134, "F12"},
  };
  for (const auto& key : keys) EXPECT_EQ(static_cast<int>(key.scan), key.pc) << key.name;
}

// The fields know a key by the last character of its key text only, so F1 and ";" (59),
// Left and "K" (75) act alike; the boxes tell them apart.
TEST(PcKeysTest, TheLastCharacterRule) {
  EXPECT_EQ(ExtendedKey(kScanF1).LastCharacter(), ';');
  EXPECT_EQ(PlainKey(';').LastCharacter(), ';');
  EXPECT_EQ(ExtendedKey(kScanLeft).LastCharacter(), 'K');
  EXPECT_TRUE(ExtendedKey(kScanF1).IsExtended());
  EXPECT_FALSE(PlainKey(';').IsExtended());
  EXPECT_EQ(MouseEvent(MouseButton::kLeft, true, 8, 26).LastCharacter(), '\0') << "a click has no key text";
  EXPECT_FALSE(ResizeEvent().IsKey());
}

}  // namespace
}  // namespace nuva
