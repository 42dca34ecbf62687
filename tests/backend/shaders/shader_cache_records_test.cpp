#include "backend/shaders/shader_cache_records.h"

#include <gtest/gtest.h>

#include <map>

#include "backend/shaders/shader_cache_checksum.h"
#include "backend/shaders/shader_cache_env.h"
#include "backend/shaders/shader_cache_paths.h"
#include "backend/shaders/shader_cache_support.h"
#include "support/memory_file.h"

namespace vexa {
namespace {

using test::MemoryFile;

using FakeEnv = test::FakeCacheEnv;

TEST(ShaderCacheFormat, ChecksumsFollowTheWordWiseFnv) {
  EXPECT_EQ(computeWordChecksum("abc", 3), 0xc88fe5618ddac4fdull);
  // The length step tells an empty input from a zero word.
  uint64_t zero = 0;
  EXPECT_NE(computeWordChecksum(&zero, 8), computeWordChecksum(&zero, 0));
  EXPECT_NE(computeWordChecksum("abcdefgh1", 9), computeWordChecksum("abcdefgh", 8));
}

TEST(ShaderCacheFormat, StemHashesTheLastTwoPathComponents) {
  struct Case {
    const char* exePath;
    const char* stem;
  };
  const Case cases[] = {
    { "C:\\Games\\Foo\\foo.exe", "81985b1128ff768b" },
    { "C:\\foo.exe", "a16eb65db330e0ba" },
    { "foo.exe", "d43433de0f4b4f59" },
  };
  for (const Case& c : cases) {
    FakeEnv env({ { "VEXA_SHADER_CACHE_PATH", "D:\\cache" } }, c.exePath);
    VexaShaderCachePaths paths = getShaderCachePaths();
    EXPECT_EQ(paths.lutFile, std::string(c.stem) + ".vexa.lut") << c.exePath;
    EXPECT_EQ(paths.binFile, std::string(c.stem) + ".vexa.bin") << c.exePath;
  }
  // Another folder, the same last two components: the same files.
  FakeEnv env({ { "HOME", "/h" } }, "D:\\x\\Games\\Foo\\foo.exe");
  EXPECT_EQ(getShaderCachePaths().lutFile, "81985b1128ff768b.vexa.lut");
}

TEST(ShaderCacheFormat, FolderComesFromTheFirstVariableSet) {
  struct Case {
    std::map<std::string, std::string> vars;
    const char* directory;
  };
  const Case cases[] = {
    { { { "VEXA_SHADER_CACHE_PATH", "D:\\cache" }, { "LOCALAPPDATA", "C:\\L" } }, "D:\\cache" },
    { { { "LOCALAPPDATA", "C:\\Users\\u\\AppData\\Local" }, { "HOME", "/home/u" } }, "C:\\Users\\u\\AppData\\Local\\vexa" },
    { { { "XDG_CACHE_HOME", "/x" }, { "HOME", "/home/u" } }, "/x\\vexa" },
    { { { "HOME", "/home/u" } }, "/home/u\\.cache\\vexa" },
  };
  for (const Case& c : cases) {
    FakeEnv env(c.vars, "C:\\g\\a.exe");
    EXPECT_EQ(getShaderCachePaths().directory, c.directory);
  }

  FakeEnv none({}, "C:\\g\\a.exe");
  VexaShaderCachePaths paths = getShaderCachePaths();
  EXPECT_TRUE(paths.directory.empty() && paths.lutFile.empty() && paths.binFile.empty());
  FakeEnv noExe({ { "HOME", "/home/u" } }, "");
  paths = getShaderCachePaths();
  EXPECT_TRUE(paths.directory.empty() && paths.lutFile.empty() && paths.binFile.empty());
}

TEST(ShaderCacheFormat, SizeTextRoundsDown) {
  EXPECT_EQ(formatShaderCacheSize(0), "0 kB");
  EXPECT_EQ(formatShaderCacheSize(1048575), "1023 kB");
  EXPECT_EQ(formatShaderCacheSize(1048576), "1.0 MB");
  EXPECT_EQ(formatShaderCacheSize(1572864), "1.5 MB");
}

VexaShaderMetadata makeMetadata() {
  VexaShaderMetadata metadata;
  metadata.stage = VexaStageFragment;
  metadata.flags.bits = 0x8000000000000005ull;
  metadata.specIdMask = 0x13;
  VexaShaderIoVar position;
  position.builtIn = 0;
  position.semanticName = "SV_Position";
  metadata.inputs.add(position);
  VexaShaderIoVar color;
  color.location = 2;
  color.componentCount = 4;
  color.semanticIndex = 1;
  color.semanticName = "COLOR";
  metadata.inputs.add(color);
  metadata.outputs.add(color);
  metadata.inputPrimitive = 3;
  metadata.flatInputMask = 0x4;
  metadata.rasterStream = -1;
  metadata.controlPointCount = 3;
  metadata.streamOutStrides[3] = 16;
  return metadata;
}

VexaBindingLayout makeLayout() {
  VexaBindingLayout layout(VexaStageFragment);
  layout.addPushData({ 0x1f, 4, 0, 24, 0x3 });
  layout.addPushData({ VexaStageFragment, 4, 32, 16, 0x1 });
  VexaShaderBinding bindings[2] = {};
  bindings[0].descriptorType = 2;
  bindings[0].stages = VexaStageFragment;
  bindings[0].viewType = 1;
  bindings[0].binding = 7;
  bindings[1].descriptorType = 6;
  bindings[1].stages = VexaStageFragment;
  bindings[1].viewType = 0xff;
  bindings[1].set = 1;
  layout.addBindings(2, bindings);
  layout.addSamplerHeapEntry({ VexaStageFragment, 0, 3 });
  layout.addSpecDataEntry({ VexaStageFragment, 1, 9 });
  return layout;
}

void expectSameLayout(const VexaBindingLayout& a, const VexaBindingLayout& b) {
  EXPECT_EQ(a.getStageMask(), b.getStageMask());
  EXPECT_EQ(a.getPushDataMask(), b.getPushDataMask());
  for (uint32_t i = 0; i < VexaBindingLayout::PushDataBlockCount; i++)
    EXPECT_EQ(a.getPushData(i), b.getPushData(i)) << i;
  ASSERT_EQ(a.getBindings().size(), b.getBindings().size());
  for (size_t i = 0; i < a.getBindings().size(); i++)
    EXPECT_EQ(a.getBindings()[i], b.getBindings()[i]);
  ASSERT_EQ(a.getSamplerHeapKeys().size(), b.getSamplerHeapKeys().size());
  EXPECT_EQ(a.getSamplerHeapKeys()[0], b.getSamplerHeapKeys()[0]);
  ASSERT_EQ(a.getSpecDataKeys().size(), b.getSpecDataKeys().size());
  EXPECT_EQ(a.getSpecDataKeys()[0], b.getSpecDataKeys()[0]);
}

TEST(ShaderCacheRecords, MetadataAndLayoutReadBackEqual) {
  Rc<MemoryFile> memory = new MemoryFile();
  util::File file(memory);
  VexaShaderCacheWriter writer(file);
  VexaShaderMetadata metadata = makeMetadata();
  VexaBindingLayout layout = makeLayout();
  ASSERT_TRUE(isCacheableMetadata(metadata));
  ASSERT_TRUE(isCacheableLayout(layout));
  ASSERT_TRUE(writer.writeMetadata(metadata));
  ASSERT_TRUE(writer.writeBindingLayout(layout));

  VexaShaderCacheReader reader(file, 0);
  VexaShaderMetadata readMetadata;
  VexaBindingLayout readLayout;
  ASSERT_TRUE(reader.readMetadata(readMetadata));
  ASSERT_TRUE(reader.readBindingLayout(readLayout));
  EXPECT_EQ(reader.bytesLeft(), 0u);
  EXPECT_EQ(readMetadata.stage, metadata.stage);
  EXPECT_EQ(readMetadata.flags.bits, metadata.flags.bits);
  EXPECT_EQ(readMetadata.specIdMask, metadata.specIdMask);
  EXPECT_EQ(readMetadata.inputs, metadata.inputs);
  EXPECT_EQ(readMetadata.outputs, metadata.outputs);
  EXPECT_EQ(readMetadata.inputPrimitive, metadata.inputPrimitive);
  EXPECT_EQ(readMetadata.outputPrimitive, metadata.outputPrimitive);
  EXPECT_EQ(readMetadata.flatInputMask, metadata.flatInputMask);
  EXPECT_EQ(readMetadata.rasterStream, metadata.rasterStream);
  EXPECT_EQ(readMetadata.controlPointCount, metadata.controlPointCount);
  EXPECT_EQ(readMetadata.streamOutStrides[3], 16u);
  expectSameLayout(readLayout, layout);
}

TEST(ShaderCacheRecords, EmptyVariableListIsOneZeroByte) {
  Rc<MemoryFile> memory = new MemoryFile();
  util::File file(memory);
  ASSERT_TRUE(VexaShaderCacheWriter(file).writeShaderIo(VexaShaderIo()));
  EXPECT_EQ(memory->bytes, std::vector<uint8_t>{ 0 });
}

TEST(ShaderCacheRecords, OutOfRangeLayoutFieldsFailTheRead) {
  // Each damage writes a record the backend must not trust.
  struct Case {
    const char* what;
    void (*damage)(VexaShaderBinding& binding, VexaBindingKey& key, VexaPushDataBlock& block);
  };
  const Case cases[] = {
    { "descriptor type", [](VexaShaderBinding& b, VexaBindingKey&, VexaPushDataBlock&) { b.descriptorType = 11; } },
    { "no stage", [](VexaShaderBinding& b, VexaBindingKey&, VexaPushDataBlock&) { b.stages = 0; } },
    { "stage bit", [](VexaShaderBinding& b, VexaBindingKey&, VexaPushDataBlock&) { b.stages = 0x40; } },
    { "set", [](VexaShaderBinding& b, VexaBindingKey&, VexaPushDataBlock&) { b.set = 32; } },
    { "view type", [](VexaShaderBinding& b, VexaBindingKey&, VexaPushDataBlock&) { b.viewType = 7; } },
    { "key set", [](VexaShaderBinding&, VexaBindingKey& k, VexaPushDataBlock&) { k.set = 200; } },
    { "key stage", [](VexaShaderBinding&, VexaBindingKey& k, VexaPushDataBlock&) { k.stage = 0x80; } },
    { "push end", [](VexaShaderBinding&, VexaBindingKey&, VexaPushDataBlock& p) { p.offset = 250; } },
    { "push size", [](VexaShaderBinding&, VexaBindingKey&, VexaPushDataBlock& p) { p.size = 0xfff0; } },
    { "push block", [](VexaShaderBinding&, VexaBindingKey&, VexaPushDataBlock& p) { p.stages = VexaStageVertex; } },
    { "push rounded past the end",
      [](VexaShaderBinding&, VexaBindingKey&, VexaPushDataBlock& p) {
        p.offset = 240;
        p.size = 8;
        p.alignment = 256;
      } },
  };
  for (const Case& c : cases) {
    VexaShaderBinding binding = {};
    binding.stages = VexaStageFragment;
    VexaBindingKey key = { VexaStageFragment, 0, 0 };
    VexaPushDataBlock block = { VexaStageFragment, 4, 32, 16, 0 };
    c.damage(binding, key, block);

    Rc<MemoryFile> memory = new MemoryFile();
    util::File file(memory);
    VexaShaderCacheWriter writer(file);
    // The block goes in slot 5 (fragment alone) whatever its own stages say.
    ASSERT_TRUE(writer.write(uint32_t(VexaStageFragment)) && writer.write(uint32_t(1u << 5)) && writer.write(block) &&
                writer.write(uint32_t(1)) && writer.write(binding) && writer.write(uint32_t(1)) && writer.write(key) &&
                writer.write(uint32_t(0)));
    VexaBindingLayout layout;
    EXPECT_FALSE(VexaShaderCacheReader(file, 0).readBindingLayout(layout)) << c.what;
  }
}

TEST(ShaderCacheRecords, CountsBeyondTheFileFailWithoutAllocating) {
  Rc<MemoryFile> memory = new MemoryFile();
  util::File file(memory);
  VexaShaderCacheWriter writer(file);
  ASSERT_TRUE(writer.write(uint32_t(VexaStageFragment)) && writer.write(uint32_t(0)) &&
              writer.write(uint32_t(0xffffffffu)));
  VexaBindingLayout layout;
  EXPECT_FALSE(VexaShaderCacheReader(file, 0).readBindingLayout(layout));

  // A string length past the end of the file.
  memory->bytes = { 0xff, 0xff, 'a' };
  std::string text;
  EXPECT_FALSE(VexaShaderCacheReader(file, 0).readString(text));
}

TEST(ShaderCacheRecords, UnwritableRecordsAreRefused) {
  VexaShaderMetadata metadata = makeMetadata();
  metadata.stage = VexaStageFragment | VexaStageVertex;
  EXPECT_FALSE(isCacheableMetadata(metadata));

  metadata = makeMetadata();
  for (uint32_t i = 0; i < 256; i++) {
    VexaShaderIoVar var;
    var.location = uint8_t(i);
    metadata.outputs.add(var);
  }
  EXPECT_FALSE(isCacheableMetadata(metadata));
  Rc<MemoryFile> memory = new MemoryFile();
  util::File file(memory);
  EXPECT_FALSE(VexaShaderCacheWriter(file).writeShaderIo(metadata.outputs));

  metadata = makeMetadata();
  metadata.inputs.add({ 0x7fffffff, 0, 0, 1, 0, 0, std::string(65536, 'x') });
  EXPECT_FALSE(isCacheableMetadata(metadata));
  EXPECT_FALSE(VexaShaderCacheWriter(file).writeString(std::string(65536, 'x')));
}

}  // namespace
}  // namespace vexa
