#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "backend/shaders/shader_cache_checksum.h"
#include "support/win32_env.h"
#include "support/win32_process.h"

namespace vexa {
namespace {

using testing::HasSubstr;
using testing::Not;

// Each run of the probe logs to a folder of its own.
class ShaderCacheProbe {
public:
  ShaderCacheProbe()
  : m_cachePath("VEXA_SHADER_CACHE_PATH", m_folder.file("cache")),
    m_level("TESK_LOG_LEVEL", "debug"),
    m_debug("VEXA_DEBUG", nullptr),
    m_switch("VEXA_SHADER_CACHE", nullptr) {}

  // The probe's last output line, without its end; its log is log(run).
  std::string run(int run, const wchar_t* arguments = L"") {
    CreateDirectoryW(str::tows(logFolder(run).c_str()).c_str(), nullptr);
    CreateDirectoryW(str::tows(logFolder(run + 1).c_str()).c_str(), nullptr);
    test::ScopedEnv logPath("TESK_LOG_PATH", logFolder(run));
    test::ScopedEnv childLogPath("TESK_CHILD_LOG_PATH", logFolder(run + 1));
    test::HelperRun result =
      test::runHelperCapturing(L"shader_cache_probe", arguments, m_folder.file("out.txt"), 120000);
    EXPECT_TRUE(result.ended);
    // A nested copy may write to the same output first.
    std::string output = result.output.substr(0, result.output.find_last_not_of("\r\n") + 1);
    return output.substr(output.find_last_of('\n') + 1);
  }

  std::string log(int run) const {
    return test::readFile(logFolder(run) + "\\shader_cache_probe_glide2x.log").value_or("");
  }

  // The one pair of cache files the probe made; empty when there is none.
  std::string cacheFilePath(const char* extension) const {
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileW(str::tows(m_folder.file(std::string("cache\\*") + extension).c_str()).c_str(),
                                   &found);
    if (search == INVALID_HANDLE_VALUE)
      return std::string();
    FindClose(search);
    return m_folder.file("cache\\" + str::fromws(found.cFileName));
  }

  std::string cacheFile(const char* extension) const {
    std::string path = cacheFilePath(extension);
    return path.empty() ? std::string() : test::readFile(path).value_or("");
  }

  // Overwrites the start of the one cache file of the extension.
  void patchCacheFile(const char* extension, const std::string& start) const {
    std::string path = cacheFilePath(extension);
    ASSERT_FALSE(path.empty());
    std::fstream file(str::tows(path.c_str()).c_str(), std::ios::binary | std::ios::in | std::ios::out);
    ASSERT_TRUE(file.write(start.data(), std::streamsize(start.size())));
  }

private:
  std::string logFolder(int run) const { return m_folder.file("log" + std::to_string(run)); }

  test::TempFolder m_folder;
  test::ScopedEnv m_cachePath;
  test::ScopedEnv m_level;
  test::ScopedEnv m_debug;
  test::ScopedEnv m_switch;
};

TEST(ShaderCacheProcesses, ASecondRunBuildsFromTheCacheWithoutItsConverter) {
  ShaderCacheProbe probe;
  EXPECT_EQ("hits=0 converts=3", probe.run(1));
  EXPECT_THAT(probe.log(1), HasSubstr("info:  Created cache file: "));
  const std::string lut = probe.cacheFile(".vexa.lut");
  EXPECT_EQ(std::string("VEXA\x04\x00v0.3", 10), lut.substr(0, 10));

  EXPECT_EQ("hits=3 converts=0", probe.run(3));
  const std::string second = probe.log(3);
  EXPECT_THAT(second, HasSubstr("info:  Found cache file: "));
  EXPECT_THAT(second, HasSubstr("info:  Cache: 3 shaders (0 kB)"));
  EXPECT_THAT(second, HasSubstr("debug: Shader cache hit: vs_0 (offset: 0, size: "));
  EXPECT_THAT(second, HasSubstr("debug: Shader cache hit: vs_2 (offset: "));
  EXPECT_THAT(second, Not(HasSubstr("Created cache file")));
  // Nothing new was added, so nothing was written.
  EXPECT_EQ(lut, probe.cacheFile(".vexa.lut"));
}

// Entries written with the version before this one hold IR that older
// passes legalized: none of them is served, and the cache starts afresh.
TEST(ShaderCacheProcesses, EntriesOfTheVersionBeforeAreNotServed) {
  ShaderCacheProbe probe;
  ASSERT_EQ("hits=0 converts=3", probe.run(1));
  probe.patchCacheFile(".vexa.lut", std::string("VEXA\x04\x00v0.2", 10));

  EXPECT_EQ("hits=0 converts=3", probe.run(3));
  EXPECT_THAT(probe.log(3), HasSubstr("Cache was created with VEXA version v0.2, but current version is v0.3. "
                                      "Discarding old cache."));
  EXPECT_THAT(probe.log(3), Not(HasSubstr("Shader cache hit")));
  EXPECT_EQ(std::string("VEXA\x04\x00v0.3", 10), probe.cacheFile(".vexa.lut").substr(0, 10));

  EXPECT_EQ("hits=3 converts=0", probe.run(5));
}

TEST(ShaderCacheProcesses, ASecondProcessWhileTheFilesAreHeldGetsADisabledCache) {
  ShaderCacheProbe probe;
  ASSERT_EQ("hits=0 converts=3", probe.run(1));
  const std::string lut = probe.cacheFile(".vexa.lut");
  const std::string bin = probe.cacheFile(".vexa.bin");

  // The nested copy neither hits nor converts: its look-ups and adds find
  // the cache off.
  EXPECT_EQ("hits=3 converts=0 child=0 converts=0", probe.run(3, L"nested"));
  EXPECT_THAT(probe.log(4), HasSubstr(".vexa.bin, disabling cache"));
  EXPECT_THAT(probe.log(4), Not(HasSubstr("Created cache file")));
  EXPECT_EQ(lut, probe.cacheFile(".vexa.lut"));
  EXPECT_EQ(bin, probe.cacheFile(".vexa.bin"));
}

}  // namespace
}  // namespace vexa
