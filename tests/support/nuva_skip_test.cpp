// NUVA_SKIP as a test that cannot run meets it: a skip with its reason, or a failure with
// it at the test's own line where every test must run; either way the test ends there.
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "support/test_support.h"

namespace nuva::test {
namespace {

constexpr int kSkipLine = __LINE__ + 4;  // the line of the NUVA_SKIP below

// A test body that cannot run when `missing`; `elseTaken` tells where the else went.
void CannotRunWhen(bool missing, bool* elseTaken, bool* endReached) {
  if (missing) NUVA_SKIP() << "no " << "drive B";
  else *elseTaken = true;
  *endReached = true;
}

// NUVA_REQUIRE_ALL set for one test and put back as it was. putenv, as both systems have
// it: an empty value counts as not set.
class RequireAll {
 public:
  explicit RequireAll(const char* value) {
    if (const char* old = std::getenv("NUVA_REQUIRE_ALL")) previous_ = old;
    Put(value);
  }
  ~RequireAll() { Put(previous_ ? *previous_ : ""); }

 private:
  static void Put(const std::string& value) {
    static std::string setting;  // putenv keeps the text itself
    setting = "NUVA_REQUIRE_ALL=" + value;
    putenv(setting.data());
  }
  std::optional<std::string> previous_;
};

struct Case {
  const char* requireAll;
  ::testing::TestPartResult::Type type;
  std::string message;
};

const std::string kSkipPlace = std::string(__FILE__) + ":" + std::to_string(kSkipLine) + ": ";

TEST(NuvaSkipTest, SkipsOrFailsWithTheReasonAndEndsTheTest) {
  const Case cases[] = {
      {"", ::testing::TestPartResult::kSkip, kSkipPlace + "no drive B"},
      {"0", ::testing::TestPartResult::kSkip, kSkipPlace + "no drive B"},
      {"1", ::testing::TestPartResult::kNonFatalFailure,
       "Failed\nCannot run here, and every test must run (NUVA_REQUIRE_ALL=1): no drive B"},
  };
  for (const Case& c : cases) {
    // No SCOPED_TRACE here: its text would join the messages intercepted.
    const std::string where = std::string("with NUVA_REQUIRE_ALL=") + c.requireAll;
    ::testing::TestPartResultArray results;
    bool elseTaken = false;
    bool endReached = false;
    {
      RequireAll requireAll(c.requireAll);
      ::testing::ScopedFakeTestPartResultReporter reporter(
          ::testing::ScopedFakeTestPartResultReporter::INTERCEPT_ONLY_CURRENT_THREAD, &results);
      CannotRunWhen(true, &elseTaken, &endReached);
    }
    EXPECT_FALSE(endReached) << "the test went on after NUVA_SKIP, " << where;
    EXPECT_FALSE(elseTaken) << where;
    ASSERT_EQ(results.size(), 1) << where;
    const ::testing::TestPartResult& result = results.GetTestPartResult(0);
    EXPECT_EQ(result.type(), c.type) << where;
    EXPECT_EQ(std::string(result.message()), c.message) << where;
    if (result.failed()) {
      EXPECT_EQ(std::string(result.file_name()), __FILE__) << "a failure names the test's own place";
      EXPECT_EQ(result.line_number(), kSkipLine);
    }
  }
}

// An else after the macro belongs to the condition before it.
TEST(NuvaSkipTest, AnElseAfterItBelongsToTheConditionBeforeIt) {
  bool elseTaken = false;
  bool endReached = false;
  CannotRunWhen(false, &elseTaken, &endReached);
  EXPECT_TRUE(elseTaken);
  EXPECT_TRUE(endReached);
}

}  // namespace
}  // namespace nuva::test
