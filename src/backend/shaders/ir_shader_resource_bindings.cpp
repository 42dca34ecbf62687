// Descriptor records of shader resources, UAVs and uniform buffers, and the
// push-data address slots of single in-bounds uniform buffers.

#include <optional>
#include <unordered_set>

#include "backend/shaders/ir_shader_lowering.h"
#include "irkit/ir/opcode.h"
#include "irkit/spirv/storage_buffer_cbvs.h"
#include "util/error.h"
#include "util/format.h"

namespace vexa {

namespace {

using irkit::ir::Op;
using irkit::ir::OpCode;
using irkit::ir::ResourceKind;

// Vulkan image view types by image ResourceKind (Image1D onwards).
constexpr uint8_t ViewTypeOfImageKind[] = {0, 4, 1, 5, 1, 5, 3, 6, 2};

// These are Vulkan's access bits for uniform reads, shader reads and shader writes. All three lie
// below 0x100, so they fit the eight-bit access parameter of addViewBinding.
constexpr uint16_t AccessUniformRead = 0x08;
constexpr uint16_t AccessRead = 0x20;
constexpr uint16_t AccessWrite = 0x40;

// Both bounds matter to getViewType, which subtracts Image1D from a kind that passes and indexes
// ViewTypeOfImageKind with the rest.
bool isImageKind(uint32_t kind) {
  return kind >= uint32_t(ResourceKind::Image1D) && kind <= uint32_t(ResourceKind::Image3D);
}

// Cuts the literal to 32 bits. getArraySize reads its operand whole instead, because there the
// lost high bits would change the outcome.
uint32_t operandU32(const Op& op, uint32_t index) { return uint32_t(op.getOperand(index).getValue()); }

// The access-pattern code of a value written to every element; none when
// the value is no uniform constant or does not fit a code.
std::optional<uint32_t> encodeStoredConstant(const Op& value) {
  const irkit::ir::Type& type = value.getType();
  if (value.getOpCode() != OpCode::Constant || type.isArrayType() || type.getStructMemberCount() > 1 ||
      !value.getOperandCount())
    return std::nullopt;
  // A code stands for one 32-bit pattern, so 64-bit constants have none.
  if (!type.isVoidType() && irkit::ir::scalarByteSize(type.getBaseType(0).getBaseType()) == 8)
    return std::nullopt;
  const uint64_t first = value.getOperand(0).getValue();
  // A vector qualifies only when its components are equal: (5, 5, 5, 5) is one pattern, (5, 5, 5,
  // 1) gives no code.
  for (const irkit::ir::Operand& component : value.getOperands()) {
    if (component.getValue() != first)
      return std::nullopt;
  }
  const uint32_t v = uint32_t(first);
  // The low four bits tell how to read the twelve above them, so every code fits the 16-bit
  // accessInfo. Here they hold the value itself: 5 becomes 0x5E and 4095 becomes 0xFFFE.
  if (v < 4096)
    return (v << 4) | 0xE;
  // Small negative values are kept inverted: -1 becomes 0x000F and -4096 becomes 0xFFFF.
  if (int32_t(v) >= -4096 && int32_t(v) <= -1)
    return (~v << 4) | 0xF;
  // Keeps the top twelve bits when the other twenty are zero, which suits many simple floats: 1.0f
  // is 0x3F800000 and becomes 0x3F8D. Zero never gets here, as the first case takes it.
  if (!(v & 0xFFFFF))
    return ((v >> 20) << 4) | 0xD;
  return std::nullopt;
}

// The last def operand of a store or atomic: the value it writes.
const Op& storedValue(const irkit::ir::Builder& builder, const Op& op) {
  // Def operands come before literals, so the index of the first literal is also the number of
  // defs.
  const uint32_t defs = op.getFirstLiteralOperandIndex();
  return builder.getOperandOp(op, defs ? defs - 1 : 0);
}

// The code of one access; none when the access rules out every code.
std::optional<uint32_t> classifyUavAccess(const irkit::ir::Builder& builder, const Op& op) {
  switch (op.getOpCode()) {
    case OpCode::BufferLoad:
    case OpCode::ImageLoad: return 9;
    case OpCode::BufferStore:
    case OpCode::ImageStore: return encodeStoredConstant(storedValue(builder, op));
    case OpCode::BufferAtomic:
    case OpCode::ImageAtomic: break;
    default: return 0;
  }
  // An atomic that returns a value exposes the order in which accesses ran, so it gets no code
  // even if its operation commutes.
  if (!op.getType().isVoidType())
    return std::nullopt;
  const uint32_t count = op.getOperandCount();
  // The operation is the last operand of the atomic, after its defs.
  switch (irkit::ir::AtomicOp(count ? op.getOperand(count - 1).getValue() : 0)) {
    case irkit::ir::AtomicOp::Load: return 9;
    case irkit::ir::AtomicOp::Store: return encodeStoredConstant(storedValue(builder, op));
    // These four all add modulo 2^32, so mixing them in any order leaves the same result and they
    // can share a code. Signed and unsigned minimum and maximum do not mix that way and have codes
    // of their own.
    case irkit::ir::AtomicOp::Add:
    case irkit::ir::AtomicOp::Sub:
    case irkit::ir::AtomicOp::Inc:
    case irkit::ir::AtomicOp::Dec: return 4;
    case irkit::ir::AtomicOp::SMin: return 5;
    case irkit::ir::AtomicOp::SMax: return 6;
    case irkit::ir::AtomicOp::UMin: return 7;
    case irkit::ir::AtomicOp::UMax: return 8;
    case irkit::ir::AtomicOp::And: return 2;
    case irkit::ir::AtomicOp::Or: return 1;
    case irkit::ir::AtomicOp::Xor: return 3;
    default: return std::nullopt;
  }
}

// Keeps other uses of a descriptor out of the comparison in getUavAccessInfo. Without it they
// would reach the default code 0 of classifyUavAccess and clash with the code of the real
// accesses.
bool isClassifiedAccess(OpCode opCode) {
  return opCode == OpCode::BufferLoad || opCode == OpCode::ImageLoad || opCode == OpCode::BufferStore ||
         opCode == OpCode::ImageStore || opCode == OpCode::BufferAtomic || opCode == OpCode::ImageAtomic;
}

}  // namespace

// FNV-1a mixing, with a whole 32-bit word per step instead of a byte. declaredTwice and
// bindingAdded must stay out of the hash: they change on entries already stored in the set, and a
// changed hash would make those entries impossible to find.
size_t VexaIrResourceKeyHash::operator()(const VexaIrResourceKey& key) const {
  uint32_t h = 0x811c9dc5u;
  for (uint32_t value : {uint32_t(key.opcode), key.space, key.registerIndex, key.descriptorType})
    h = (h ^ value) * 0x01000193u;
  return h;
}

// Returns Vulkan descriptor type numbers: 0 sampler, 2 sampled image, 3 storage image, 4 and 5
// uniform and storage texel buffer, 6 uniform buffer, 7 storage buffer. For a uniform buffer this
// is a first answer by size alone; addCbvBindings settles the type once the lowering's own choice
// is known.
uint32_t VexaIrShaderLowering::getDescriptorType(const Op& op) const {
  const bool kinded = op.getOperandCount() > 4;
  const uint32_t kind = operandU32(op, 4);
  const bool block = kind == uint32_t(ResourceKind::BufferStructured) || kind == uint32_t(ResourceKind::BufferRaw);
  switch (op.getOpCode()) {
    case OpCode::DclSampler: return 0;
    case OpCode::DclCbv: return op.getType().byteSize() <= m_createInfo.maxUniformBufferSize ? 6 : 7;
    case OpCode::DclSrv:
      if (!kinded || kind == uint32_t(ResourceKind::BufferTyped))
        return 4;
      return block ? 7 : 2;
    case OpCode::DclUav:
      if (!kinded || kind == uint32_t(ResourceKind::BufferTyped))
        return 5;
      return block ? 7 : 3;
    case OpCode::DclUavCounter: return 7;
    default: throw VexaError(str::format("Unhandled resource declaration: ", op.getOpCode()));
  }
}

// The descriptor type is part of the key, so a typed buffer and an image declared at one register
// stay apart, while a 2D and a 2D array image there share a key.
VexaIrResourceKey VexaIrShaderLowering::makeResourceKey(const Op& op) const {
  VexaIrResourceKey key;
  key.opcode = uint16_t(op.getOpCode());
  key.space = operandU32(op, 1);
  key.registerIndex = operandU32(op, 2);
  key.descriptorType = getDescriptorType(op);
  return key;
}

// Has to see every declaration before the first view binding is added: addViewBinding dereferences
// its lookup unchecked, and it reads declaredTwice when it writes the single record of a key.
void VexaIrShaderLowering::collectResourceKeys() {
  for (const Op& op : m_builder.getDeclarations()) {
    if (op.getOpCode() != OpCode::DclSrv && op.getOpCode() != OpCode::DclUav)
      continue;
    auto [entry, inserted] = m_resourceKeys.insert(makeResourceKey(op));
    if (!inserted)
      entry->declaredTwice = 1;
  }
}

// 255 means no particular view type. Buffers get it, and so do keys declared twice, since their
// declarations may disagree, for example on 2D against 2D array.
uint8_t VexaIrShaderLowering::getViewType(const VexaIrResourceKey& key, uint32_t kind) const {
  if (key.declaredTwice || !isImageKind(kind))
    return 255;
  return ViewTypeOfImageKind[kind - uint32_t(ResourceKind::Image1D)];
}

// Follows two levels of uses, from the declaration to its descriptor loads and from those to the
// accesses, since the flag sits on the access.
void VexaIrShaderLowering::checkSparseFeedback(irkit::ir::SsaDef decl) {
  for (irkit::ir::SsaDef load : m_builder.getUses(decl)) {
    if (m_builder.getOp(load).getOpCode() != OpCode::DescriptorLoad)
      continue;
    for (irkit::ir::SsaDef access : m_builder.getUses(load)) {
      if (irkit::ir::hasAnyFlag(m_builder.getOp(access).getFlags(), irkit::ir::OpFlag::SparseFeedback))
        m_metadata.flags.set(VexaShaderFlag::UsesSparseFeedback);
    }
  }
}

void VexaIrShaderLowering::addSrvBinding(irkit::ir::SsaDef def) {
  const uint32_t kind = operandU32(m_builder.getOp(def), 4);
  const uint8_t flags = irkit::ir::isMultisampledResource(ResourceKind(kind)) ? 2 : 0;
  addViewBinding(def, 24, AccessRead, 0, flags);
}

void VexaIrShaderLowering::addUavBinding(irkit::ir::SsaDef def) {
  const Op& op = m_builder.getOp(def);
  const auto flags = irkit::ir::UavFlag(operandU32(op, 5));
  const bool readOnly = irkit::ir::hasAnyFlag(flags, irkit::ir::UavFlag::ReadOnly);
  const bool writeOnly = irkit::ir::hasAnyFlag(flags, irkit::ir::UavFlag::WriteOnly);
  // Each restriction removes the opposite bit: a read-only view keeps 0x20, a write-only one 0x40,
  // an unrestricted one 0x60.
  uint8_t access = uint8_t((writeOnly ? 0 : AccessRead) | (readOnly ? 0 : AccessWrite));
  if (op.getOperandCount() < 6)
    access = AccessRead | AccessWrite;
  // A read-only view has no writes whose order could matter, so its uses are not classified.
  addViewBinding(def, 25, access, readOnly ? 0 : getUavAccessInfo(def), 0);
}

void VexaIrShaderLowering::addViewBinding(irkit::ir::SsaDef def, uint32_t kind, uint8_t access, uint16_t accessInfo,
                                          uint8_t flags) {
  const Op& op = m_builder.getOp(def);
  const VexaIrResourceKey& key = *m_resourceKeys.find(makeResourceKey(op));
  const uint8_t viewType = getViewType(key, operandU32(op, 4));
  // Runs before the early return below, so that a second declaration with the same key still has
  // its own accesses checked.
  checkSparseFeedback(def);
  if (key.bindingAdded)
    return;
  key.bindingAdded = 1;

  VexaShaderBinding binding;
  binding.descriptorType = uint8_t(key.descriptorType);
  binding.stages = uint8_t(m_metadata.stage);
  binding.resourceIndex = getResourceIndex(kind, operandU32(op, 1), operandU32(op, 2));
  binding.viewType = viewType;
  binding.access = access;
  binding.accessInfo = accessInfo;
  binding.flags = flags;
  // Sets by resource class: 2 shader resources, 3 UAVs.
  binding.set = uint8_t(kind - 22);
  binding.binding = uint16_t(operandU32(op, 2));
  binding.arraySize = getArraySize(op);
  addBinding(binding);
}

// A count of 0 passes through unchanged; makeCbvBinding treats it as an unbounded array.
uint8_t VexaIrShaderLowering::getArraySize(const Op& op) const {
  // The record keeps eight bits: 256 descriptors would become none, 300
  // a layout smaller than the array the shader indexes. The literal is
  // read whole so that no high bits wrap into range.
  const uint64_t count = op.getOperand(3).getValue();
  if (count > 255)
    throw VexaError(str::format(m_converter.getDebugName(), ": ", op.getOpCode(), " at register ", operandU32(op, 2),
                                " declares ", count, " descriptors, more than 255"));
  return uint8_t(count);
}

// Gives one code only if all classified accesses agree on it, otherwise 0. Two stores of the
// constant 5 give 0x5E; adding a load, whose code is 9, gives 0, and so does a store of a value
// computed in the shader.
uint16_t VexaIrShaderLowering::getUavAccessInfo(irkit::ir::SsaDef def) const {
  std::optional<uint16_t> shared;
  for (irkit::ir::SsaDef load : m_builder.getUses(def)) {
    if (m_builder.getOp(load).getOpCode() != OpCode::DescriptorLoad)
      continue;
    for (irkit::ir::SsaDef use : m_builder.getUses(load)) {
      const Op& access = m_builder.getOp(use);
      if (!isClassifiedAccess(access.getOpCode()))
        continue;
      const std::optional<uint32_t> code = classifyUavAccess(m_builder, access);
      if (!code)
        return 0;
      if (shared && *shared != uint16_t(*code))
        return 0;
      shared = uint16_t(*code);
    }
  }
  return shared.value_or(0);
}

void VexaIrShaderLowering::addCbvBindings() {
  // Address slots first: the buffers left with descriptors are the ones the
  // SPIR-V lowering declares, and it picks storage buffers among them by
  // size and by count. A record of another type than the module's variable
  // would give the pipeline a layout its module does not fit.
  small_vector<VexaShaderBinding, 16> bindings;
  for (irkit::ir::SsaDef def : m_cbvDecls)
    bindings.push_back(makeCbvBinding(def));

  const std::unordered_set<irkit::ir::SsaDef> storageBuffers =
      irkit::spirv::selectStorageBufferCbvs(m_builder, m_createInfo.maxUniformBufferSize, m_createInfo.spirvLimit);
  // bindings[i] belongs to m_cbvDecls[i], so the two lists must keep the same order. A promoted
  // buffer keeps its def but is now a push-data declaration; the opcode test leaves its record as
  // makeCbvBinding built it.
  for (uint32_t i = 0; i < bindings.size(); i++) {
    if (m_builder.getOp(m_cbvDecls[i]).getOpCode() == OpCode::DclCbv)
      setCbvDescriptorType(bindings[i], storageBuffers.contains(m_cbvDecls[i]) ? 7 : 6);
    addBinding(bindings[i]);
  }
}

// Type and access change together, because a storage buffer is read with the shader-read bit and a
// uniform buffer with the uniform-read bit.
void VexaIrShaderLowering::setCbvDescriptorType(VexaShaderBinding& binding, uint32_t descriptorType) {
  binding.descriptorType = uint8_t(descriptorType);
  binding.access = descriptorType == 6 ? AccessUniformRead : AccessRead;
}

VexaShaderBinding VexaIrShaderLowering::makeCbvBinding(irkit::ir::SsaDef def) {
  const Op& op = m_builder.getOp(def);
  const uint32_t space = operandU32(op, 1);
  const uint32_t reg = operandU32(op, 2);
  // Taken first, so an oversized array throws before any push data is reserved.
  const uint8_t arraySize = getArraySize(op);

  VexaShaderBinding binding;
  setCbvDescriptorType(binding, getDescriptorType(op));
  binding.stages = uint8_t(m_metadata.stage);
  binding.resourceIndex = getResourceIndex(23, space, reg);
  binding.viewType = 255;
  binding.flags = 1;
  binding.set = 1;
  binding.binding = uint16_t(reg);
  binding.arraySize = arraySize;

  // With this flag the buffer gets a slot and a record of it, but its declaration stays in the
  // module. It wins over VexaIrFlagCbvAddresses when both are set.
  const bool keepDescriptor = m_createInfo.spirvFlags & VexaIrSpirvFlagCbvAddressSlots;
  const bool slots = (m_createInfo.flags & VexaIrFlagCbvAddresses) || keepDescriptor;
  // One slot holds one address, while the host writes one per element at
  // 8-byte steps: an array (or an unbounded one, whose elements are never
  // written) keeps its descriptors.
  if (slots && arraySize == 1 && irkit::ir::hasAnyFlag(op.getFlags(), irkit::ir::OpFlag::InBounds) &&
      getPushDataLimit() >= m_pushDataSize + 8) {
    // An address is 8 bytes wide, so the whole block needs at least that alignment.
    m_pushDataAlignment = std::max(m_pushDataAlignment, 8u);
    // Rounds up: with 12 bytes used and an alignment of 8 the slot starts at 16, m_pushDataSize
    // becomes 24 and the recorded pushOffset is 48. The extra 32 is the start that mapPushData
    // gives to push data of a single stage.
    const uint32_t offset = (m_pushDataSize + m_pushDataAlignment - 1) / m_pushDataAlignment * m_pushDataAlignment;
    markPushDataDwords(offset, 2);
    if (!keepDescriptor)
      promoteCbvToAddress(def, offset);
    m_pushDataSize = offset + 8;
    // Adds 4 to the 1 set above; records in this program that carry a pushOffset have that bit.
    binding.flags = 5;
    binding.pushOffset = uint16_t(offset + 32);
  }
  return binding;
}

// Turns each descriptor load into a pointer built from the pushed address, and each buffer load
// through it into a memory load. Every def is rewritten in place, so the code that uses the
// results needs no change.
void VexaIrShaderLowering::promoteCbvToAddress(irkit::ir::SsaDef def, uint32_t offset) {
  DefList64 uses;
  m_builder.getUses(def, uses);
  const Op& decl = m_builder.getOp(def);
  // Copied before the rewrite below replaces the declaration's type with a plain U64; the pointers
  // still need the buffer's layout.
  const irkit::ir::Type layout = decl.getType();
  m_builder.rewriteOp(def, Op::DclPushData(irkit::ir::ScalarType::U64, decl.getOperandDef(0), offset,
                                           irkit::ir::ShaderStage(m_irStage)));

  for (irkit::ir::SsaDef use : uses) {
    const Op& op = m_builder.getOp(use);
    if (op.getOpCode() == OpCode::DebugMemberName) {
      // The declaration is now a single address without members, so member names have nothing left
      // to name.
      m_builder.remove(use);
      continue;
    }
    if (op.getOpCode() != OpCode::DescriptorLoad)
      continue;
    DefList64 accesses;
    // The list is gathered before the rewrites start, so changing the accesses does not disturb
    // the loop over them.
    m_builder.getUses(use, accesses);
    const irkit::ir::SsaDef address =
        m_builder.addBefore(use, Op::PushDataLoad(irkit::ir::ScalarType::U64, def, irkit::ir::SsaDef()));
    Op pointer(OpCode::Pointer, layout);
    pointer.addOperand(address).addOperand(uint64_t(2));
    m_builder.rewriteOp(use, std::move(pointer));
    for (irkit::ir::SsaDef access : accesses) {
      const Op& load = m_builder.getOp(access);
      if (load.getOpCode() != OpCode::BufferLoad)
        continue;
      Op memoryLoad(OpCode::MemoryLoad, load.getType());
      memoryLoad.setFlags(load.getFlags());
      // The operands carry over unchanged: the one that named the descriptor load now names the
      // pointer, as both have the same def.
      for (const irkit::ir::Operand& operand : load.getOperands())
        memoryLoad.addOperand(operand);
      m_builder.rewriteOp(access, std::move(memoryLoad));
    }
  }
}

}  // namespace vexa
