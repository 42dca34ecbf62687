/*
 * Checks where Logger::log sends a message: to the logger registered for the calling thread, or to
 * stderr if there is none. A RecordingLogger is registered for as long as it lives and keeps its
 * lines, so the tests control the target through object lifetimes.
 */
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "irkit/util/logger.h"
#include "irkit/recording_logger.h"

using irkit::test::RecordingLogger;
using irkit::util::Logger;
using irkit::util::LogLevel;

namespace {


// GoogleTest allows one stderr capture at a time, so this must not be called while another is
// open.
std::string logToStderr(LogLevel level, const char* text) {
  testing::internal::CaptureStderr();
  Logger::log(level, text);
  return testing::internal::GetCapturedStderr();
}

}

TEST(IrkitLogger, WithoutLoggerWritesToStderr) {
  EXPECT_EQ(LogLevel::Info, Logger::getThreadMinimumLevel());
  EXPECT_EQ("warn: careful\n", logToStderr(LogLevel::Warn, "careful"));
  EXPECT_EQ("debug: d\n", logToStderr(LogLevel::Debug, "d"));
  EXPECT_EQ("info: i\n", logToStderr(LogLevel::Info, "i"));
  EXPECT_EQ("err: e\n", logToStderr(LogLevel::Error, "e"));
  // A value without a name is printed as a number, with no colon before the text.
  EXPECT_EQ("LogLevel(7)odd\n", logToStderr(LogLevel(7), "odd"));
}

// The minimum level is only reported to callers; log() itself still passes a Debug line to a
// logger whose minimum is Error.
TEST(IrkitLogger, RegisteredLoggerReceivesEverythingUnfiltered) {
  RecordingLogger logger(LogLevel::Error);
  EXPECT_EQ(LogLevel::Error, Logger::getThreadMinimumLevel());

  EXPECT_EQ("", logToStderr(LogLevel::Debug, "quiet"));
  EXPECT_EQ(std::vector<std::string> { "debug: quiet" }, logger.lines);
}

TEST(IrkitLogger, OtherThreadsDoNotSeeTheLogger) {
  RecordingLogger logger;
  std::string output;
  // Starts at a value other than the expected Info, so the thread must really have written it.
  LogLevel otherLevel = LogLevel::Error;

  testing::internal::CaptureStderr();
  std::thread other([&] {
    otherLevel = Logger::getThreadMinimumLevel();
    Logger::log(LogLevel::Warn, "from the other thread");
  });
  other.join();
  output = testing::internal::GetCapturedStderr();

  EXPECT_EQ(LogLevel::Info, otherLevel);
  EXPECT_EQ("warn: from the other thread\n", output);
  EXPECT_TRUE(logger.lines.empty());
}

TEST(IrkitLogger, RegistrationsNest) {
  RecordingLogger outer;
  {
    RecordingLogger inner;
    Logger::log(LogLevel::Info, "to inner");
    EXPECT_EQ(1u, inner.lines.size());
  }

  Logger::log(LogLevel::Info, "to outer");
  EXPECT_EQ(std::vector<std::string> { "info: to outer" }, outer.lines);
}

TEST(IrkitLogger, DestroyingAnOuterLoggerFirstKeepsTheInnerOne) {
  auto outer = std::make_unique<RecordingLogger>();
  auto inner = std::make_unique<RecordingLogger>();

  // The outer logger's end must not unregister the inner one, and the inner one's end must not
  // bring back the destroyed outer one.
  outer.reset();
  Logger::log(LogLevel::Info, "still inner");
  EXPECT_EQ(1u, inner->lines.size());

  inner.reset();
  EXPECT_EQ("info: nobody\n", logToStderr(LogLevel::Info, "nobody"));
}
