// Damaged cache files through the index reader and the shader loader: a
// fixed number of inputs from a fixed seed, so every run checks the same
// files. Each must end as a failed read or as records inside the checked
// ranges, without a crash, a hang or an allocation out of proportion to
// the files (the host build adds the sanitizers).
#include <gtest/gtest.h>

#include "irkit/allocation_counter.h"

#include <algorithm>
#include <optional>
#include <random>

#include "backend/shaders/shader_cache_files.h"
#include "backend/shaders/shader_cache_records.h"
#include "backend/shaders/shader_cache_support.h"
#include "backend/shaders/shader_log_host.h"
#include "irkit/ir/test_corpus.h"
#include "irkit/ir/validator.h"

namespace vexa {
namespace {

using Bytes = std::vector<uint8_t>;
using test::FakeCacheEnv;

constexpr uint64_t FuzzSeed = 0x7665'7861'6361'6368ull;
constexpr uint32_t FuzzInputs = 3000;
const std::string FuzzLut = "C:\\c\\81985b1128ff768b.vexa.lut";
const std::string FuzzBin = "C:\\c\\81985b1128ff768b.vexa.bin";

// Drops the warnings the damaged files cause.
class QuietLog : public VexaHostShaderLog {
public:
  QuietLog() { setHostShaderLog(this); }
  ~QuietLog() { setHostShaderLog(nullptr); }
  void write(LogLevel, const std::string&) override {}
  LogLevel minimumLevel() const override { return LogLevel::Warn; }
};

class FileMutator {
public:
  FileMutator() : m_random(FuzzSeed) {}

  uint32_t below(uint32_t bound) { return bound ? uint32_t(m_random() % bound) : 0u; }

  Bytes randomBytes(uint32_t count) {
    Bytes bytes(count);
    for (uint8_t& byte : bytes)
      byte = below(4) ? uint8_t(m_random()) : uint8_t(below(2) ? 0xff : 0);
    return bytes;
  }

  void mutate(Bytes& input) {
    uint32_t size = uint32_t(input.size());
    switch (below(5)) {
      case 0:
        if (size)
          input[below(size)] ^= uint8_t(1u << below(8));
        break;
      case 1:
        if (size)
          input[below(size)] = uint8_t(m_random());
        break;
      case 2:
        input.resize(below(size + 1));
        break;
      case 3: {
        Bytes inserted = randomBytes(1 + below(8));
        input.insert(input.begin() + below(size + 1), inserted.begin(), inserted.end());
        break;
      }
      default:
        // A 32-bit field of all ones or a large count somewhere.
        for (uint32_t i = 0, at = below(size + 1); i < 4 && at + i < size; i++)
          input[at + i] = below(2) ? 0xff : uint8_t(m_random());
        break;
    }
  }

private:
  std::mt19937_64 m_random;
};

// A valid index and data pair with every corpus program that validates.
void writeSeedFiles() {
  VexaShaderCacheFiles files(getShaderCachePaths());
  ASSERT_TRUE(files.createCacheFiles());
  uint32_t n = 0;
  for (const irkit::test::CorpusProgram& program : irkit::test::buildCorpus()) {
    if (!irkit::ir::Validator(program.builder).validate())
      continue;
    VexaShaderMetadata metadata;
    metadata.stage = VexaStageFragment;
    VexaShaderIoVar var;
    var.location = uint8_t(n);
    var.semanticName = "TEXCOORD";
    metadata.inputs.add(var);
    VexaBindingLayout layout(metadata.stage);
    VexaShaderBinding binding = {};
    binding.descriptorType = uint8_t(n % 11);
    binding.stages = uint8_t(metadata.stage);
    layout.addBindings(1, &binding);
    layout.addSpecDataEntry({ uint8_t(metadata.stage), 1, uint16_t(n) });
    VexaIrShaderCreateInfo info;
    info.flags = n;
    info.streamOutputs.push_back({ "SV_Position", 0, 0xf, 0, 0, 0, 16 });
    auto entry = files.writeShaderData(irkit::test::serializeProgram(program.builder), metadata, layout);
    ASSERT_TRUE(entry);
    ASSERT_TRUE(files.writeIndexEntry(program.name, info, *entry));
    n++;
  }
}

TEST(ShaderCacheFuzz, DamagedFilesEndAsMissesOrCheckedRecords) {
  QuietLog log;
  FakeCacheEnv env({ { "VEXA_SHADER_CACHE_PATH", "C:\\c" } }, "C:\\Games\\Foo\\foo.exe");
  FakeCacheEnv::s_folders["C:\\c"] = true;
  writeSeedFiles();
  const Bytes seedLut = FakeCacheEnv::s_files.at(FuzzLut)->bytes;
  const Bytes seedBin = FakeCacheEnv::s_files.at(FuzzBin)->bytes;

  FileMutator mutator;
  uint32_t loaded = 0;
  for (uint32_t input = 0; input < FuzzInputs; input++) {
    Bytes lut = seedLut;
    Bytes bin = seedBin;
    if (mutator.below(10) == 0) {
      lut = mutator.randomBytes(mutator.below(64));
      bin = mutator.randomBytes(mutator.below(256));
    } else {
      for (uint32_t i = 0, rounds = 1 + mutator.below(3); i < rounds; i++)
        mutator.mutate(mutator.below(2) ? lut : bin);
    }
    FakeCacheEnv::s_files.at(FuzzLut)->bytes = lut;
    FakeCacheEnv::s_files.at(FuzzBin)->bytes = bin;
    const size_t fileBytes = lut.size() + bin.size();

    VexaShaderCacheFiles files(getShaderCachePaths());
    ASSERT_TRUE(files.openCacheFiles());
    VexaShaderCacheIndex index;
    std::optional<AllocationCount> allocations(std::in_place);
    files.readIndex(index);
    for (const auto& [key, entry] : index) {
      VexaCachedShaderData data;
      if (files.loadShaderData(entry, data)) {
        loaded++;
        EXPECT_TRUE(isCacheableMetadata(data.metadata)) << input;
        EXPECT_TRUE(isCacheableLayout(data.layout)) << input;
        EXPECT_EQ(data.ir.size(), entry.irSize);
      }
    }
    size_t largest = allocations->largest();
    allocations.reset();
    // Records and strings never allocate beyond the file; the IR program
    // rebuilt from the bytes takes a bounded multiple of them.
    EXPECT_LE(largest, 16 * fileBytes + 65536) << input;
  }
  // Most inputs damage one record: the rest still load.
  EXPECT_GT(loaded, FuzzInputs);
}

}  // namespace
}  // namespace vexa
