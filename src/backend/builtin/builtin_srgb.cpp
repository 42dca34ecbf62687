// The sRGB encoding for shaders that read linear colour and store into a
// resource that applies no conversion of its own.

#include <sstream>

#include "backend/builtin/builtin_functions.h"
#include "backend/builtin/builtin_helpers.h"
#include "backend/builtin/builtin_shader_builder.h"
#include "backend/builtin/builtin_vector_ops.h"

namespace vexa {

using irkit::ir::BasicType;
using irkit::ir::Builder;
using irkit::ir::Op;
using irkit::ir::ScalarType;
using irkit::ir::SsaDef;
using irkit::ir::Type;

// Emits one function that splits alpha off a four-component value, runs both segments of the curve
// on the rest and picks one per component. Alpha comes back unchanged, as only colour is encoded.
// The returned def is the function itself, for the caller to call.
SsaDef VexaBuiltInShaderBuilder::emitLinearToSrgbFunction(Builder& builder, const Type& type) {
  const BasicType t = type.getBaseType(0);
  const SsaDef parameter = builder.add(Op::DclParam(Type(t)));
  builder.add(Op::DebugName(parameter, "lin"));

  std::ostringstream name;
  // The type in the name keeps the scalar and vector variants apart.
  name << "linear_to_srgb_" << t;
  const VexaBuiltInFunction function = beginBuiltInFunction(builder, Type(t), { parameter }, name.str());

  SsaDef x = builder.add(Op::ParamLoad(Type(t), function.function, parameter));
  SsaDef alpha;
  if (!t.isVoid() && t.getVectorSize() == 4) {
    alpha = extractComponent(builder, x, 3);
    x = extractComponents(builder, x, 0, 3);
  }
  const BasicType c = getValueType(builder, x);
  const Type colour(c);
  const Type test(BasicType(ScalarType::Bool, c.getVectorSize()));
  auto splat = [&](float value) { return splatConstant(builder, builder.makeConstantF32(value), c); };

  // Both segments are computed and the test selects, so there is no branch. An input of 0.002
  // gives 0.002 * 12.92 = 0.0258, and 0.5 gives 1.055 * 0.749 - 0.055 = 0.735. A negative input
  // passes the low test, so its power result is dropped.
  const SsaDef lowTest = builder.add(Op::FLe(test, x, splat(0.0031308f)));
  const SsaDef low = builder.add(Op::FMul(colour, x, splat(12.92f)));
  const SsaDef offset = splat(-0.055f);
  const SsaDef scale = splat(1.055f);
  const SsaDef exponent = splat(1.0f / 2.4f);
  const SsaDef p = builder.add(Op::FPow(colour, x, exponent));
  const SsaDef high = builder.add(Op::FMad(colour, p, scale, offset));
  SsaDef r = builder.add(Op::Select(colour, lowTest, low, high));
  if (alpha)
    r = emitConcat(builder, r, alpha);

  endBuiltInFunction(builder, function, Type(t), r);
  return function.function;
}

}  // namespace vexa
