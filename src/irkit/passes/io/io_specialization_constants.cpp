/*
 * Replaces specialization constants with loads from one constant buffer in which the member index
 * equals the constant's id. A first walk sorts the declarations into a table by id; the table then
 * gives the buffer's type, and a non-declarative op that uses a constant gets its own load placed
 * right before it. Debug names move over to the buffer or its members.
 */
#include "irkit/passes/io/io_pass.h"
#include "irkit/passes/remove_unused_pass.h"

namespace irkit::ir {

namespace {

uint32_t loadAlignment(ScalarType scalar) {
  switch (scalar) {
    case ScalarType::I8: case ScalarType::U8:
      return 1;
    case ScalarType::I16: case ScalarType::U16: case ScalarType::F16:
      return 2;
    case ScalarType::I32: case ScalarType::U32: case ScalarType::F32: case ScalarType::Unknown:
      return 4;
    case ScalarType::I64: case ScalarType::U64: case ScalarType::F64:
      return 8;
    default:
      return 0;
  }
}

}

// The host's buffer holds one dword for each of its `idCount` ids: a larger
// id, or members that reach past those dwords, could never be supplied, and
// the program is left unchanged.
std::optional<SsaDef> IoPass::lowerSpecConstants(uint32_t registerSpace, uint32_t registerIndex, uint32_t idCount) {
  util::small_vector<SsaDef, 32> table;
  for (const Op& op : m_builder.getDeclarations()) {
    if (op.getOpCode() != OpCode::DclSpecConstant)
      continue;
    // Compared whole, so that no high bits wrap an id into range.
    uint64_t id = op.getOperand(op.getFirstLiteralOperandIndex()).getValue();
    if (op.getOperandCount() <= op.getFirstLiteralOperandIndex())
      id = 0;
    if (id >= idCount)
      return std::nullopt;
    // Ids index the table directly and unused ones leave null entries: ids 0 and 2 give three
    // entries, with entry 1 null.
    if (table.size() <= id)
      table.resize(uint32_t(id) + 1u);
    table[uint32_t(id)] = op.getDef();
  }
  if (table.empty())
    return SsaDef();

  Type type;
  for (SsaDef constant : table) {
    const Type& declared = m_builder.getOp(constant).getType();
    // A gap still becomes a U32 member, so that the members after it keep an index equal to their
    // id.
    type.addStructMember(declared.getStructMemberCount() ? declared.getBaseType(0) : BasicType(ScalarType::U32));
  }
  // Wide members can overrun the buffer even when the ids fit: with an idCount of 2, a 64-bit
  // member and a dword need more than the 8 bytes available.
  if (type.byteSize() > 4u * idCount)
    return std::nullopt;
  // The highest id decides this, not the number of constants: a lone constant with id 2 gets a
  // three-member struct, while a lone id 0 is loaded without a member index.
  bool structured = table.size() > 1u;
  Op cbv(OpCode::DclCbv, type);
  cbv.addOperand(m_entryPoint).addOperand(uint64_t(registerSpace)).addOperand(uint64_t(registerIndex))
    .addOperand(uint64_t(1));
  SsaDef buffer = m_builder.add(std::move(cbv));
  if (structured)
    m_builder.add(Op::DebugName(buffer, "specData"));

  for (uint32_t id = 0; id < table.size(); id++) {
    SsaDef constant = table[id];
    if (!constant)
      continue;
    util::small_vector<SsaDef, 64> users;
    m_builder.getUses(constant, users);
    for (SsaDef user : users) {
      // The op is read afresh for each constant, so an op that uses two of them keeps the
      // replacement made for the first.
      const Op op = m_builder.getOp(user);
      if (!op.isDeclarative()) {
        SsaDef descriptor = m_builder.addBefore(user,
          Op::DescriptorLoad(ScalarType::Cbv, buffer, m_builder.makeConstantU32(0)));
        Op load(OpCode::BufferLoad, type.getBaseType(id));
        load.addOperand(descriptor).addOperand(structured ? m_builder.makeConstantU32(id) : SsaDef())
          .addOperand(uint64_t(loadAlignment(type.getBaseType(id).getBaseType())));
        SsaDef loaded = m_builder.addBefore(user, std::move(load));
        Op rewritten = op;
        // Stops before the literals, whose raw values are not defs. The loop does not end at the
        // first hit, since an op may name the constant twice, as when adding it to itself.
        for (uint32_t i = 0; i < op.getFirstLiteralOperandIndex(); i++) {
          if (op.getOperandDef(i) == constant)
            rewritten.setOperand(i, loaded);
        }
        m_builder.rewriteOp(user, std::move(rewritten));
      } else if (op.getOpCode() == OpCode::DebugName) {
        std::string name = op.getLiteralString(1);
        if (structured) {
          Op member(OpCode::DebugMemberName, Type());
          member.addOperand(buffer).addOperand(uint64_t(id)).addLiteralString(name.c_str());
          m_builder.add(std::move(member));
        } else {
          m_builder.add(Op::DebugName(buffer, name.c_str()));
        }
      }
    }
  }
  RemoveUnusedPass::runPass(m_builder);
  return buffer;
}

}
