// Loads from a buffer that became a typed u32 buffer: one texel fetch per
// loaded component, each of which carries its data in x. Sparse feedback
// keeps working: every fetch returns a code, and the merged code reports the
// last fetch that was not resident.

#include "irkit/passes/buffer_kind_pass.h"

namespace irkit::ir {

// Builds the replacement ops in front of the load and then redirects the load to their result. The
// old Type yields the index of the first dword, the fetched components are gathered again, and the
// result has the load's original type, so its users need no change. It relies on canConvertToTyped
// having admitted only 32-bit scalars and loads of a single scalar or vector.
void BufferKindPass::rewriteTypedLoad(SsaDef load, const Type& oldType) {
  Op op = m_builder.getOp(load);
  bool sparse = (uint32_t(op.getFlags()) & uint32_t(OpFlag::SparseFeedback)) != 0;
  if (op.getType().getStructMemberCount() <= (sparse ? 1u : 0u))
    return;

  Type walked = oldType;
  SsaDef index = buildDwordIndex(walked, load, op.getOperandDef(1));

  // A sparse load returns a struct with the feedback code as member 0 and the data as member 1.
  BasicType data = op.getType().getBaseType(sparse ? 1u : 0u);
  Type scalarType(data.getBaseType());
  uint32_t components = data.getVectorSize();

  Type texelType(BasicType(ScalarType::U32, 4u));
  if (sparse) {
    texelType = Type();
    texelType.addStructMember(BasicType(ScalarType::U32)).addStructMember(BasicType(ScalarType::U32, 4u));
  }

  // Picks x out of the fetch result: component 0 of a plain texel, or the path (1, 0), member 1
  // then component 0, of a sparse one.
  SsaDef selector = m_builder.makeConstantU32(0u);
  if (sparse) {
    Op path(OpCode::Constant, Type(BasicType(ScalarType::U32, 2u)));
    path.addOperand(uint64_t(1u)).addOperand(uint64_t(0u));
    selector = m_builder.add(std::move(path));
  }

  util::small_vector<SsaDef, 4> values;
  util::small_vector<SsaDef, 4> codes;
  Type u32Type(ScalarType::U32);
  for (uint32_t i = 0; i < components; i++) {
    // Components lie in consecutive dwords, so a three-component load at index 5 fetches texels 5,
    // 6 and 7.
    SsaDef address = m_builder.addBefore(load, Op::IAdd(u32Type, index, m_builder.makeConstantU32(i)));

    Op fetch(OpCode::BufferLoad, texelType);
    fetch.setFlags(op.getFlags());
    fetch.addOperand(op.getOperandDef(0)).addOperand(address).addOperand(uint64_t(0u));
    SsaDef texel = m_builder.addBefore(load, std::move(fetch));

    if (sparse)
      codes.push_back(m_builder.addBefore(load, Op::CompositeExtract(u32Type, texel, m_builder.makeConstantU32(0u))));

    SsaDef bits = m_builder.addBefore(load, Op::CompositeExtract(u32Type, texel, selector));
    values.push_back(m_builder.addBefore(load, Op::ConsumeAs(scalarType, bits)));
  }

  SsaDef value = values[0];
  if (components > 1u) {
    Op construct(OpCode::CompositeConstruct, Type(data));
    for (SsaDef v : values)
      construct.addOperand(v);
    value = m_builder.addBefore(load, std::move(construct));
  }

  SsaDef result = value;
  if (sparse) {
    SsaDef code = codes[0];
    // A resident fetch keeps the code so far and a missing one replaces it. If only fetch 1 of
    // three misses, codes[0] gives way to codes[1], which fetch 2 then keeps; if none misses,
    // codes[0] remains.
    for (uint32_t k = 1; k < codes.size(); k++) {
      Op check(OpCode::CheckSparseAccess, Type(ScalarType::Bool));
      check.addOperand(codes[k]);
      SsaDef resident = m_builder.addBefore(load, std::move(check));
      code = m_builder.addBefore(load, Op::Select(u32Type, resident, code, codes[k]));
    }
    result = m_builder.addBefore(load, Op::CompositeConstruct(op.getType(), code, value));
  }

  m_builder.rewriteDef(load, result);
}

}
