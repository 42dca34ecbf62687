#include <bit>

#include "irkit/passes/io/io_pass.h"
#include "irkit/passes/remove_unused_pass.h"

namespace irkit::ir {

namespace {

using LayoutTable = std::array<InputLayoutEntry, 32>;

uint32_t keyComponentCount(IoKey key) {
  return uint32_t(std::popcount(uint32_t(key.mask)));
}

// A key that names a location past 32 or components past 3 cannot be
// placed; the run refuses it before anything is rewritten.
bool fitsLayout(IoKey key) {
  return key.getLocation() < 32u && key.mask && key.getFirstComponent() + keyComponentCount(key) <= 4u;
}

bool isProducerBuiltIn(IoKey key) {
  return (key.location & IoKey::FlagBits) == IoKey::BuiltInBit;
}

}

bool IoPass::matchInputsToProducer(ShaderStage producerStage, const IoMap& producerOutputs) {
  for (IoKey key : producerOutputs.keys) {
    if (!isProducerBuiltIn(key) && !fitsLayout(key))
      return false;
  }
  for (const Op& op : m_builder.getDeclarations()) {
    if (op.getOpCode() == OpCode::DclInput && !fitsLayout(computeIoKey(m_stage, op)))
      return false;
  }

  splitAllVectorInputLoads();

  LayoutTable tables[2] = { };
  for (IoKey key : producerOutputs.keys) {
    if (isProducerBuiltIn(key))
      continue;
    LayoutTable& table = tables[(key.location & IoKey::FlagBits) ? 1 : 0];
    table[key.getLocation()].componentCounts[key.getFirstComponent()] = uint8_t(keyComponentCount(key));
  }

  uint64_t mismatched = 0;
  SsaDef def = m_builder.getFirstDef();
  while (def && def != m_builder.getCodeStart()) {
    const Op& op = m_builder.getOp(def);
    if (op.getOpCode() == OpCode::DclInputBuiltIn) {
      def = matchBuiltInInput(producerStage, producerOutputs, def);
      continue;
    }
    def = m_builder.getNextDef(def);
    if (op.getOpCode() != OpCode::DclInput)
      continue;
    IoKey key = computeIoKey(m_stage, op);
    bool patch = (key.location & IoKey::FlagBits) != 0;
    InputLayoutEntry& entry = tables[patch ? 1 : 0][key.getLocation()];
    const Type& type = op.getType();
    if (type.isArrayType())
      entry.arraySize = uint8_t(type.getArraySize(0));
    if (m_stage == ShaderStage::Pixel)
      entry.interpolation = uint32_t(op.getOperand(3).getValue());
    ScalarType scalar = type.getStructMemberCount() ? type.getBaseType(0).getBaseType() : ScalarType::Void;
    if (entry.scalarType == ScalarType::Void && scalar != ScalarType::Void)
      entry.scalarType = scalar;
    else if (entry.scalarType != scalar)
      entry.scalarType = (entry.interpolation & uint32_t(InterpolationMode::Flat)) ? ScalarType::U32 : ScalarType::F32;
    if (entry.componentCounts[key.getFirstComponent()] < keyComponentCount(key))
      mismatched |= uint64_t(1) << (key.getLocation() + (patch ? 32u : 0u));
  }

  for (uint64_t bits = mismatched; bits; bits &= bits - 1u) {
    uint32_t bit = uint32_t(std::countr_zero(bits));
    bool patch = bit >= 32u;
    redeclareInputLocation(patch, bit % 32u, tables[patch ? 1 : 0][bit % 32u]);
  }
  RemoveUnusedPass::runPass(m_builder);
  return true;
}

void IoPass::splitAllVectorInputLoads() {
  util::small_vector<SsaDef, 32> declarations;
  for (const Op& op : m_builder.getDeclarations()) {
    if (op.getOpCode() == OpCode::DclInput || op.getOpCode() == OpCode::DclInputBuiltIn)
      declarations.push_back(op.getDef());
  }
  for (SsaDef declaration : declarations)
    splitVectorInputLoads(declaration);
}

void IoPass::splitVectorInputLoads(SsaDef declaration) {
  util::small_vector<SsaDef, 256> users;
  m_builder.getUses(declaration, users);
  for (SsaDef user : users) {
    const Op load = m_builder.getOp(user);
    if (load.getOpCode() != OpCode::InputLoad || !load.getType().isVectorType())
      continue;
    BasicType vector = load.getType().getBaseType(0);
    SsaDef x = load.getOperandDef(1);
    SsaDef parts[4];
    for (uint32_t i = 0; i < vector.getVectorSize(); i++) {
      SsaDef index = m_builder.makeConstantU32(i);
      if (x) {
        const Type& indexType = m_builder.getOp(x).getType();
        ScalarType indexScalar = indexType.getBaseType(0).getBaseType();
        uint32_t count = indexType.computeTopLevelMemberCount();
        Op construct(OpCode::CompositeConstruct, BasicType(indexScalar, count + 1u));
        if (indexType.isScalarType()) {
          construct.addOperand(x);
        } else {
          for (uint32_t j = 0; j < count; j++)
            construct.addOperand(m_builder.addBefore(user,
              Op::CompositeExtract(indexScalar, x, m_builder.makeConstantU32(j))));
        }
        construct.addOperand(index);
        index = m_builder.addBefore(user, std::move(construct));
      }
      Op part(OpCode::InputLoad, vector.getBaseType());
      part.addOperand(load.getOperandDef(0)).addOperand(index);
      parts[i] = m_builder.addBefore(user, std::move(part));
    }
    Op construct(OpCode::CompositeConstruct, load.getType());
    for (uint32_t i = 0; i < vector.getVectorSize(); i++)
      construct.addOperand(parts[i]);
    m_builder.rewriteOp(user, std::move(construct));
  }
}

void IoPass::redeclareInputLocation(bool patch, uint32_t location, InputLayoutEntry entry) {
  std::array<std::pair<SsaDef, SsaDef>, 4> targets = { };
  util::small_vector<SsaDef, 4> added;
  for (uint32_t j = 0; j < 4u; j++) {
    uint32_t m = entry.componentCounts[j];
    if (!m)
      continue;
    Type type;
    if (entry.scalarType != ScalarType::Void)
      type.addStructMember(BasicType(entry.scalarType, m));
    if (entry.arraySize)
      type.addArrayDimension(entry.arraySize);
    Op input(OpCode::DclInput, type);
    input.addOperand(m_entryPoint).addOperand(uint64_t(location)).addOperand(uint64_t(j));
    if (m_stage == ShaderStage::Pixel)
      input.addOperand(uint64_t(entry.interpolation));
    SsaDef declared = m_builder.add(std::move(input));
    added.push_back(declared);
    for (uint32_t i = 0; i < m && j + i < 4u; i++)
      targets[j + i] = { declared, m == 1u ? SsaDef() : m_builder.makeConstantU32(i) };
  }

  uint8_t flags = patch ? IoKey::PatchBit : uint8_t(0);
  for (const Op& op : m_builder.getDeclarations()) {
    if (op.getOpCode() != OpCode::DclInput)
      continue;
    bool isNew = false;
    for (SsaDef def : added)
      isNew = isNew || def == op.getDef();
    IoKey key = computeIoKey(m_stage, op);
    if (isNew || (key.location & IoKey::FlagBits) != flags || key.getLocation() != location)
      continue;
    uint32_t first = key.getFirstComponent();
    for (uint32_t i = 0; i < keyComponentCount(key) && first + i < 4u; i++)
      redirectInputComponent(op, i, targets[first + i].first, targets[first + i].second);
  }
}

}
