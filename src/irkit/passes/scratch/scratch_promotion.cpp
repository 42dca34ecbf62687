// Arrays small enough, or indexed only by constants, become one temporary
// per scalar, which SSA construction then turns into values.

#include "irkit/passes/scratch/scratch_pass.h"

#include <limits>

#include "irkit/passes/ssa_construction.h"

namespace irkit::ir {

// Decides for each array Constant and scratch declaration whether to promote it, then lowers its
// accesses one by one. The tests run before the first change, so a refused array keeps its
// accesses as they were. Scratch accesses are lowered with a fresh set of temporaries, while loads
// of Constants need none. SSA construction resolves the temporaries of the whole program in one
// go, so it runs once, after the walk, and only if there was progress.
bool ScratchPass::promoteArrays() {
  bool progress = false;
  for (SsaDef def = m_builder.getFirstDef(); def && def != m_builder.getCodeStart(); def = m_builder.getNextDef(def)) {
    OpCode opCode = m_builder.getOp(def).getOpCode();
    if (opCode == OpCode::Constant || opCode == OpCode::DclScratch)
      progress |= tryPromoteArray(def);
  }

  if (progress)
    SsaConstruction::runPass(m_builder);
  return progress;
}

bool ScratchPass::tryPromoteArray(SsaDef array) {
  const Op& op = m_builder.getOp(array);
  const Type& type = op.getType();
  if (!type.isArrayType())
    return false;

  // An unsized array has no element count to make temporaries for.
  uint32_t size = type.getArraySize(0);
  if (op.getOpCode() == OpCode::DclScratch && size == 0)
    return false;

  // decomposeAddress relies on this test: it takes the component as a number without checking.
  for (SsaDef use : m_builder.getUses(array)) {
    const Op& access = m_builder.getOp(use);
    OpCode opCode = access.getOpCode();
    bool isAccess = opCode == OpCode::ScratchLoad || opCode == OpCode::ScratchStore || opCode == OpCode::ConstantLoad;
    if (isAccess && !hasFixedComponent(m_builder.getOperandOp(access, 1)))
      return false;
  }

  // An array without loads, or without stores, counts as constant-indexed on that side.
  bool loadsConstant = allLoadsConstantIndexed(array);
  bool storesConstant = allStoresConstantIndexed(array);

  uint32_t limit = 0;
  if (loadsConstant && storesConstant) {
    limit = m_options.promoteConstantIndexed ? std::numeric_limits<uint32_t>::max() : 0u;
  } else if (m_options.promoteDynamicIndexed) {
    if (op.getOpCode() == OpCode::Constant)
      limit = m_options.maxConstantSizeDynamicLoads;
    else if (storesConstant)
      limit = m_options.maxScratchSizeDynamicLoads;
    else
      limit = m_options.maxScratchSizeDynamicStores;
  }

  // The limit counts elements, not scalars: a vec4[16] passes a limit of 16 yet becomes 64
  // temporaries. A limit of 0, left by a disabled option, refuses any array with at least one
  // element.
  if (size > limit)
    return false;

  if (!m_enclosingFunctionBound)
    buildEnclosingFunctionTable();

  // SSA construction follows a temporary only along branches between blocks, so a value stored in
  // one function would not reach a load in another; that load would end up as an Undef.
  bool first = true;
  uint32_t function = 0;
  for (SsaDef use : m_builder.getUses(array)) {
    OpCode opCode = m_builder.getOp(use).getOpCode();
    // Loads of an array Constant are left out, as its contents are the same in whichever function
    // reads them.
    if (opCode != OpCode::ScratchLoad && opCode != OpCode::ScratchStore)
      continue;
    uint32_t enclosing = getEnclosingFunction(use);
    if (first || !function)
      function = enclosing;
    else if (enclosing != function)
      return false;
    first = false;
  }

  return promoteArray(array);
}

bool ScratchPass::allLoadsConstantIndexed(SsaDef array) const {
  for (SsaDef use : m_builder.getUses(array)) {
    const Op& op = m_builder.getOp(use);
    if (op.getOpCode() != OpCode::ScratchLoad && op.getOpCode() != OpCode::ConstantLoad)
      continue;
    if (!isConstantIndex(op.getOperandDef(1)))
      return false;
  }
  return true;
}

bool ScratchPass::allStoresConstantIndexed(SsaDef array) const {
  for (SsaDef use : m_builder.getUses(array)) {
    const Op& op = m_builder.getOp(use);
    if (op.getOpCode() == OpCode::ScratchStore && !isConstantIndex(op.getOperandDef(1)))
      return false;
  }
  return true;
}

void ScratchPass::buildEnclosingFunctionTable() {
  uint32_t count = m_builder.getMaxDef();
  // A page covers 4096 ids: with a highest id of 10000, pages 0 to 2 are needed, and id 10000 sits
  // in page 2 at slot 1808. New pages start zeroed, and 0 stands for no function.
  while (m_enclosingFunction.size() <= (count >> 12))
    m_enclosingFunction.push_back(std::make_shared<FunctionPage>());
  m_enclosingFunctionBound = count;

  uint32_t current = 0;
  for (SsaDef def = m_builder.getCodeStart(); def; def = m_builder.getNextDef(def)) {
    OpCode opCode = m_builder.getOp(def).getOpCode();
    if (opCode == OpCode::Function)
      current = def.getId();
    (*m_enclosingFunction[def.getId() >> 12])[def.getId() & 0xfffu] = current;
    // Reset only after the entry is written, so FunctionEnd still counts as part of its function.
    if (opCode == OpCode::FunctionEnd)
      current = 0;
  }
}

ScratchPass::ArrayAddress ScratchPass::decomposeAddress(const Op& address) const {
  ArrayAddress result;
  if (address.getOpCode() == OpCode::Constant) {
    result.constantIndex = uint32_t(address.getOperand(0).getValue());
    result.component = uint32_t(address.getOperand(1).getValue());
    return result;
  }

  if (address.getOpCode() == OpCode::CompositeConstruct) {
    const Op& element = m_builder.getOperandOp(address, 0);
    if (element.getOpCode() == OpCode::Constant)
      result.constantIndex = uint32_t(element.getOperand(0).getValue());
    else
      result.dynamicIndex = element.getDef();
    result.component = uint32_t(m_builder.getOperandOp(address, 1).getOperand(0).getValue());
    return result;
  }

  // What remains is a computed scalar index, so the component stays 0; hasFixedComponent has
  // already turned away vector addresses of this shape.
  result.dynamicIndex = address.getDef();
  return result;
}

bool ScratchPass::promoteArray(SsaDef array) {
  const Op& op = m_builder.getOp(array);
  Type type = op.getType();
  Type element = type.getSubType(0);
  // The temporaries model one flat array of scalars or vectors, so nested arrays and elements with
  // several members are refused before anything is added.
  if (element.isArrayType() || element.getStructMemberCount() > 1)
    return false;

  util::small_vector<SsaDef, 256> temporaries;
  if (op.getOpCode() == OpCode::DclScratch && type.getStructMemberCount()) {
    BasicType member = type.getBaseType(0);
    if (!member.isVoid()) {
      SsaDef owner = op.getOperandDef(0);
      uint32_t scalars = type.getArraySize(0) * member.getVectorSize();
      for (uint32_t i = 0; i < scalars; i++)
        temporaries.push_back(m_builder.add(Op(OpCode::DclTmp, Type(member.getBaseType())).addOperand(owner)));
    }
  }

  // The uses are listed first because lowering an access changes the array's uses. Each op is
  // copied as well, since the helpers edit the program while they still read from it.
  util::small_vector<SsaDef, 256> uses;
  m_builder.getUses(array, uses);
  for (SsaDef use : uses) {
    Op access = m_builder.getOp(use);
    if (access.getOpCode() == OpCode::ScratchStore)
      lowerScratchStore(access, temporaries);
    else if (access.getOpCode() == OpCode::ConstantLoad)
      lowerConstantLoad(access);
    else if (access.getOpCode() == OpCode::ScratchLoad)
      lowerScratchLoad(access, temporaries);
  }
  return true;
}

}
