#include "glide/glide_log.h"

#include <gtest/gtest.h>

#include "support/log_watch.h"

namespace vexa {
namespace {

// Without a sink of its own the front end writes through the library's
// Logger, with the level it asked for.
TEST(GlideLog, ReachesTheLogger) {
  test::LogWatch watch;
  ASSERT_TRUE(watch.available()) << "run through tools/wine-test, which sets TESK_LOG_PATH";
  GlideLogWarn("Glide log probe");
  GlideLogErr("Glide log probe two");
  EXPECT_TRUE(watch.contains("warn:  Glide log probe\n"));
  EXPECT_TRUE(watch.contains("err:   Glide log probe two\n"));
}

}  // namespace
}  // namespace vexa
