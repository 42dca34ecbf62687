/*
 * Writes shader results to output declarations and builds the vertex stage that full-screen passes
 * share. A store takes the output's type from the value, adds and names a declaration for it, then
 * writes it through emitComponentwiseStore. The full-screen stage computes its position from the
 * vertex index alone and stores it the same way. It hands the coordinate back as a value, which
 * the generator has to store itself if a later stage needs it.
 */
#include "backend/builtin/builtin_io.h"
#include "backend/builtin/builtin_shader_builder.h"

#include <sstream>

#include "backend/builtin/builtin_helpers.h"

namespace vexa {

using irkit::ir::BasicType;
using irkit::ir::Builder;
using irkit::ir::BuiltIn;
using irkit::ir::InterpolationMode;
using irkit::ir::Op;
using irkit::ir::OpCode;
using irkit::ir::ScalarType;
using irkit::ir::ShaderStage;
using irkit::ir::SsaDef;
using irkit::ir::Type;

// The declaration's type sets the number of stores, so the value needs at least that many
// components.
void emitComponentwiseStore(Builder& builder, OpCode op, SsaDef declaration, SsaDef value) {
  const BasicType type = getValueType(builder, declaration);
  if (!type.isVector()) {
    // The null index keeps the value in the same operand position as in the per-component stores.
    builder.add(Op(op, Type()).addOperand(declaration).addOperand(SsaDef()).addOperand(value));
    return;
  }
  for (uint32_t i = 0; i < type.getVectorSize(); i++) {
    const SsaDef index = builder.makeConstantU32(i);
    const SsaDef component = builder.add(Op::CompositeExtract(Type(type.getBaseType()), value, index));
    builder.add(Op(op, Type()).addOperand(declaration).addOperand(index).addOperand(component));
  }
}

// Each call adds a new declaration, so store a given built-in once per shader, with its complete
// value.
void VexaBuiltInShaderBuilder::storeBuiltInOutput(Builder& builder, BuiltIn builtIn, SsaDef value) {
  std::ostringstream name;
  name << builtIn;
  // The value's op must carry the exact type the output should have, since nothing is converted
  // here.
  const SsaDef declaration = builder.add(Op(OpCode::DclOutputBuiltIn, builder.getOp(value).getType())
    .addOperand(findEntryPoint(builder)).addOperand(builtIn));
  builder.add(Op::DebugName(declaration, name.str().c_str()));
  emitComponentwiseStore(builder, OpCode::OutputStore, declaration, value);
}

void VexaBuiltInShaderBuilder::storeOutput(Builder& builder, uint32_t location, SsaDef value, const char* name) {
  // As for inputs, the operand after the location is the first component, here 0.
  const SsaDef declaration = builder.add(Op(OpCode::DclOutput, builder.getOp(value).getType())
    .addOperand(findEntryPoint(builder)).addOperand(uint64_t(location)).addOperand(uint64_t(0)));
  builder.add(Op::DebugName(declaration, name));
  emitComponentwiseStore(builder, OpCode::OutputStore, declaration, value);
}

// Creates the entry point itself, so call it on an empty builder. The draw has to supply vertex
// indices 0 to 2.
VexaBuiltInFullscreenVertex VexaBuiltInShaderBuilder::beginFullscreenVertexShader(Builder& builder) {
  declareEntryPoint(builder, ShaderStage::Vertex);

  const BasicType u32(ScalarType::U32);
  const Type f32(ScalarType::F32);
  VexaBuiltInFullscreenVertex result;
  result.vertexId = loadBuiltInInput(builder, u32, BuiltIn::VertexId, InterpolationMode(0));
  result.instanceId = loadBuiltInInput(builder, u32, BuiltIn::InstanceId, InterpolationMode(0));

  // Vertices 0, 1, 2 get coord (0, 0), (0, 2), (2, 0): one triangle that
  // covers the viewport, whose coordinate runs 0 to 1 across it.
  const SsaDef a = builder.add(Op::IAnd(Type(u32), result.vertexId, builder.makeConstantU32(2)));
  // Bit 1 gives 0, 0, 2 for the three vertices and bit 0 gives 0, 1, 0.
  const SsaDef b = builder.add(Op::IAnd(Type(u32), result.vertexId, builder.makeConstantU32(1)));
  const SsaDef u = builder.add(Op::ConvertItoF(f32, a));
  const SsaDef t = builder.add(Op::ConvertItoF(f32, b));
  const SsaDef two = builder.makeConstantF32(2.0f);
  // Bit 0 yields only 1 where bit 1 already yields 2, so this half is doubled to reach the same
  // extent.
  const SsaDef v = builder.add(Op::FMul(f32, t, two));

  const SsaDef one = builder.makeConstantF32(1.0f);
  const SsaDef zero = builder.makeConstantF32(0.0f);
  const SsaDef minusOne = builder.makeConstantF32(-1.0f);
  // Times two minus one maps coordinate 0 to -1 and 2 to 3. The corners land at (-1, -1), (-1, 3)
  // and (3, -1), so the clip square from -1 to 1 lies inside the triangle.
  const SsaDef y = builder.add(Op::FMad(f32, v, two, minusOne));
  const SsaDef x = builder.add(Op::FMad(f32, u, two, minusOne));

  // With w at 1 the perspective division changes nothing and the coordinate interpolates linearly;
  // depth is 0.
  const SsaDef position = builder.add(Op::CompositeConstruct(Type(BasicType(ScalarType::F32, 4)), x, y, zero, one));
  storeBuiltInOutput(builder, BuiltIn::Position, position);

  result.coord = builder.add(Op::CompositeConstruct(Type(BasicType(ScalarType::F32, 2)), u, v));
  return result;
}

}  // namespace vexa
