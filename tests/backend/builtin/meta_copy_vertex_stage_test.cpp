// The copy view type, the copy vertex stages and the element addressing of
// packed buffer layouts.

#include <gtest/gtest.h>

#include <map>
#include <vector>

#include "backend/builtin/builtin_helpers.h"
#include "backend/builtin/builtin_test_support.h"
#include "backend/builtin/meta_copy_vertex_stage.h"
#include "irkit/spirv/spirv_test_utils.h"

namespace vexa {
namespace {

using irkit::ir::BasicType;
using irkit::ir::Builder;
using irkit::ir::BuiltIn;
using irkit::ir::Op;
using irkit::ir::OpCode;
using irkit::ir::ScalarType;
using irkit::ir::SsaDef;
using irkit::ir::Type;

// A 3D image used as a colour or depth-stencil attachment is viewed as a 2D array, so that its
// slices can be drawn to as layers; with sampled usage or none it stays 3D. An image type outside
// the known ones gives VK_IMAGE_VIEW_TYPE_MAX_ENUM.
TEST(MetaCopyViewType, FollowsImageTypeLayersAndUsage) {
  struct Case {
    VkImageType type;
    uint32_t layers;
    VkImageUsageFlags usage;
    VkImageViewType view;
  };
  const Case cases[] = {
      {VK_IMAGE_TYPE_1D, 1, 0, VK_IMAGE_VIEW_TYPE_1D},
      {VK_IMAGE_TYPE_1D, 3, 0, VK_IMAGE_VIEW_TYPE_1D_ARRAY},
      {VK_IMAGE_TYPE_2D, 1, 0, VK_IMAGE_VIEW_TYPE_2D},
      // Six layers stay a 2D array, never a cube.
      {VK_IMAGE_TYPE_2D, 6, VK_IMAGE_USAGE_SAMPLED_BIT, VK_IMAGE_VIEW_TYPE_2D_ARRAY},
      {VK_IMAGE_TYPE_3D, 1, VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT, VK_IMAGE_VIEW_TYPE_2D_ARRAY},
      {VK_IMAGE_TYPE_3D, 1, VK_IMAGE_USAGE_DEPTH_STENCIL_ATTACHMENT_BIT, VK_IMAGE_VIEW_TYPE_2D_ARRAY},
      {VK_IMAGE_TYPE_3D, 1, 0, VK_IMAGE_VIEW_TYPE_3D},
      {VK_IMAGE_TYPE_3D, 1, VK_IMAGE_USAGE_SAMPLED_BIT, VK_IMAGE_VIEW_TYPE_3D},
      {VkImageType(7), 1, 0, VK_IMAGE_VIEW_TYPE_MAX_ENUM},
  };
  for (const Case& c : cases)
    EXPECT_EQ(c.view, selectCopyViewType(c.type, c.layers, c.usage)) << c.type << " " << c.layers << " " << c.usage;
}

// Evaluates the integer arithmetic the addressing emits, with the leaves
// (push-data loads) given.
class IndexEvaluator {
public:
  // Keeps a reference to the builder, which has to outlive the evaluator.
  IndexEvaluator(const Builder& builder, std::map<SsaDef, std::vector<uint64_t>> leaves)
      : m_builder(builder), m_values(std::move(leaves)) {}

  // Walks the operands recursively and returns one value per component, a scalar being a vector of
  // one. Leaves are looked up first, so the ops that define them are never evaluated.
  std::vector<uint64_t> operator()(SsaDef def) {
    if (auto found = m_values.find(def); found != m_values.end())
      return found->second;
    const Op& op = m_builder.getOp(def);
    std::vector<uint64_t> result;
    switch (op.getOpCode()) {
      case OpCode::Constant:
        for (uint32_t i = 0; i < op.getOperandCount(); i++)
          result.push_back(op.getOperand(i).getValue());
        break;
      // Operand 1 is itself a def that evaluates to the component's index. An index past the
      // composite makes at() throw instead of reading a stray value.
      case OpCode::CompositeExtract:
        result.push_back((*this)(op.getOperandDef(0)).at((*this)(op.getOperandDef(1)).at(0)));
        break;
      case OpCode::IAdd:
        // Cut to 32 bits so that sums and products wrap as U32 arithmetic does.
        result.push_back(uint32_t((*this)(op.getOperandDef(0)).at(0) + (*this)(op.getOperandDef(1)).at(0)));
        break;
      case OpCode::IMul:
        result.push_back(uint32_t((*this)(op.getOperandDef(0)).at(0) * (*this)(op.getOperandDef(1)).at(0)));
        break;
      default:
        // Records a failure and goes on with 0, so an unexpected op is reported by name.
        ADD_FAILURE() << "unexpected op " << op.getOpCode();
        result.push_back(0);
    }
    return result;
  }

private:
  const Builder& m_builder;
  std::map<SsaDef, std::vector<uint64_t>> m_values;
};

// The index is x + rowLength * (y + rows * slice), where the start is the slice. For (5, 7) with
// start 2 that is 7 + 32 * 2 = 71 rows, and 5 + 64 * 71 = 4549. A lone x has no row of its own, so
// the start counts rows: 5 + 64 * 3 = 197.
TEST(MetaCopyLinearIndex, AddressesPackedLayouts) {
  struct Case {
    std::vector<uint64_t> coordinate;
    bool withStart;
    uint64_t start;
    uint64_t index;
  };
  // Layout extent (64, 32): row length 64, 32 rows per slice.
  const Case cases[] = {
      {{5, 7}, false, 0, 5 + 64 * 7},
      {{5, 7}, true, 2, 5 + 64 * (7 + 32 * 2)},
      {{5}, true, 3, 5 + 64 * 3},
      {{5, 7, 2}, false, 0, 5 + 64 * (7 + 32 * 2)},
      {{9}, false, 0, 9},
  };
  for (const Case& c : cases) {
    test::RecordingShaderSink sink;
    VexaBuiltInShaderBuilder context(VexaBuiltInResourceMapping(0), "meta_cs_index", sink);
    Builder builder;
    context.beginComputeShader(builder, 64, 1, 1);
    const uint32_t n = uint32_t(c.coordinate.size());
    const SsaDef coordinate = context.loadPushData(builder, BasicType(ScalarType::U32, n), 0, "coord");
    // Offset 16 lies past the widest coordinate, which takes three words or 12 bytes.
    const SsaDef extent = context.loadPushData(builder, BasicType(ScalarType::U32, 2), 16, "layout");
    // An empty SsaDef stands for no start, a different case from a start of constant 0.
    const SsaDef start = c.withStart ? builder.makeConstantU32(uint32_t(c.start)) : SsaDef();
    const SsaDef index = emitLinearIndex(builder, coordinate, start, extent);
    EXPECT_EQ(BasicType(ScalarType::U32), getValueType(builder, index));
    // The two push-data loads have no value outside a running shader, so the evaluator gets theirs
    // as leaves.
    IndexEvaluator evaluate(builder, {{coordinate, c.coordinate}, {extent, {64, 32}}});
    EXPECT_EQ(c.index, evaluate(index).at(0)) << n << " components";
  }
}

// With neither coordinate nor extent the result must be the start's own def, not just an equal
// value.
TEST(MetaCopyLinearIndex, CoordinateWithoutTypeGivesStart) {
  Builder builder;
  const SsaDef start = builder.makeConstantU32(4);
  EXPECT_EQ(start, emitLinearIndex(builder, SsaDef(), start, SsaDef()));
}

// The array view sends its layer through the Layer output alone and keeps two coordinate
// components. The 3D view needs the Layer output as well and a third component for the slice it
// reads.
TEST(MetaCopyVertexStage, CoordAndLayerFollowTheViewType) {
  struct Case {
    VkImageViewType viewType;
    uint32_t coordComponents;
    bool layerOutput;
  };
  const Case cases[] = {
      {VK_IMAGE_VIEW_TYPE_2D, 2, false},
      {VK_IMAGE_VIEW_TYPE_2D_ARRAY, 2, true},
      {VK_IMAGE_VIEW_TYPE_3D, 3, true},
  };
  for (const Case& c : cases) {
    test::RecordingShaderSink sink;
    VexaBuiltInShaderBuilder context(VexaBuiltInResourceMapping(0), "meta_vs_copy", sink);
    Builder builder;
    const VexaBuiltInFullscreenVertex vertex = context.beginFullscreenVertexShader(builder);
    // The three loads are packed without gaps: two vectors of 12 bytes at offsets 0 and 12, then
    // the layer at 24.
    const SsaDef offset = context.loadPushData(builder, BasicType(ScalarType::U32, 3), 0, "src_offset");
    const SsaDef extent = context.loadPushData(builder, BasicType(ScalarType::U32, 3), 12, "src_extent");
    const SsaDef layer = context.loadPushData(builder, BasicType(ScalarType::U32), 24, "layer_index");
    const std::vector<uint32_t> words =
        emitCopyVertexShader(builder, context, vertex, c.viewType, 1, offset, extent, layer);
    ASSERT_FALSE(words.empty()) << test::printProgram(builder);
    EXPECT_TRUE(irkit::test::passesSpirvVal(words, true)) << c.viewType;

    uint32_t coordComponents = 0;
    bool layerOutput = false;
    // The builder still holds the program after the words are emitted, so the declarations can be
    // read from it.
    for (SsaDef def = builder.getFirstDef(); def; def = builder.getNextDef(def)) {
      const Op& op = builder.getOp(def);
      // The last DclOutput seen sets the count, which suits a stage with a single output that is
      // not a built-in.
      if (op.getOpCode() == OpCode::DclOutput)
        coordComponents = op.getType().getBaseType(0).getVectorSize();
      // The opcode is tested first, since operand 1 means a built-in only for this op.
      if (op.getOpCode() == OpCode::DclOutputBuiltIn && BuiltIn(op.getOperand(1).getValue()) == BuiltIn::LayerIndex)
        layerOutput = true;
    }
    EXPECT_EQ(c.coordComponents, coordComponents) << c.viewType;
    EXPECT_EQ(c.layerOutput, layerOutput) << c.viewType;
  }
}

}  // namespace
}  // namespace vexa
