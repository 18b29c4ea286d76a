#include "editing/choice_fields.h"

#include "editing/key_readers.h"
#include "support/dialog_fixture.h"

namespace nuva {
namespace {

using namespace test;

class ChoiceFieldsTest : public DialogTest {
 protected:
  // Each field shows its asterisk in exactly one slot.
  void ExpectOneMark(int row, std::initializer_list<int> slots, int marked) {
    for (int slot : slots) {
      EXPECT_EQ(At(row, slot).ch, slot == marked ? '*' : ' ') << "row " << row << " slot " << slot;
    }
  }
};

TEST_F(ChoiceFieldsTest, ColourWrapsBothWaysAndMarksOneSlot) {
  struct Case { std::string code; std::vector<std::string> keys; int choice; int slot; };
  const Case cases[] = {
      {"3", {kRight}, 1, 26},          {"1", {kLeft}, 3, 56},
      {"2", {kRight, kRight, kRight}, 2, 41}, {"1", {"M", "M"}, 3, 56},
      {"7", {kRight}, 1, 26},          {"7", {kLeft}, 6, 56},
      {"7", {kLeft, kLeft, kLeft, kLeft, kLeft}, 2, 41},
      {"x", {kRight}, 1, 26},          {"", {kLeft}, 3, 56},
      {"5", {kRight}, 1, 26},          {"5", {"K"}, 4, 56},
      {"99999", {kRight}, 1, 26},      {"-99999", {kLeft}, 3, 56},
      {"2", {kEnter, kUp, kDown, "k", "m", "a"}, 2, 41},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("colour code \"" + c.code + "\", " + std::to_string(c.keys.size()) + " keys");
    ResetState();
    AttachBackend(&backend);
    StartWith("\"1\",\"2\",\"3\",\"" + c.code + "\",\"1\"\r\n");
    std::vector<std::string> keys = {kTab};
    keys.insert(keys.end(), c.keys.begin(), c.keys.end());
    EXPECT_EQ(RunCycle(keys), "waiting");
    EXPECT_EQ(focusStop, 2);
    EXPECT_EQ(colorChoice, c.choice);
    ExpectOneMark(10, {26, 41, 56}, c.slot);
    EXPECT_EQ(OnScreen().cursorRow, 10);
    EXPECT_EQ(OnScreen().cursorColumn, c.slot);
    EXPECT_TRUE(OnScreen().cursorVisible);
  }
}

TEST_F(ChoiceFieldsTest, SoundTogglesAndOutOfRangeShowsOnOff) {
  struct Case { std::string code; std::vector<std::string> keys; int choice; int slot; };
  const Case cases[] = {
      {"1", {kRight}, 2, 35}, {"2", {kRight}, 1, 26}, {"1", {kLeft}, 2, 35}, {"2", {kLeft}, 1, 26},
      {"0", {}, 0, 35},       {"0", {kRight}, 1, 26}, {"x", {kLeft}, 2, 35}, {"9", {kLeft}, 8, 35},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("sound code \"" + c.code + "\"");
    ResetState();
    AttachBackend(&backend);
    StartWith("\"1\",\"2\",\"3\",\"1\",\"" + c.code + "\"\r\n");
    std::vector<std::string> keys = {kTab, kTab};
    keys.insert(keys.end(), c.keys.begin(), c.keys.end());
    EXPECT_EQ(RunCycle(keys), "waiting");
    EXPECT_EQ(soundChoice, c.choice);
    ExpectOneMark(12, {26, 35}, c.slot);
  }
}

TEST_F(ChoiceFieldsTest, HighlightColoursUnderEachSchemeAndRestAfterLeaving) {
  struct Case { std::string code; Cell active; Cell rest; };
  const Case cases[] = {
      {"3", {'<', 15, 7}, {'<', 0, 7}},
      {"1", {'<', 15, 3}, {'<', 0, 3}},
      {"2", {'<', 15, 6}, {'<', 0, 6}},
      {"7", {'<', 0, 7}, {'<', 0, 7}},  // Mono palette without the Mono test: black on grey
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("colour code \"" + c.code + "\"");
    ResetState();
    AttachBackend(&backend);
    StartWith("\"1\",\"2\",\"3\",\"" + c.code + "\",\"1\"\r\n");
    RunStages({
        {{kTab}, [&] {
           EXPECT_EQ(At(10, 22), c.active);
           EXPECT_EQ(At(10, 65).ink, c.active.ink);
           EXPECT_EQ(At(8, 22), c.rest);
         }},
        {{kTab}, [&] {
           EXPECT_EQ(At(10, 22), c.rest);
           EXPECT_EQ(At(12, 22), c.active);
           EXPECT_EQ(At(12, 43).ink, c.active.ink);
         }},
        {{kTab}, [&] {
           EXPECT_EQ(At(12, 22), c.rest);
           EXPECT_EQ(At(18, 26).ink, c.active.ink) << "the Save frame";
           EXPECT_EQ(At(19, 29).ink, c.active.ink) << "the S of Save";
           EXPECT_EQ(At(19, 30), (Cell{'a', c.rest.ink, c.rest.paper}));
         }},
        {{kTab}, [&] {
           EXPECT_EQ(At(18, 26).ink, c.rest.ink);
           EXPECT_EQ(At(19, 46).ink, c.active.ink) << "the C of Cancel";
         }},
    });
  }
}

TEST_F(ChoiceFieldsTest, ChangingTheColourChoiceNeverRecoloursTheScreen) {
  StartWith("\"1\",\"2\",\"3\",\"1\",\"1\"\r\n");
  Screen before;
  RunStages({{{kTab}, [&] { before = OnScreen(); }}, {{kRight, kRight}, nullptr}});
  EXPECT_EQ(colorChoice, 3);
  for (int row = 1; row <= 25; ++row) {
    for (int column = 1; column <= 80; ++column) {
      ASSERT_EQ(OnScreen().At(row, column).ink, before.At(row, column).ink);
      ASSERT_EQ(OnScreen().At(row, column).paper, before.At(row, column).paper);
    }
  }
}

}  // namespace
}  // namespace nuva
