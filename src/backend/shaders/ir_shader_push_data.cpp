// Push data: members no load reaches are trimmed, 8- and 16-bit members are
// packed into 32-bit words, and the shared and own blocks go to the binding
// layout.

#include <algorithm>

#include "backend/shaders/ir_shader_lowering.h"
#include "irkit/ir/opcode.h"

namespace vexa {

namespace {

using irkit::ir::BasicType;
using irkit::ir::Op;
using irkit::ir::OpCode;
using irkit::ir::ScalarType;
using irkit::ir::SsaDef;
using irkit::ir::Type;

// Where one component of an old member lies in the packed Type.
struct VexaIrPushSlot {
  // Index into the packed Type's members.
  uint16_t member = 0;
  // Position within the 32-bit word, counted from its lowest bit.
  uint8_t bitOffset = 0;
  // 0: the component is the whole member.
  uint8_t bitCount = 0;
};

// What became of one old member. The name is taken from the debug ops before they are removed; the
// slots are indexed by vector component.
struct VexaIrPushMemberMap {
  std::string name;
  VexaIrPushSlot slots[4];
};

bool isWideScalar(ScalarType type) {
  const uint32_t size = irkit::ir::scalarByteSize(type);
  return size == 4 || size == 8;
}

// The packed Type of a push-data Type and where each old component went.
Type packPushDataType(const Type& type, irkit::util::small_vector<VexaIrPushMemberMap, 16>& map) {
  Type packed;
  for (uint32_t m = 0; m < type.getStructMemberCount(); m++) {
    const BasicType member = type.getBaseType(m);
    const uint32_t components = member.getVectorSize();
    VexaIrPushMemberMap entry;
    // Members with 4- or 8-byte components move over whole, so all their components share one slot
    // with a bit count of 0.
    if (isWideScalar(member.getBaseType())) {
      packed.addStructMember(member);
      for (uint32_t c = 0; c < components; c++)
        entry.slots[c] = {uint16_t(packed.getStructMemberCount() - 1), 0, 0};
    } else if (!member.isVoid()) {
      const uint32_t offset = type.byteOffset(m);
      const uint32_t size = irkit::ir::scalarByteSize(member.getBaseType());
      for (uint32_t c = 0; c < components; c++) {
        const uint32_t at = offset + c * size;
        // A new word starts at each multiple of 4 bytes, and components in between join the word
        // added last. Three 16-bit components at offset 4 lie at bytes 4, 6 and 8: the first two
        // share a word at bits 0 and 16, the third opens the next word at bit 0.
        if (at % 4 == 0 || packed.isVoidType())
          packed.addStructMember(ScalarType::U32);
        entry.slots[c] = {uint16_t(packed.getStructMemberCount() - 1), uint8_t((at % 4) * 8), uint8_t(size * 8)};
      }
    }
    // Void members get an entry too, so that map indices stay equal to old member indices.
    map.push_back(std::move(entry));
  }
  return packed;
}

// Member names of the packed Type: components sharing a word join their
// names with '_', a vector spread over several words names each part with
// its component letters.
void namePackedMembers(const Type& type, const irkit::util::small_vector<VexaIrPushMemberMap, 16>& map,
                       std::vector<std::string>& names) {
  for (uint32_t m = 0; m < map.size(); m++) {
    const VexaIrPushMemberMap& entry = map[m];
    const BasicType member = type.getBaseType(m);
    if (entry.name.empty() || member.isVoid())
      continue;
    const uint32_t components = member.getVectorSize();
    // When first and last component share a word, the plain name is enough: scalars "a" and "b" in
    // one word give "a_b". A three-component "v" spread over two words gives "v.xy" and "v.z".
    if (entry.slots[components - 1].member == entry.slots[0].member) {
      std::string& name = names[entry.slots[0].member];
      name += (name.empty() ? "" : "_") + entry.name;
      continue;
    }
    // Slot members are 16-bit, so this start value matches none and the first component always
    // writes the name.
    uint32_t previous = ~0u;
    for (uint32_t c = 0; c < components; c++) {
      std::string& name = names[entry.slots[c].member];
      if (entry.slots[c].member != previous)
        name += (name.empty() ? "" : "_") + entry.name + ".";
      name += "xyzw"[c];
      previous = entry.slots[c].member;
    }
  }
}

}  // namespace

// Only the tail is cut, so the members that stay keep their index and offset. Any load through a
// computed address leaves the declaration untouched.
void VexaIrShaderLowering::trimPushData(SsaDef def) {
  const Type type = m_builder.getOp(def).getType();
  if (type.isArrayType() || type.getStructMemberCount() < 2)
    return;

  DefList64 uses;
  m_builder.getUses(def, uses);
  // Starting at 0 keeps the first member even when nothing is loaded.
  uint64_t lastLoaded = 0;
  for (SsaDef use : uses) {
    const Op& op = m_builder.getOp(use);
    if (op.getOpCode() != OpCode::PushDataLoad || !op.getOperandDef(1))
      continue;
    const Op& address = m_builder.getOperandOp(op, 1);
    // A computed address may reach any member.
    if (address.getOpCode() != OpCode::Constant)
      return;
    if (address.getOperandCount())
      lastLoaded = std::max(lastLoaded, address.getOperand(0).getValue());
  }

  Type trimmed;
  for (uint32_t m = 0; m < type.getStructMemberCount(); m++) {
    // The cut waits for a word boundary. With members of 2, 2 and 4 bytes and only the first
    // loaded, the second stays to fill the word and the third goes.
    if (m > lastLoaded && trimmed.byteSize() % 4 == 0)
      break;
    trimmed.addStructMember(type.getBaseType(m));
  }
  if (trimmed == type)
    return;

  for (SsaDef use : uses) {
    const Op& op = m_builder.getOp(use);
    // A name for a member that is gone would refer past the end of the new type.
    if (op.getOpCode() == OpCode::DebugMemberName && op.getOperand(1).getValue() >= trimmed.getStructMemberCount()) {
      m_builder.remove(use);
    } else if (op.getOpCode() == OpCode::PushDataLoad && op.getOperandCount() >= 2 && !trimmed.isStructType()) {
      const Op& address = m_builder.getOperandOp(op, 1);
      // With one member left the type is no longer a struct, so the address loses its member
      // index: constant (0, 2) becomes 2, and (0) becomes no address at all.
      const SsaDef component = address.getOperandCount() >= 2
                                   ? m_builder.makeConstantU32(uint32_t(address.getOperand(1).getValue()))
                                   : SsaDef();
      Op load = m_builder.getOp(use);
      load.setOperand(1, component);
      m_builder.rewriteOp(use, std::move(load));
    }
  }
  Op decl = m_builder.getOp(def);
  decl.setType(std::move(trimmed));
  m_builder.rewriteOp(def, std::move(decl));
}

// Rewrites the declaration so that narrow members lie in U32 words, and each load of one into a
// word load, a bit extract and a conversion. The uses are handled first, while the old type still
// explains their addresses; the declaration changes type afterwards.
void VexaIrShaderLowering::packPushData(SsaDef def) {
  const Type type = m_builder.getOp(def).getType();
  // An array keeps its layout: packing its element alone would drop the
  // dimensions every load indexes.
  if (type.isArrayType() || type.isVoidType())
    return;
  bool narrow = false;
  for (uint32_t m = 0; m < type.getStructMemberCount(); m++)
    narrow = narrow || !isWideScalar(type.getBaseType(m).getBaseType());
  if (!narrow)
    return;

  irkit::util::small_vector<VexaIrPushMemberMap, 16> map;
  const Type packed = packPushDataType(type, map);

  DefList256 uses;
  m_builder.getUses(def, uses);
  for (SsaDef use : uses) {
    const Op& op = m_builder.getOp(use);
    switch (op.getOpCode()) {
      case OpCode::DebugName:
        // Outside a struct the declaration's name belongs to its only value, which is entry 0 of
        // the map.
        if (!type.isStructType() && !map.empty())
          map[0].name = op.getLiteralString(1);
        // If the packed result is a single value, setMemberName adds a fresh DebugName at the end,
        // so the old one has to go.
        if (!packed.isStructType())
          m_builder.remove(use);
        break;
      case OpCode::DebugMemberName:
        if (op.getOperand(1).getValue() < map.size())
          map[uint32_t(op.getOperand(1).getValue())].name = op.getLiteralString(2);
        m_builder.remove(use);
        break;
      case OpCode::PushDataLoad: {
        // Load and address are copied because the steps below add and rewrite ops in the same
        // builder.
        const Op load = op;
        const Op address = load.getOperandCount() < 2 ? Op() : m_builder.getOperandOp(load, 1);
        // In a struct the address holds the member, then the component; otherwise it holds just
        // the component. Constant (2, 1) thus means member 2, component 1.
        const uint32_t member = type.isStructType() ? uint32_t(address.getOperand(0).getValue()) : 0u;
        const uint32_t first = uint32_t(address.getOperand(type.isStructType() ? 1 : 0).getValue());
        if (member >= map.size())
          break;
        const BasicType result = load.getType().isVoidType() ? BasicType() : load.getType().getBaseType(0);
        const ScalarType scalar = result.getBaseType();

        // A wide member only changes its index, and a component operand in the address is carried
        // over. In a struct of two 16-bit members and a 32-bit one, old member 2 becomes word 1.
        if (isWideScalar(scalar)) {
          SsaDef newAddress = address.getDef();
          if (packed.isStructType()) {
            const uint32_t word = map[member].slots[0].member;
            if (address.getOperandCount()) {
              Op copy = address;
              copy.setOperand(0, uint64_t(word));
              newAddress = m_builder.add(std::move(copy));
            } else {
              newAddress = m_builder.makeConstantU32(word);
            }
          }
          Op rewritten = load;
          if (rewritten.getOperandCount() < 2)
            rewritten.addOperand(newAddress);
          else
            rewritten.setOperand(1, newAddress);
          m_builder.rewriteOp(use, std::move(rewritten));
          break;
        }

        irkit::util::small_vector<SsaDef, 4> values;
        // Bounded by 4 as well, the number of slots an entry has.
        for (uint32_t c = first; c < first + result.getVectorSize() && c < 4; c++) {
          const VexaIrPushSlot slot = map[member].slots[c];
          const SsaDef word = packed.isStructType() ? m_builder.makeConstantU32(slot.member) : SsaDef();
          const SsaDef w = m_builder.addBefore(use, Op::PushDataLoad(ScalarType::U32, def, word));
          // For a 16-bit member at byte 2 this takes 16 bits from bit 16: the word 0xabcd1234
          // yields 0xabcd.
          const SsaDef e = m_builder.addBefore(
              use, Op::UBitExtract(ScalarType::U32, w, m_builder.makeConstantU32(slot.bitOffset),
                                   m_builder.makeConstantU32(slot.bitCount)));
          SsaDef n;
          // The extracted word is first narrowed to an unsigned integer of the scalar's size, then
          // cast if the load's type differs from that integer.
          if (uint32_t(scalar) >= 1 && uint32_t(scalar) <= 13) {
            const ScalarType narrowed = irkit::ir::scalarByteSize(scalar) < 2 ? ScalarType::U8 : ScalarType::U16;
            n = m_builder.addBefore(use, Op::ConvertItoI(narrowed, e));
            if (scalar != narrowed)
              n = m_builder.addBefore(use, Op::Cast(scalar, n));
          } else {
            n = m_builder.addBefore(use, Op::ConvertItoI(ScalarType::U8, e));
            n = m_builder.addBefore(use, Op::Cast(scalar, n));
          }
          values.push_back(n);
        }
        SsaDef value = values.empty() ? SsaDef() : values[0];
        // A single component replaces the load directly; several are first joined into a value of
        // the load's type.
        if (values.size() > 1) {
          Op construct(OpCode::CompositeConstruct, load.getType());
          for (SsaDef component : values)
            construct.addOperand(component);
          value = m_builder.addBefore(use, std::move(construct));
        }
        m_builder.rewriteDef(use, value);
        break;
      }
      default: break;
    }
  }

  // Names are rebuilt only now, since the loop above collects the old ones in whatever order the
  // uses come.
  std::vector<std::string> names(packed.getStructMemberCount());
  namePackedMembers(type, map, names);
  Op decl = m_builder.getOp(def);
  decl.setType(packed);
  // Must precede the naming below, because setMemberName looks at the declaration's type to choose
  // between a DebugName and a DebugMemberName.
  m_builder.rewriteOp(def, std::move(decl));
  for (uint32_t i = 0; i < names.size(); i++)
    setMemberName(def, i, names[i]);
}

// The shared block starts at byte 0 and the own block at byte 32; a block of size 0 is not added.
void VexaIrShaderLowering::addPushDataBlocks() {
  if (m_sharedPushDataSize) {
    // The shared block is declared for all graphics stages together, so a fragment shader, 0x10,
    // still gives 0x1f, while compute gives 0x20. Its mask is 0.
    const uint16_t stages = (m_metadata.stage & 0x1f) ? 0x1f : 0x20;
    m_bindingLayout.addPushData({stages, 4, 0, uint16_t(m_sharedPushDataSize), 0});
  }
  if (m_pushDataSize) {
    m_bindingLayout.addPushData({uint16_t(m_metadata.stage), uint16_t(m_pushDataAlignment), 32,
                                 uint16_t(m_pushDataSize), m_pushDataMask});
  }
}

}  // namespace vexa
