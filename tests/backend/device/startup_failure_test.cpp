#include "backend/device/startup_failure.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "support/win32_process.h"
#include "support/win32_env.h"
#include "util/utf.h"

namespace vexa {
namespace {

using test::ScopedEnv;
using test::TempFolder;

// A failed start-up used to end the process with code 0, which tells a
// launcher that the game ran and quit normally.
TEST(StartupFailureTest, DeviceCreationFailureLogsAndExitsWithCodeOne) {
  TempFolder folder;
  ScopedEnv path("TESK_LOG_PATH", folder.path().c_str());
  ScopedEnv level("TESK_LOG_LEVEL", "info");
  ScopedEnv debug("VEXA_DEBUG", nullptr);
  EXPECT_EQ(1u, test::runHelperProgram(L"startup_failure_probe", L""));

  std::ifstream file(str::tows(folder.file("startup_failure_probe_glide2x.log").c_str()).c_str(), std::ios::binary);
  std::ostringstream text;
  text << file.rdbuf();
  EXPECT_NE(std::string::npos, text.str().find("err:   Failed to initialize VEXA device.\r\n")) << text.str();
}

}  // namespace
}  // namespace vexa
