// Synchronisation clean-up. The lowering maps every barrier and atomic one
// to one, so a barrier over UAV memory must already carry the scope the
// target wants, and atomics that leave memory as it is are cheaper as plain
// loads or barriers.

#include "irkit/passes/sync/sync_pass.h"

#include "irkit/util/logger.h"

namespace irkit::ir {

namespace {

// Rewrites barriers and atomics in place, then adds what the stage calls for: a lock around a
// pixel entry point or barriers in a compute shader. The constructor reads the entry function and
// stage from the declarations, and the later steps depend on both. run lets normalizeSyncOps walk
// the code before anything is added; barriers inserted afterwards take their UAV scope from the
// same getUavBarrierScopeForStage, so they need no second walk.
constexpr uint32_t UavFlagOperand = 5u;

bool hasUavFlags(const Op& op) {
  return op.getOperandCount() > UavFlagOperand;
}

UavFlag getUavFlags(const Op& op) {
  return op.getOperand(UavFlagOperand).as<UavFlag>();
}

// A declaration without the flag operand counts as read-write.
bool isReadWriteUav(const Op& op) {
  return !hasUavFlags(op) || !hasAnyFlag(getUavFlags(op), UavFlag::ReadOnly | UavFlag::WriteOnly);
}

bool isAtomic(OpCode opCode) {
  return opCode == OpCode::LdsAtomic || opCode == OpCode::BufferAtomic
      || opCode == OpCode::ImageAtomic || opCode == OpCode::MemoryAtomic;
}

// An image atomic has one more operand ahead of its value. simplifyAtomic copies the operands
// below this index unchanged.
uint32_t getAtomicValueIndex(const Op& op) {
  return op.getOpCode() == OpCode::ImageAtomic ? 3u : 2u;
}

// A constant without operands counts as zero too.
bool isZeroConstant(const Op& op) {
  return op.getOpCode() == OpCode::Constant
      && (!op.getOperandCount() || !op.getOperand(0).getValue());
}

}

SyncPass::SyncPass(Builder& builder, const Options& options)
: m_builder(builder), m_options(options) {
  for (const Op& op : m_builder.getDeclarations()) {
    if (op.getOpCode() != OpCode::EntryPoint)
      continue;

    m_entryFunction = op.getOperandDef(0);
    m_stage = op.getOperand(op.getFirstLiteralOperandIndex()).as<ShaderStage>();
    break;
  }

  // Without an entry point m_stage stays ShaderStage(0) and the pass can still run;
  // wrapEntryPointInRovLock returns early on the null function.
  if (!m_entryFunction)
    util::Logger::log(util::LogLevel::Error, "No entry point found");
}

SyncPass::~SyncPass() = default;

void SyncPass::runPass(Builder& builder, const Options& options) {
  SyncPass pass(builder, options);
  pass.run();
}

void SyncPass::run() {
  // A shader with neither LDS nor a read-write or rasterizer-ordered UAV is left as it is, its
  // barrier scopes included.
  if (!needsSync())
    return;

  normalizeSyncOps();

  if (m_options.lowerRasterizerOrderedViews)
    wrapPixelEntryPointIfRasterizerOrdered();

  if ((m_options.insertLdsBarriers || m_options.insertUavBarriers) && m_stage == ShaderStage::Compute)
    insertComputeBarriers();
}

bool SyncPass::needsSync() const {
  for (const Op& op : m_builder.getDeclarations()) {
    if (op.getOpCode() == OpCode::DclLds)
      return true;

    if (op.getOpCode() == OpCode::DclUav) {
      // getUavFlags needs the flag operand to exist. Without one the first test is already true,
      // so the second is not evaluated.
      if (isReadWriteUav(op) || hasAnyFlag(getUavFlags(op), UavFlag::RasterizerOrdered))
        return true;
    }
  }

  return false;
}

bool SyncPass::hasRasterizerOrderedUav(const Builder& builder) {
  for (const Op& op : builder.getDeclarations()) {
    if (op.getOpCode() == OpCode::DclUav && hasUavFlags(op) && hasAnyFlag(getUavFlags(op), UavFlag::RasterizerOrdered))
      return true;
  }

  return false;
}

bool SyncPass::isPixelWithRasterizerOrderedUav() const {
  return m_stage == ShaderStage::Pixel && hasRasterizerOrderedUav(m_builder);
}

Scope SyncPass::getUavBarrierScope(const Builder& builder) {
  // A barrier names memory types, not single resources, so one Coherent read-write UAV raises the
  // scope for the whole shader. A UAV that is both Coherent and ReadOnly does not count.
  for (const Op& op : builder.getDeclarations()) {
    if (op.getOpCode() == OpCode::DclUav && hasUavFlags(op)
     && hasAnyFlag(getUavFlags(op), UavFlag::Coherent) && isReadWriteUav(op))
      return Scope::Global;
  }

  return Scope::Workgroup;
}

Scope SyncPass::getUavBarrierScopeForStage() const {
  if (m_stage == ShaderStage::Compute && m_options.useWorkgroupUavScope)
    return getUavBarrierScope(m_builder);

  return Scope::Global;
}

// One shared flag is enough: a barrier over Lds and Uav covers a mask of Uav alone. With fewer
// than three operands there are no memory types, so nothing is covered.
bool SyncPass::barrierCoversMemory(const Op& barrier, MemoryType mask) {
  if (barrier.getOperandCount() < 3u)
    return false;

  return hasAnyFlag(barrier.getOperand(2).as<MemoryType>(), mask);
}

void SyncPass::normalizeSyncOps() {
  Scope uavScope = getUavBarrierScopeForStage();

  SsaDef def = m_builder.getCodeStart();

  // Each step returns where to go on. simplifyAtomic may return the same def after turning it into
  // a barrier, and the next round then normalises that barrier.
  while (def) {
    OpCode opCode = m_builder.getOp(def).getOpCode();

    if (opCode == OpCode::Barrier)
      def = normalizeBarrier(def, uavScope);
    else if (isAtomic(opCode))
      def = simplifyAtomic(def);
    else
      def = m_builder.getNextDef(def);
  }
}

SsaDef SyncPass::normalizeBarrier(SsaDef barrier, Scope uavScope) {
  const Op& op = m_builder.getOp(barrier);

  auto execScope = op.getOperandCount() ? op.getOperand(0).as<Scope>() : Scope::Thread;
  auto memoryTypes = op.getOperandCount() >= 3u ? op.getOperand(2).as<MemoryType>() : MemoryType(0);

  // A barrier without memory types ends up with Thread scope, whatever it had. One over Lds and
  // Uav takes uavScope for both, while one over Lds alone keeps its own. Operand 1 is read only in
  // that last case, where three operands are known to exist.
  Scope memoryScope = Scope::Thread;

  if (hasAnyFlag(memoryTypes, MemoryType::Uav))
    memoryScope = uavScope;
  else if (memoryTypes != MemoryType(0))
    memoryScope = op.getOperand(1).as<Scope>();

  m_builder.rewriteOp(barrier, Op::Barrier(execScope, memoryScope, memoryTypes));
  return m_builder.getNextDef(barrier);
}

SsaDef SyncPass::simplifyAtomic(SsaDef atomic) {
  // Works on a copy, since the stored op may be rewritten below while its fields are still needed.
  Op op = m_builder.getOp(atomic);

  bool used = !m_builder.getUses(atomic).empty();

  // An unread result is dropped. The copy's void type also carries over to the op rebuilt at the
  // end.
  if (!used && !op.getType().isVoidType()) {
    op.setType(Type());
    m_builder.rewriteOp(atomic, op);
  }

  auto atomicOp = op.getOperand(op.getFirstLiteralOperandIndex()).as<AtomicOp>();
  uint32_t valueIndex = getAtomicValueIndex(op);
  const Op& value = m_builder.getOperandOp(op, valueIndex);

  bool unchanged = false;
  bool zeroes = false;

  switch (atomicOp) {
    case AtomicOp::Add:
    case AtomicOp::Sub:
    case AtomicOp::UMax:
    case AtomicOp::Or:
    case AtomicOp::Xor:
      // Adding, subtracting, or-ing or xor-ing 0, or an unsigned max with 0, gives back the old
      // value.
      unchanged = isZeroConstant(value);
      break;

    case AtomicOp::CompareExchange:
      // With 7 as both the compared and the new value, memory holding 7 gets 7 again and memory
      // holding anything else is kept.
      unchanged = value.getOpCode() == OpCode::CompositeConstruct && value.getOperandCount() == 2u
               && value.getOperandDef(0) == value.getOperandDef(1);
      break;

    case AtomicOp::UMin:
    case AtomicOp::And:
      // An unsigned min or a bitwise and with 0 gives 0 whatever memory held.
      zeroes = isZeroConstant(value);
      break;

    case AtomicOp::Exchange:
      // An exchange whose result is unread is just a store. The flag here means that memory ends
      // up holding the operand, zero or not.
      zeroes = !used;
      break;

    default:
      break;
  }

  // A barrier takes the place of the access. Returning the same def makes normalizeSyncOps visit
  // it again, and normalizeBarrier then replaces the Global scope given to UAV memory by the
  // shader's own UAV scope.
  if (unchanged && !used) {
    bool lds = op.getOpCode() == OpCode::LdsAtomic;
    m_builder.rewriteOp(atomic, Op::Barrier(Scope::Thread,
      lds ? Scope::Workgroup : Scope::Global,
      lds ? MemoryType::Lds : MemoryType::Uav));
    return atomic;
  }

  if (!unchanged && !zeroes)
    return m_builder.getNextDef(atomic);

  Op rewritten(op.getOpCode(), op.getType());
  rewritten.setFlags(op.getFlags());

  for (uint32_t i = 0; i < valueIndex; i++)
    rewritten.addOperand(op.getOperand(i));

  // Only a result that is read gets here, as the unread case became a barrier above. A load has no
  // value, so a null operand keeps the place before the AtomicOp literal.
  if (unchanged) {
    rewritten.addOperand(SsaDef());
    rewritten.addOperand(AtomicOp::Load);
  } else {
    rewritten.addOperand(op.getOperand(valueIndex));
    // An And with 0 becomes an Exchange of 0 if its result is read, else a Store of 0.
    rewritten.addOperand(used ? AtomicOp::Exchange : AtomicOp::Store);
  }

  m_builder.rewriteOp(atomic, std::move(rewritten));
  return m_builder.getNextDef(atomic);
}

void SyncPass::wrapPixelEntryPointIfRasterizerOrdered() {
  if (isPixelWithRasterizerOrderedUav())
    wrapEntryPointInRovLock();
}

// m_entryFunction keeps its def and becomes the wrapper, so the EntryPoint declaration needs no
// change. Because the former body is called, each Return in it comes back to the wrapper, and the
// single lock end after the call serves them all.
void SyncPass::wrapEntryPointInRovLock() {
  if (!m_entryFunction)
    return;

  // The new function op right after the entry's Function op inherits the
  // whole former body; the wrapper body then goes between the two.
  SsaDef locked = m_builder.addAfter(m_entryFunction, Op::Function(Type()));
  m_builder.add(Op::DebugName(locked, "main_rov_locked"));

  // The cursor is moved to build the wrapper body and put back afterwards, so later additions go
  // where they would have gone before.
  SsaDef cursor = m_builder.getCursor();
  m_builder.setCursor(m_entryFunction);
  m_builder.add(Op::Label());
  m_builder.add(Op(OpCode::RovScopedLockBegin, Type())
    .addOperand(MemoryType::Uav).addOperand(RovScope::Pixel));
  m_builder.add(Op::FunctionCall(Type(), locked));
  m_builder.add(Op(OpCode::RovScopedLockEnd, Type()).addOperand(MemoryType::Uav));
  m_builder.add(Op(OpCode::Return, Type()));
  SsaDef end = m_builder.add(Op::FunctionEnd());
  m_builder.setCursor(cursor);

  // Moves the wrapper as one range, from its Function op to its FunctionEnd, leaving the locked
  // function behind.
  m_builder.moveRangeBefore(SsaDef(), m_entryFunction, end);
}

}
