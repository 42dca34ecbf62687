/*
 * Runs the shader cache on real Windows files: creates them, checks that they are held
 * exclusively, releases them and reads the record back through a new holder. The environment
 * variable must be set before getShaderCachePaths is called, as the folder comes from it.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "backend/shaders/shader_cache_files.h"
#include "irkit/ir/test_corpus.h"
#include "irkit/ir/validator.h"
#include "support/log_watch.h"
#include "support/win32_env.h"

namespace vexa {
namespace {

using testing::HasSubstr;

// Gives an empty vector if no program validates, which the test turns into a failure of its own.
std::vector<uint8_t> firstValidIr() {
  for (const irkit::test::CorpusProgram& program : irkit::test::buildCorpus()) {
    if (irkit::ir::Validator(program.builder).validate())
      return irkit::test::serializeProgram(program.builder);
  }
  return {};
}

VexaShaderMetadata fragmentMetadata() {
  VexaShaderMetadata metadata;
  metadata.stage = VexaStageFragment;
  return metadata;
}

// A file that cannot be opened gives an empty string, which the test takes as the sign of an
// exclusive hold.
std::string readFile(const std::string& path) {
  std::ifstream in(str::tows(path.c_str()).c_str(), std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(ShaderCacheFilesWin32, FilesAreCreatedHeldExclusivelyAndReadBack) {
  test::TempFolder temp;
  const std::string folder = temp.file("cache");
  test::ScopedEnv path("VEXA_SHADER_CACHE_PATH", folder);
  test::LogWatch log;
  VexaShaderCachePaths paths = getShaderCachePaths();
  ASSERT_EQ(paths.directory, folder);
  const std::string lutPath = folder + "\\" + paths.lutFile;

  std::vector<uint8_t> ir = firstValidIr();
  ASSERT_FALSE(ir.empty());
  {
    // The scope matters: this holder must be destroyed before the files can be read and opened
    // again.
    VexaShaderCacheFiles first(paths);
    ASSERT_FALSE(first.openCacheFiles());
    // The folder does not exist yet: it is made on the way.
    ASSERT_TRUE(first.createCacheFiles());
    auto entry = first.writeShaderData(ir, fragmentMetadata(), VexaBindingLayout(VexaStageFragment));
    ASSERT_TRUE(entry);
    ASSERT_TRUE(first.writeIndexEntry("ps", VexaIrShaderCreateInfo(), *entry));
    // Flushed first, so that an empty read means no access rather than data not yet written.
    first.flush();
    // Not even readable by others while held.
    EXPECT_TRUE(readFile(lutPath).empty());

    // Another holder, as a second process would be, gets neither file.
    VexaShaderCacheFiles second(paths);
    EXPECT_FALSE(second.openCacheFiles());
    EXPECT_FALSE(second.createCacheFiles());
    if (log.available()) {
      EXPECT_THAT(log.text(), HasSubstr(", disabling cache"));
    }
  }
  // The second holder truncated nothing: the record reads back below.
  std::string lut = readFile(lutPath);
  // The length is given because the literal holds a zero byte, at which the string would otherwise
  // end after five characters.
  EXPECT_EQ(lut.substr(0, 10), std::string("VEXA\x04\x00v0.3", 10));

  VexaShaderCacheFiles reopened(paths);
  VexaShaderCacheIndex index;
  ASSERT_TRUE(reopened.openCacheFiles());
  ASSERT_TRUE(reopened.readIndex(index));
  ASSERT_EQ(index.size(), 1u);
  VexaCachedShaderData data;
  ASSERT_TRUE(reopened.loadShaderData(index.begin()->second, data));
  EXPECT_EQ(data.ir, ir);
  if (log.available()) {
    EXPECT_THAT(log.text(), HasSubstr("Created cache file: " + folder + "\\" + paths.binFile));
    EXPECT_THAT(log.text(), HasSubstr("Found cache file: " + folder + "\\" + paths.binFile));
    EXPECT_THAT(log.text(), HasSubstr("Cache: 1 shaders (0 kB)"));
  }
}

}  // namespace
}  // namespace vexa
