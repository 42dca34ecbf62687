/*
 * Checks that logOptions writes a heading and then one line per option, and writes nothing at all
 * for an empty store.
 */
#include "util/config.h"

#include <gtest/gtest.h>
#include <gmock/gmock.h>

#include "support/win32_env.h"
#include "support/log_watch.h"

namespace vexa {
namespace {

using ::testing::ElementsAre;
using ::testing::UnorderedElementsAre;

TEST(ConfigLogTest, ListsEveryOptionUnderAHeading) {
  Config config;
  config.setOption("vexa.hud", "fps, memory");
  config.setOption("vexa.tearFree", "True");
  // An option without a name is still listed; its line has just the indent before the equals sign.
  config.setOption("", "nameless");

  test::LogWatch log;
  ASSERT_TRUE(log.available()) << "run through tools/wine-test, which sets TESK_LOG_PATH";
  config.logOptions();

  auto lines = log.lines();
  // The heading plus three options, which are compared below without regard to order.
  ASSERT_EQ(4u, lines.size());
  EXPECT_EQ("info:  Effective configuration:", lines[0]);
  EXPECT_THAT(std::vector<std::string>(lines.begin() + 1, lines.end()),
              UnorderedElementsAre("info:    vexa.hud = fps, memory", "info:    vexa.tearFree = True",
                                   "info:     = nameless"));
}

TEST(ConfigLogTest, EmptyStoreWritesNothing) {
  test::LogWatch log;
  ASSERT_TRUE(log.available());
  Config().logOptions();
  EXPECT_THAT(log.lines(), ElementsAre());
}

}  // namespace
}  // namespace vexa
