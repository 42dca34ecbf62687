/*
 * Writes shader cache files into a fake in-memory environment, damages them or the entries read
 * from them, and checks what the reader accepts. writeShaderData appends IR, metadata and binding
 * layout to the data file and returns the entry that writeIndexEntry stores under the name and
 * create info. Reading goes the other way: openCacheFiles, readIndex, a lookup by key, then
 * loadShaderData. The files live in static state of FakeCacheEnv, so a new VexaShaderCacheFiles
 * sees what an earlier one wrote, and tests change the bytes through lut() and bin().
 */
#include "backend/shaders/shader_cache_files.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "backend/shaders/shader_cache_records.h"
#include "backend/shaders/shader_cache_support.h"
#include "irkit/ir/validator.h"
#include "irkit/ir/test_corpus.h"

namespace vexa {
namespace {

using test::CacheLog;
using test::FakeCacheEnv;
using test::MemoryFile;
using testing::HasSubstr;

constexpr const char* CacheDir = "C:\\cache";
constexpr const char* ExePath = "C:\\Games\\Foo\\foo.exe";
// lut() and bin() look the files up by these exact paths with at(), which throws if
// getShaderCachePaths forms other names.
const std::string LutPath = "C:\\cache\\81985b1128ff768b.vexa.lut";
const std::string BinPath = "C:\\cache\\81985b1128ff768b.vexa.bin";

// Counts only the corpus programs that pass validation, so the argument is not a position in the
// corpus; at() throws if there are too few.
std::vector<uint8_t> validIr(size_t which) {
  std::vector<std::vector<uint8_t>> programs;
  for (const irkit::test::CorpusProgram& program : irkit::test::buildCorpus()) {
    if (irkit::ir::Validator(program.builder).validate())
      programs.push_back(irkit::test::serializeProgram(program.builder));
  }
  return programs.at(which);
}

VexaShaderMetadata makeVertexMetadata(uint32_t specIdMask) {
  VexaShaderMetadata metadata;
  metadata.stage = VexaStageVertex;
  metadata.specIdMask = specIdMask;
  VexaShaderIoVar var;
  var.location = 1;
  var.componentCount = 4;
  var.semanticName = "TEXCOORD";
  metadata.outputs.add(var);
  return metadata;
}

VexaBindingLayout makeVertexLayout() {
  VexaBindingLayout layout(VexaStageVertex);
  VexaShaderBinding binding = {};
  binding.descriptorType = 6;
  binding.stages = VexaStageVertex;
  binding.viewType = 0xff;
  layout.addBindings(1, &binding);
  layout.addPushData({ VexaStageVertex, 4, 32, 8, 0x1 });
  return layout;
}

// The flags make keys differ; the one stream output gives the create info a part of variable
// length to write and read.
VexaIrShaderCreateInfo makeCreateInfo(uint32_t flags) {
  VexaIrShaderCreateInfo info;
  info.flags = flags;
  info.rasterStream = -1;
  info.streamOutputs.push_back({ "SV_Position", 0, 0xf, 0, 1, 0, 16 });
  return info;
}

class ShaderCacheFilesTest : public testing::Test {
protected:
  ShaderCacheFilesTest() : m_env({ { "VEXA_SHADER_CACHE_PATH", CacheDir } }, ExePath) {}

  VexaShaderCacheFiles newFiles() { return VexaShaderCacheFiles(getShaderCachePaths()); }

  // Creates the files and stores two shaders: "vs" (flags 1) and "ps".
  void writeTwoShaders() {
    // A failed ASSERT in here leaves only this helper, not the test that called it.
    VexaShaderCacheFiles files = newFiles();
    // Creating starts both files over. The case loops call this helper each round and need that:
    // the first record must lie at offset 0 again.
    ASSERT_TRUE(files.createCacheFiles());
    for (uint32_t i = 0; i < 2; i++) {
      auto entry = files.writeShaderData(validIr(i), makeVertexMetadata(i + 1), makeVertexLayout());
      ASSERT_TRUE(entry);
      // The data goes first because the index record needs the entry that writing it returns.
      ASSERT_TRUE(files.writeIndexEntry(i ? "ps" : "vs", makeCreateInfo(i + 1), *entry));
    }
  }

  VexaShaderCacheEntry findEntry(const VexaShaderCacheIndex& index, const char* name, uint32_t flags) {
    auto found = index.find({ name, makeCreateInfo(flags) });
    // A missing key is reported and gives an empty entry, so end() is not dereferenced.
    EXPECT_NE(found, index.end());
    return found == index.end() ? VexaShaderCacheEntry() : found->second;
  }

  std::vector<uint8_t>& lut() { return FakeCacheEnv::s_files.at(LutPath)->bytes; }
  std::vector<uint8_t>& bin() { return FakeCacheEnv::s_files.at(BinPath)->bytes; }

  FakeCacheEnv m_env;
  CacheLog m_log;
};

TEST_F(ShaderCacheFilesTest, WrittenShadersReadBackEqual) {
  writeTwoShaders();
  EXPECT_THAT(m_log.text(), HasSubstr("Created cache file: " + BinPath + "\n"));
  // Four bytes of magic, a two-byte length with the low byte first, then a version of that length:
  // 4 + 2 + 4 = 10 bytes before the first record.
  EXPECT_EQ(std::vector<uint8_t>(lut().begin(), lut().begin() + 10),
            (std::vector<uint8_t>{ 'V', 'E', 'X', 'A', 4, 0, 'v', '0', '.', '3' }));

  VexaShaderCacheFiles files = newFiles();
  VexaShaderCacheIndex index;
  ASSERT_TRUE(files.openCacheFiles());
  ASSERT_TRUE(files.readIndex(index));
  EXPECT_THAT(m_log.text(), HasSubstr("Found cache file: " + BinPath + "\n"));
  EXPECT_THAT(m_log.text(), HasSubstr("Cache: 2 shaders (0 kB)\n"));
  ASSERT_EQ(index.size(), 2u);

  for (uint32_t i = 0; i < 2; i++) {
    VexaCachedShaderData data;
    ASSERT_TRUE(files.loadShaderData(findEntry(index, i ? "ps" : "vs", i + 1), data));
    EXPECT_EQ(data.ir, validIr(i));
    EXPECT_EQ(data.metadata.specIdMask, i + 1);
    EXPECT_EQ(data.metadata.outputs, makeVertexMetadata(0).outputs);
    EXPECT_EQ(data.layout.getBindings()[0], makeVertexLayout().getBindings()[0]);
    EXPECT_EQ(data.layout.getPushData(1), makeVertexLayout().getPushData(1));
  }
  // The key is the name and the whole create info.
  EXPECT_EQ(index.count({ "vs", makeCreateInfo(2) }), 0u);
}

TEST_F(ShaderCacheFilesTest, LastRecordOfAKeyWins) {
  VexaShaderCacheFiles files = newFiles();
  ASSERT_TRUE(files.createCacheFiles());
  auto first = files.writeShaderData(validIr(0), makeVertexMetadata(1), makeVertexLayout());
  auto second = files.writeShaderData(validIr(1), makeVertexMetadata(2), makeVertexLayout());
  ASSERT_TRUE(first && second);
  ASSERT_TRUE(files.writeIndexEntry("vs", makeCreateInfo(1), *first));
  ASSERT_TRUE(files.writeIndexEntry("vs", makeCreateInfo(1), *second));

  // The first object is still alive here; the fake environment lets a second one open the same
  // files.
  VexaShaderCacheFiles reopened = newFiles();
  VexaShaderCacheIndex index;
  ASSERT_TRUE(reopened.openCacheFiles() && reopened.readIndex(index));
  ASSERT_EQ(index.size(), 1u);
  EXPECT_EQ(findEntry(index, "vs", 1).offset, second->offset);
}

TEST_F(ShaderCacheFilesTest, HeaderVersionDecidesAndMagicDoesNot) {
  struct Case {
    std::vector<uint8_t> header;
    bool reads;
    // The file ends inside the header, without the two records.
    bool cut = false;
  };
  // The version must match as a whole: v0.4 is refused like the older ones, and v0.30 catches a
  // check that compares only the first four characters. The last header ends after one byte of the
  // length.
  const Case cases[] = {
    // Records of v0.1 type constant buffers otherwise than their modules do.
    { { 'V', 'E', 'X', 'A', 4, 0, 'v', '0', '.', '1' }, false },
    // Records of v0.2 hold IR the older passes legalized.
    { { 'V', 'E', 'X', 'A', 4, 0, 'v', '0', '.', '2' }, false },
    { { 'V', 'E', 'X', 'A', 4, 0, 'v', '0', '.', '4' }, false },
    { { 'V', 'E', 'X', 'A', 5, 0, 'v', '0', '.', '3', '0' }, false },
    { { 'N', 'O', 'P', 'E', 4, 0, 'v', '0', '.', '3' }, true },
    { { 'V', 'E', 'X', 'A', 4 }, false, true },
  };
  for (const Case& c : cases) {
    writeTwoShaders();
    // Unless the case cuts the file, the two good records follow the new header, so a refusal
    // comes from the header. The 11 bytes of the v0.30 header just make the file one byte longer.
    std::vector<uint8_t> file = c.header;
    if (!c.cut)
      file.insert(file.end(), lut().begin() + 10, lut().end());
    lut() = file;
    m_log.clear();
    VexaShaderCacheFiles files = newFiles();
    VexaShaderCacheIndex index;
    // Opening succeeds even with a wrong or cut header; readIndex is what refuses it.
    ASSERT_TRUE(files.openCacheFiles());
    EXPECT_EQ(files.readIndex(index), c.reads);
    if (c.cut) {
      EXPECT_THAT(m_log.text(), HasSubstr("Failed to parse cache file header."));
    } else if (!c.reads) {
      EXPECT_THAT(m_log.text(), HasSubstr("Cache was created with VEXA version v0.")) << m_log.text();
    }
    // A version refused is every record behind it refused.
    EXPECT_EQ(index.size(), c.reads ? 2u : 0u);
    EXPECT_EQ(m_log.text().find("Cache: 2 shaders (0 kB)") != std::string::npos, c.reads);
  }
  EXPECT_THAT(m_log.text(), testing::Not(HasSubstr("but current version")));
}

TEST_F(ShaderCacheFilesTest, IndexCutInsideARecordKeepsTheRecordsBefore) {
  writeTwoShaders();
  lut().resize(lut().size() - 3);
  VexaShaderCacheFiles files = newFiles();
  VexaShaderCacheIndex index;
  ASSERT_TRUE(files.openCacheFiles());
  EXPECT_FALSE(files.readIndex(index));
  EXPECT_THAT(m_log.text(), HasSubstr("Failed to parse cache look-up table."));
  // A false result does not mean an empty index: the record read before the cut stays in it.
  EXPECT_EQ(index.size(), 1u);
}

TEST_F(ShaderCacheFilesTest, DamagedDataRecordsFailTheLoadWithTheirMessage) {
  struct Case {
    const char* what;
    void (*damage)(std::vector<uint8_t>& bin, VexaShaderCacheEntry& entry);
    const char* message;
  };
  // Each function changes either the stored bytes or the entry, which is a copy from the index.
  // Byte 5 lies in the IR; the metadata starts at irSize with the stage, where 0x3 sets two bits.
  const Case cases[] = {
    { "flipped IR byte", [](std::vector<uint8_t>& b, VexaShaderCacheEntry&) { b[5] ^= 0x10; },
      "Checksum mismatch for cached shader" },
    { "IR size past the file",
      [](std::vector<uint8_t>&, VexaShaderCacheEntry& e) { e.irSize = 0xfffffff0u; },
      "Failed to read cached shader binary" },
    { "offset past the file",
      [](std::vector<uint8_t>&, VexaShaderCacheEntry& e) { e.offset = 0xffffffffffull; },
      "Failed to read cached shader binary" },
    { "metadata stage",
      [](std::vector<uint8_t>& b, VexaShaderCacheEntry& e) { b[e.irSize] = 0x3; },
      "Failed to read cached shader metadata" },
    { "metadata size",
      [](std::vector<uint8_t>&, VexaShaderCacheEntry& e) { e.metadataSize += 1; },
      "Failed to read cached shader binding layout" },
    { "binding type",
      [](std::vector<uint8_t>& b, VexaShaderCacheEntry& e) { b[e.irSize + e.metadataSize - 28] = 0x40; },
      "Failed to read cached shader binding layout" },
  };
  for (const Case& c : cases) {
    // The damage stays in the shared file, so each case writes the files again.
    writeTwoShaders();
    VexaShaderCacheFiles files = newFiles();
    VexaShaderCacheIndex index;
    ASSERT_TRUE(files.openCacheFiles() && files.readIndex(index));
    VexaShaderCacheEntry entry = findEntry(index, "vs", 1);
    // The damage functions index bin() from the start of the file, which fits the entry only at
    // offset 0.
    ASSERT_EQ(entry.offset, 0u);
    c.damage(bin(), entry);
    m_log.clear();
    VexaCachedShaderData data;
    EXPECT_FALSE(files.loadShaderData(entry, data)) << c.what;
    EXPECT_THAT(m_log.text(), HasSubstr(c.message)) << c.what;
  }
}

TEST_F(ShaderCacheFilesTest, StreamOutputCountPastTheFileFailsTheIndex) {
  writeTwoShaders();
  lut().resize(10);
  VexaShaderCacheFiles files = newFiles();
  ASSERT_TRUE(files.openCacheFiles());
  ::util::File lutFile(FakeCacheEnv::s_files.at(LutPath));
  VexaShaderCacheWriter writer(lutFile);
  VexaIrShaderCreateInfo info;
  // A name, 32 bytes of create info, then the count of stream outputs with nothing behind it. The
  // reader has to fail although the count promises 0xfffffff0 of them.
  ASSERT_TRUE(writer.writeString("vs") && writer.writeBytes(&info, 32) && writer.write(uint32_t(0xfffffff0u)));
  VexaShaderCacheIndex index;
  EXPECT_FALSE(files.readIndex(index));
  EXPECT_THAT(m_log.text(), HasSubstr("Failed to parse cache look-up table."));
}

TEST_F(ShaderCacheFilesTest, MissingFolderIsCreatedOrReported) {
  FakeCacheEnv::s_folders.clear();
  // A missing folder is a plain miss for opening; createCacheFiles is what makes it.
  EXPECT_FALSE(newFiles().openCacheFiles());
  ASSERT_TRUE(newFiles().createCacheFiles());
  EXPECT_TRUE(FakeCacheEnv::s_folders.count(CacheDir));

  FakeCacheEnv::s_folders.clear();
  FakeCacheEnv::s_canCreateFolders = false;
  m_log.clear();
  EXPECT_FALSE(newFiles().createCacheFiles());
  EXPECT_EQ(m_log.text(), std::string("Failed to create directory: ") + CacheDir + "\n");
}

TEST_F(ShaderCacheFilesTest, FailedAppendGivesNoEntry) {
  VexaShaderCacheFiles files = newFiles();
  ASSERT_TRUE(files.createCacheFiles());
  FakeCacheEnv::s_files.at(BinPath)->failAppendsAfter = 3;
  // Without an entry the caller has nothing to give to writeIndexEntry, so the index does not come
  // to point at a record that was cut short.
  EXPECT_FALSE(files.writeShaderData(validIr(0), makeVertexMetadata(1), makeVertexLayout()));
}

TEST_F(ShaderCacheFilesTest, ShadersTheLoaderWouldRefuseAreNotWritten) {
  VexaShaderCacheFiles files = newFiles();
  ASSERT_TRUE(files.createCacheFiles());
  const size_t lutBytes = lut().size();
  m_log.clear();

  VexaShaderMetadata twoStages = makeVertexMetadata(1);
  twoStages.stage |= VexaStageFragment;
  VexaBindingLayout badSet = makeVertexLayout();
  VexaShaderBinding binding = {};
  binding.stages = VexaStageVertex;
  binding.set = 40;
  badSet.addBindings(1, &binding);
  // A refused shader still returns true: it is logged and skipped, and the files stay usable.
  EXPECT_TRUE(files.writeShader("a", makeCreateInfo(1), validIr(0), twoStages, makeVertexLayout()));
  EXPECT_TRUE(files.writeShader("b", makeCreateInfo(1), validIr(0), makeVertexMetadata(1), badSet));
  // A two-byte length reaches 65535, so a name of 65536 characters is one too long.
  EXPECT_TRUE(files.writeShader(std::string(65536, 'n'), makeCreateInfo(1), validIr(0), makeVertexMetadata(1),
                                makeVertexLayout()));
  EXPECT_EQ(m_log.text(), "Shader a cannot be cached\nShader b cannot be cached\nShader " + std::string(65536, 'n') +
                          " cannot be cached\n");
  // The check comes before both appends, so a refusal leaves no data record behind without an
  // index record.
  EXPECT_TRUE(bin().empty());
  EXPECT_EQ(lut().size(), lutBytes);

  // A good one is written; a failed append is the only failure.
  EXPECT_TRUE(files.writeShader("c", makeCreateInfo(1), validIr(0), makeVertexMetadata(1), makeVertexLayout()));
  EXPECT_GT(lut().size(), lutBytes);
  // With 0 the next append to the index fails while the data file still takes its record, and that
  // alone makes writeShader return false.
  FakeCacheEnv::s_files.at(LutPath)->failAppendsAfter = 0;
  EXPECT_FALSE(files.writeShader("d", makeCreateInfo(1), validIr(0), makeVertexMetadata(1), makeVertexLayout()));
}

}  // namespace
}  // namespace vexa
