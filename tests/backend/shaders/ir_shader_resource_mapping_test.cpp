/*
 * Checks how a shader's registers and push data are placed in a pipeline's sets and offsets, and
 * how irkit's log levels and messages reach the backend log. The fake lookup plays the pipeline's
 * binding map: the mapping asks it with a key or an offset and keeps the shader's own numbering
 * when no key is found. The logger tests install a log capture first and then a logger that writes
 * to it.
 */
#include <gtest/gtest.h>

#include <map>

#include "backend/pipelines/binding_lookup.h"
#include "backend/shaders/ir_shader_resource_mapping.h"
#include "backend/shaders/irkit_logger.h"
#include "ir_shader_support.h"

namespace vexa {
namespace {

using irkit::ir::ScalarType;
using irkit::ir::ShaderStage;

// A pipeline's binding map with the keys a test gives it, recording the
// push-data offsets it was asked for.
class FakeLookup final : public VexaBindingLookup {
public:
  const VexaBindingKey* findBinding(VexaBindingKey key) const override {
    auto it = bindings.find(key.toU32());
    return it == bindings.end() ? nullptr : &it->second;
  }

  uint32_t findPushDataOffset(uint32_t stageMask, uint32_t offset) const override {
    // The 1000 added shows that an answer came from the lookup: 32 comes back as 1032 and 0 as
    // 1000.
    asked.push_back({stageMask, offset});
    return 1000 + offset;
  }

  std::map<uint32_t, VexaBindingKey> bindings;
  mutable std::vector<std::pair<uint32_t, uint32_t>> asked;
};

// Kind, space and index go in, with kind as a raw ScalarType value; set and binding are the
// expected result.
struct MappingCase {
  uint32_t kind;
  uint32_t space;
  uint32_t index;
  uint32_t set;
  uint32_t binding;
};

TEST(IrShaderResourceMapping, WithoutAMapOrAKeyTheShadersOwnNumberingStays) {
  // In register space 0 the set follows from the kind, so 23 gives set 1 and 26 gives set 4. The
  // last case shows that a binding keeps the low 16 bits of the register: 0x12345 becomes 0x2345.
  const MappingCase cases[] = {
      {23, 0, 5, 1, 5},      // uniform buffer
      {26, 0, 3, 4, 3},      // UAV counter
      {22, 0, 9, 0, 9},      // sampler
      {24, 7, 2, 7, 2},      // register space 7: the specialization-data set
      {25, 7, 0, 7, 0},      //
      {27, 0, 6, 255, 6},    // input target
      {24, 1, 0x12345, 2, 0x2345},
  };
  FakeLookup empty;
  for (const MappingCase& c : cases) {
    for (const VexaBindingLookup* lookup : {static_cast<const VexaBindingLookup*>(nullptr),
                                            static_cast<const VexaBindingLookup*>(&empty)}) {
      VexaShaderResourceMapping mapping(VexaStageFragment, lookup);
      const irkit::spirv::DescriptorBinding b = mapping.mapDescriptor(ScalarType(c.kind), c.space, c.index);
      EXPECT_EQ(c.set, b.set) << c.kind << " " << c.space << " " << c.index;
      EXPECT_EQ(c.binding, b.binding) << c.kind << " " << c.space << " " << c.index;
    }
  }
}

TEST(IrShaderResourceMapping, AMappedKeyTakesThePipelinesSetAndBinding) {
  FakeLookup lookup;
  // The lookup is asked with the translated set, not the register space: kind 23 in space 0 is set
  // 1, so the key holds 1 and 5. The 0x100 in the mask below lies above the key's eight stage bits
  // and must not spoil the match.
  lookup.bindings[VexaBindingKey{uint8_t(VexaStageFragment), 1, 5}.toU32()] = {uint8_t(VexaStageFragment), 3, 17};
  VexaShaderResourceMapping mapping(VexaStageFragment | 0x100, &lookup);
  const irkit::spirv::DescriptorBinding b = mapping.mapDescriptor(ScalarType(23), 0, 5);
  EXPECT_EQ(3u, b.set);
  EXPECT_EQ(17u, b.binding);
}

TEST(IrShaderResourceMapping, OneStagesPushDataAsks32AndSharedPushData0) {
  VexaShaderResourceMapping alone(VexaStageVertex, nullptr);
  EXPECT_EQ(32u, alone.mapPushData(ShaderStage::Vertex));
  EXPECT_EQ(0u, alone.mapPushData(ShaderStage::Vertex | ShaderStage::Pixel));
  EXPECT_EQ(0u, alone.mapPushData(ShaderStage(0)));

  FakeLookup lookup;
  VexaShaderResourceMapping mapped(VexaStageVertex, &lookup);
  EXPECT_EQ(1032u, mapped.mapPushData(ShaderStage::Vertex));
  EXPECT_EQ(1000u, mapped.mapPushData(ShaderStage::Vertex | ShaderStage::Hull));
  // Both requests carry the mapping's own stage, even the one made for Vertex and Hull together.
  EXPECT_EQ((std::vector<std::pair<uint32_t, uint32_t>>{{VexaStageVertex, 32}, {VexaStageVertex, 0}}), lookup.asked);
}

#ifndef _WIN32  // reads the host build's log seam
TEST(IrkitLogger, LevelsMapBothWays) {
  using irkit::util::LogLevel;
  const std::pair<vexa::LogLevel, LogLevel> minimums[] = {
      {vexa::LogLevel::Trace, LogLevel::Debug}, {vexa::LogLevel::Debug, LogLevel::Debug},
      {vexa::LogLevel::Info, LogLevel::Info},   {vexa::LogLevel::Warn, LogLevel::Warn},
      {vexa::LogLevel::Error, LogLevel::Error}, {vexa::LogLevel::None, LogLevel::Error},
  };
  for (const auto& [backend, irkitLevel] : minimums) {
    test::LogCapture log(backend);
    VexaIrkitLogger logger("ps");
    EXPECT_EQ(irkitLevel, logger.getMinimumLevel()) << uint32_t(backend);
  }
  EXPECT_EQ(vexa::LogLevel::Debug, vexaLevelOfIrkit(LogLevel::Debug));
  EXPECT_EQ(vexa::LogLevel::Info, vexaLevelOfIrkit(LogLevel::Info));
  EXPECT_EQ(vexa::LogLevel::Warn, vexaLevelOfIrkit(LogLevel::Warn));
  EXPECT_EQ(vexa::LogLevel::Error, vexaLevelOfIrkit(LogLevel::Error));
  // 9 is none of the four levels above; it has to come out as Info.
  EXPECT_EQ(vexa::LogLevel::Info, vexaLevelOfIrkit(LogLevel(9)));
}
#endif

#ifndef _WIN32  // reads the host build's log seam
TEST(IrkitLogger, MessagesCarryThePrefixAndNoneDropsErrors) {
  {
    test::LogCapture log(vexa::LogLevel::Trace);
    VexaIrkitLogger logger("ps_main");
    irkit::util::Logger::log(irkit::util::LogLevel::Warn, "odd");
    irkit::util::Logger::log(irkit::util::LogLevel::Debug, "detail");
    ASSERT_EQ(2u, log.lines.size());
    EXPECT_EQ(std::make_pair(vexa::LogLevel::Warn, std::string("ps_main: odd")), log.lines[0]);
    EXPECT_EQ(std::make_pair(vexa::LogLevel::Debug, std::string("ps_main: detail")), log.lines[1]);
  }
  // The scope above ends the first capture before this one is installed, since a capture's
  // destructor sets the log to null. For None the logger's minimum is still Error, so that level
  // alone does not hold the message back.
  test::LogCapture log(vexa::LogLevel::None);
  VexaIrkitLogger logger("ps_main");
  irkit::util::Logger::log(irkit::util::LogLevel::Error, "broken");
  EXPECT_TRUE(log.lines.empty());
}
#endif

}  // namespace
}  // namespace vexa
