#include "backend/shaders/shader_cache.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <thread>

#include "backend/shaders/shader_cache_support.h"
#include "ir_shader_support.h"
#include "support/eventually.h"

namespace vexa {
namespace {

using test::eventually;
using test::FakeCacheEnv;
using test::PassthroughVertex;
using test::TextConverter;

constexpr const char* CacheFolder = "C:\\cache";
const std::string CacheLut = "C:\\cache\\81985b1128ff768b.vexa.lut";
const std::string CacheBin = "C:\\cache\\81985b1128ff768b.vexa.bin";

std::string shaderName(int i) { return "vs_" + std::to_string(i); }

Rc<VexaIrShader> newShader(const std::string& name) {
  return new VexaIrShader(VexaIrShaderCreateInfo(), new TextConverter(name, PassthroughVertex));
}

size_t threadCount() {
  return size_t(std::distance(std::filesystem::directory_iterator("/proc/self/task"), {}));
}

class ShaderCacheTest : public testing::Test {
protected:
  ShaderCacheTest() : m_env({ { "VEXA_SHADER_CACHE_PATH", CacheFolder } }, "C:\\Games\\Foo\\foo.exe") {}

  bool logged(const std::string& text) { return m_log.contains(text); }

  size_t indexRecords() {
    VexaShaderCacheFiles files(getShaderCachePaths());
    VexaShaderCacheIndex index;
    return files.openCacheFiles() && files.readIndex(index) ? index.size() : 0;
  }

  // Adds a new shader, lets the cache go and tells whether the writer
  // compiled the shader to write it.
  static bool addAndRelease(Rc<VexaShaderCache>& cache, const std::string& name) {
    Rc<TextConverter> converter = new TextConverter(name, PassthroughVertex);
    cache->addShader(new VexaIrShader({}, converter));
    cache = nullptr;
    return converter->converts.load() != 0;
  }

  FakeCacheEnv m_env;
  test::CacheLog m_log;
};

TEST_F(ShaderCacheTest, FewerThanABatchAreWrittenAtTheLastReleaseAndReadByTheNextInstance) {
  std::vector<uint32_t> codes[2];
  {
    Rc<VexaShaderCache> cache = VexaShaderCache::getInstance();
    EXPECT_EQ(VexaShaderCacheState::Created, cache->getState());
    EXPECT_EQ(nullptr, cache->lookupShader(shaderName(0), {}));
    for (int i = 0; i < 31; i++) {
      Rc<VexaIrShader> shader = newShader(shaderName(i));
      if (i == 7)
        codes[0] = shader->getCode(nullptr, nullptr).words();
      cache->addShader(shader);
    }
    EXPECT_EQ(0u, FakeCacheEnv::s_files.at(CacheLut)->flushCount.load());
  }
  EXPECT_TRUE(logged("Created cache file: " + CacheBin));
  EXPECT_EQ(1u, FakeCacheEnv::s_files.at(CacheLut)->flushCount.load());

  Rc<VexaShaderCache> cache = VexaShaderCache::getInstance();
  EXPECT_TRUE(cache->hasState(VexaShaderCacheState::Loaded));
  EXPECT_TRUE(logged("Found cache file: " + CacheBin));
  EXPECT_TRUE(logged("Cache: 31 shaders ("));
  Rc<VexaIrShader> hit = cache->lookupShader(shaderName(7), {});
  ASSERT_NE(nullptr, hit);
  EXPECT_TRUE(logged("Shader cache hit: vs_7 (offset: "));
  EXPECT_EQ(VexaStageVertex, hit->getShaderMetadata().stage);
  codes[1] = hit->getCode(nullptr, nullptr).words();
  EXPECT_EQ(codes[0], codes[1]);

  VexaIrShaderCreateInfo other;
  other.flags = 1;
  EXPECT_EQ(nullptr, cache->lookupShader(shaderName(7), other));
  EXPECT_TRUE(logged("Shader cache miss: vs_7"));

  // A shader the files hold is not queued again.
  EXPECT_FALSE(addAndRelease(cache, shaderName(3)));
  EXPECT_EQ(31u, indexRecords());
}

TEST_F(ShaderCacheTest, AFullBatchIsFlushedWhileTheCacheLives) {
  Rc<VexaShaderCache> cache = VexaShaderCache::getInstance();
  for (int i = 0; i < 33; i++)
    cache->addShader(newShader(shaderName(i)));
  Rc<test::MemoryFile> lut = FakeCacheEnv::s_files.at(CacheLut);
  ASSERT_TRUE(eventually([&] { return lut->flushCount.load() == 1; }));
  // The writer waits for the next 31 before it writes the 33rd.
  EXPECT_EQ(32u, indexRecords());
  cache = nullptr;
  EXPECT_EQ(2u, lut->flushCount.load());
  EXPECT_EQ(33u, indexRecords());
}

TEST_F(ShaderCacheTest, AnAddWhileDisabledQueuesNothingAndStartsNoThread) {
  FakeCacheEnv noPath({}, "C:\\Games\\Foo\\foo.exe");
  const size_t threads = threadCount();
  Rc<TextConverter> converter = new TextConverter("vs", PassthroughVertex);
  {
    Rc<VexaShaderCache> cache = VexaShaderCache::getInstance();
    cache->addShader(new VexaIrShader({}, converter));
    EXPECT_EQ(VexaShaderCacheState::Disabled, cache->getState());
    EXPECT_EQ(threads, threadCount());
    EXPECT_EQ(nullptr, cache->lookupShader("vs", {}));
  }
  EXPECT_TRUE(logged("No path found for shader cache, consider setting VEXA_SHADER_CACHE_PATH."));
  EXPECT_EQ(0, converter->converts.load());
  EXPECT_TRUE(FakeCacheEnv::s_files.empty());
}

TEST_F(ShaderCacheTest, AFailedAppendDisablesTheCacheAndEndsTheWriter) {
  Rc<VexaShaderCache> cache = VexaShaderCache::getInstance();
  ASSERT_EQ(VexaShaderCacheState::Created, cache->getState());
  FakeCacheEnv::s_files.at(CacheBin)->failAppendsAfter = 40;
  for (int i = 0; i < 32; i++)
    cache->addShader(newShader(shaderName(i)));
  ASSERT_TRUE(eventually([&] { return cache->getState() == VexaShaderCacheState::Disabled; }));
  EXPECT_TRUE(logged("Failed to write cache file."));
  EXPECT_EQ(0u, FakeCacheEnv::s_files.at(CacheLut)->flushCount.load());

  // Nothing is queued any more; the release joins the ended writer.
  EXPECT_FALSE(addAndRelease(cache, "late"));
  EXPECT_EQ(0u, FakeCacheEnv::s_files.at(CacheLut)->flushCount.load());
}

TEST_F(ShaderCacheTest, AShaderThatDoesNotCompileIsSkipped) {
  {
    Rc<VexaShaderCache> cache = VexaShaderCache::getInstance();
    Rc<TextConverter> broken = new TextConverter("broken", PassthroughVertex);
    broken->throwsLeft = 1;
    cache->addShader(new VexaIrShader({}, broken));
    cache->addShader(newShader("good"));
  }
  EXPECT_TRUE(logged("Shader broken cannot be cached: conversion failed"));
  EXPECT_FALSE(logged("Failed to write cache file."));
  EXPECT_EQ(1u, indexRecords());
}

// Writes vs_0 and vs_1, then flips a byte of vs_0's IR.
void writeTwoAndDamageTheFirst() {
  {
    Rc<VexaShaderCache> cache = VexaShaderCache::getInstance();
    cache->addShader(newShader(shaderName(0)));
    cache->addShader(newShader(shaderName(1)));
  }
  FakeCacheEnv::s_files.at(CacheBin)->bytes[9] ^= 0x40;
}

TEST_F(ShaderCacheTest, ADamagedShaderReplacesTheFilesAndLaterLookupsMiss) {
  writeTwoAndDamageTheFirst();
  Rc<VexaShaderCache> cache = VexaShaderCache::getInstance();
  EXPECT_EQ(nullptr, cache->lookupShader(shaderName(0), {}));
  EXPECT_TRUE(logged("Checksum mismatch for cached shader"));
  EXPECT_TRUE(logged("Failed to load cached shader vs_0"));
  EXPECT_EQ(VexaShaderCacheState::Created, cache->getState());
  EXPECT_FALSE(cache->hasState(VexaShaderCacheState::Loaded));
  EXPECT_EQ(10u, FakeCacheEnv::s_files.at(CacheLut)->bytes.size());
  EXPECT_EQ(nullptr, cache->lookupShader(shaderName(1), {}));

  // vs_1's key is still in the index: adding it writes nothing.
  EXPECT_FALSE(addAndRelease(cache, shaderName(1)));
  EXPECT_EQ(0u, indexRecords());
}

TEST_F(ShaderCacheTest, AFailedReplaceDisablesTheCacheAndTheWriterDropsItsBatch) {
  writeTwoAndDamageTheFirst();
  Rc<VexaShaderCache> cache = VexaShaderCache::getInstance();
  Rc<TextConverter> converter = new TextConverter("queued", PassthroughVertex);
  cache->addShader(new VexaIrShader({}, converter));
  FakeCacheEnv::s_folders.clear();
  FakeCacheEnv::s_canCreateFolders = false;
  EXPECT_EQ(nullptr, cache->lookupShader(shaderName(0), {}));
  EXPECT_TRUE(logged("Failed to re-initialize shader cache vs_0"));
  EXPECT_EQ(VexaShaderCacheState::Disabled, cache->getState());

  // The files could not be replaced: there is nothing to write to, which
  // is no write failure.
  cache = nullptr;
  EXPECT_EQ(0, converter->converts.load());
  EXPECT_FALSE(logged("Failed to write cache file."));
}

// The look-up of vs_1 gets past the state while the failed load of vs_0
// replaces the files; it must find the new state under the lock.
struct ReplacingLookup {
  static inline Rc<::util::FileIface> (*open)(const std::string&, ::util::FileFlags) = nullptr;
  static inline VexaShaderCache* cache = nullptr;
  static inline std::function<bool()> secondLookupWaits;
  static inline std::thread second;
  static inline Rc<VexaIrShader> secondResult;

  static Rc<::util::FileIface> openDuringReplace(const std::string& path, ::util::FileFlags flags) {
    if (flags.test(::util::FileFlag::Truncate) && !second.joinable()) {
      second = std::thread([] { secondResult = cache->lookupShader(shaderName(1), {}); });
      EXPECT_TRUE(eventually(secondLookupWaits));
    }
    return open(path, flags);
  }
};

TEST_F(ShaderCacheTest, ALookupRacingAReplaceNeitherLoadsNorReplacesAgain) {
  writeTwoAndDamageTheFirst();
  Rc<VexaShaderCache> cache = VexaShaderCache::getInstance();
  ASSERT_EQ(VexaShaderCacheState::Loaded, cache->getState());
  ReplacingLookup::open = shaderCacheEnv().openFile;
  ReplacingLookup::cache = cache.ptr();
  ReplacingLookup::secondLookupWaits = [this] { return logged("Shader cache hit: vs_1"); };
  shaderCacheEnv().openFile = ReplacingLookup::openDuringReplace;

  EXPECT_EQ(nullptr, cache->lookupShader(shaderName(0), {}));
  ASSERT_TRUE(ReplacingLookup::second.joinable());
  ReplacingLookup::second.join();
  EXPECT_EQ(nullptr, ReplacingLookup::secondResult);
  EXPECT_FALSE(logged("Failed to load cached shader vs_1"));
  EXPECT_EQ(VexaShaderCacheState::Created, cache->getState());
  EXPECT_EQ(10u, FakeCacheEnv::s_files.at(CacheLut)->bytes.size());
}

TEST_F(ShaderCacheTest, AReleaseOvertakenByGetInstanceLeavesTheObjectToTheLastOne) {
  Rc<VexaShaderCache> first = VexaShaderCache::getInstance();
  VexaShaderCache* raw = first.ptr();
  // A holder outside any Rc drops its count to zero, but its freeInstance
  // comes late.
  raw->incRef();
  first = nullptr;
  ASSERT_EQ(0u, raw->decRef());
  Rc<VexaShaderCache> second = VexaShaderCache::getInstance();
  EXPECT_EQ(raw, second.ptr());
  second = nullptr;
  // Still alive for the late call, which ends it.
  EXPECT_EQ(VexaShaderCacheState::Created, raw->getState());
  VexaShaderCache::freeInstance(raw);
  // The next instance is a new object, which finds the files made above.
  EXPECT_EQ(VexaShaderCacheState::Loaded, VexaShaderCache::getInstance()->getState());
}

TEST_F(ShaderCacheTest, AtProcessExitTheWriterIsNotJoinedAndItsBatchIsDropped) {
  shaderCacheEnv().isDllShutdownInProgress = [] { return true; };
  {
    Rc<VexaShaderCache> cache = VexaShaderCache::getInstance();
    cache->addShader(newShader(shaderName(0)));
  }
  // The last release returned at once; the object and its waiting writer
  // are left to the process's end.
  EXPECT_TRUE(FakeCacheEnv::s_files.at(CacheBin)->bytes.empty());
  EXPECT_EQ(0u, FakeCacheEnv::s_files.at(CacheLut)->flushCount.load());
}

}  // namespace
}  // namespace vexa
