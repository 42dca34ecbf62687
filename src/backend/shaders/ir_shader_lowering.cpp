/*
 * Drives the lowering of an IR program and derives the shader's metadata from its declarations.
 * One pass over the declarations fills the metadata and queues samplers, uniform buffers and UAV
 * counters, which later phases rewrite in the same builder. Push data is trimmed before that pass
 * and packed after those phases, and its blocks join the binding layout once sizes and mask are
 * settled. The input and output lists are built last, from the rewritten program. The phases share
 * the member state, so their order in run() matters.
 */
#include "backend/shaders/ir_shader_lowering.h"

#include <algorithm>
#include <bit>

#include "backend/shaders/shader_log.h"
#include "irkit/ir/opcode.h"
#include "irkit/passes/io/io_map.h"
#include "util/error.h"
#include "util/format.h"

namespace vexa {

namespace {

using irkit::ir::Op;
using irkit::ir::OpCode;

// Marks both a stage without a Vulkan bit and a built-in without a variable.
constexpr uint32_t NoValue = 0x7fffffff;
constexpr uint32_t IrStagePixel = 1;
constexpr uint32_t IrStageGeometry = 4;

// Vulkan stage bits by IR stage bit index (Pixel, Vertex, Geometry, Hull,
// Domain, Compute).
constexpr uint32_t VulkanStageOfIrBit[6] = {0x10, 0x1, 0x8, 0x2, 0x4, 0x20};

// Vulkan topologies of the IR's primitive types 0-4.
constexpr uint32_t InputTopologyOfPrimitive[5] = {0, 1, 6, 3, 8};

// The n-th literal of a declaration; absent literals read as 0.
uint64_t literal(const Op& op, uint32_t n) { return op.getOperand(op.getFirstLiteralOperandIndex() + n).getValue(); }

// SPIR-V BuiltIn of each IR built-in 0-29; NoValue: the built-in has no
// variable. Position depends on the stage and is handled apart.
constexpr uint32_t SpirvBuiltInOfIr[30] = {
    0,  3,  4,  42, 43, 7,       9,  10, NoValue, 8,  14, 8,  13,   12,   11,
    NoValue, 18, 19, 20, 17, 22, 5014, 5264, 26, 28, 27, 29, 1, NoValue, 16,
};

std::string printPrimitive(uint64_t value) {
  return str::format(irkit::ir::PrimitiveType(uint32_t(value)));
}

}  // namespace

VexaIrShaderLowering::VexaIrShaderLowering(irkit::ir::Builder& builder, VexaIrShaderConverter& converter,
                                           const VexaIrShaderCreateInfo& info, VexaShaderMetadata metadata)
    : m_builder(builder), m_converter(converter), m_createInfo(info), m_metadata(std::move(metadata)) {}

// Meant to run once per object: the phases append to member lists and edit the builder, and
// neither is reset.
void VexaIrShaderLowering::run() {
  collectResourceKeys();
  // Trimming comes before the scan because handlePushData measures each block by its declared
  // type; unread tail members would otherwise count towards the size.
  for (irkit::ir::SsaDef def : collectDeclarations(OpCode::DclPushData))
    trimPushData(def);
  scanDeclarations();
  if (!m_samplers.empty())
    lowerSamplers();
  addCbvBindings();
  lowerUavCounters();
  if (!(m_createInfo.flags & VexaIrFlagUnpackedPushData)) {
    for (irkit::ir::SsaDef def : collectDeclarations(OpCode::DclPushData))
      packPushData(def);
  }
  // The layout receives size and mask by value here, so whatever marks push-data dwords has to run
  // earlier.
  addPushDataBlocks();
  buildIoList(m_metadata.inputs, irkit::ir::IoMap::forInputs(m_builder));
  // Only geometry shaders select a stream, others use 0. A negative rasterStream arrives as a huge
  // unsigned number, -1 as 0xffffffff.
  const uint32_t stream = m_irStage == IrStageGeometry ? uint32_t(m_createInfo.rasterStream) : 0u;
  buildIoList(m_metadata.outputs, irkit::ir::IoMap::forOutputs(m_builder, stream));
  if (m_createInfo.flags & VexaIrFlagSemanticIo)
    m_metadata.flags.set(VexaShaderFlag::SemanticIo);
}

void VexaIrShaderLowering::scanDeclarations() {
  for (const Op& op : m_builder.getDeclarations())
    scanDeclaration(op.getDef(), op);
}

// Relies on EntryPoint preceding the declarations that depend on the stage: until it is seen
// m_irStage is 0, so pixel inputs would be skipped and push data would be sorted into the wrong
// block.
void VexaIrShaderLowering::scanDeclaration(irkit::ir::SsaDef def, const Op& op) {
  switch (op.getOpCode()) {
    case OpCode::EntryPoint: handleEntryPoint(def, op); break;
    case OpCode::SetGsInputPrimitive: handleInputPrimitive(op); break;
    case OpCode::SetGsOutputPrimitive:
    case OpCode::SetTessDomain: handleOutputPrimitive(op); break;
    case OpCode::SetTessPrimitive:
      // An absent primitive operand counts as 0, which means point mode.
      if (op.getOperandCount() < 2 || op.getOperand(1).getValue() == 0)
        m_metadata.flags.set(VexaShaderFlag::PointMode);
      break;
    case OpCode::DclInput:
      if (m_irStage == IrStagePixel) {
        checkSampleInterpolation(op);
        // The mask has 32 bits, so locations wrap: 33 shares bit 1. A bit survives only if the
        // create info asks for it and the shader declares such an input.
        const uint32_t bit = 1u << (literal(op, 0) % 32);
        m_metadata.flatInputMask |= m_createInfo.flatInputMask & bit;
      }
      break;
    case OpCode::DclInputBuiltIn:
      if (m_irStage == IrStagePixel)
        checkSampleInterpolation(op);
      if (literal(op, 0) == uint64_t(irkit::ir::BuiltIn::IsFullyCovered))
        m_metadata.flags.set(VexaShaderFlag::ReadsFullCoverage);
      break;
    case OpCode::DclOutputBuiltIn:
      // The case numbers are IR built-ins, the same numbers that index SpirvBuiltInOfIr: 18, for
      // instance, maps to SPIR-V's SampleMask, 20.
      switch (literal(op, 0)) {
        case 0: m_metadata.flags.set(VexaShaderFlag::WritesPosition); break;
        case 6: m_metadata.flags.set(VexaShaderFlag::WritesLayer); break;
        case 7: m_metadata.flags.set(VexaShaderFlag::WritesViewportIndex); break;
        case 18: m_metadata.flags.set(VexaShaderFlag::WritesSampleMask); break;
        case 21: m_metadata.flags.set(VexaShaderFlag::WritesStencilRef); break;
        default: break;
      }
      break;
    case OpCode::DclSpecConstant: m_metadata.specIdMask |= 1u << (literal(op, 0) % 32); break;
    case OpCode::DclXfb: handleXfb(op); break;
    case OpCode::DclPushData: handlePushData(op); break;
    // Samplers, uniform buffers and counters are only noted here; run() lowers them once the loop
    // over the declarations has ended.
    case OpCode::DclSampler: m_samplers.push_back({def.getId(), 0, 0, 0}); break;
    case OpCode::DclCbv: m_cbvDecls.push_back(def); break;
    case OpCode::DclSrv: addSrvBinding(def); break;
    case OpCode::DclUav: addUavBinding(def); break;
    case OpCode::DclUavCounter: m_uavCounters.push_back(def); break;
    default: break;
  }
}

// The IR stage is a one-hot mask: 4 has its set bit at index 2 and gives Vulkan's geometry bit
// 0x8. Zero, several bits or a bit past the sixth give NoValue. The binding layout is replaced by
// a new one for that stage, so bindings added before this point would be lost.
void VexaIrShaderLowering::handleEntryPoint(irkit::ir::SsaDef def, const Op& op) {
  m_entryPoint = def;
  m_irStage = uint32_t(literal(op, 0));
  const bool single = std::popcount(m_irStage) == 1 && m_irStage < (1u << 6);
  m_metadata.stage = single ? VulkanStageOfIrBit[std::countr_zero(m_irStage)] : NoValue;
  m_bindingLayout = VexaBindingLayout(m_metadata.stage);
}

void VexaIrShaderLowering::handleInputPrimitive(const Op& op) {
  if (op.getOperandCount() < 2) {
    m_metadata.inputPrimitive = 0;
    return;
  }
  const uint64_t primitive = op.getOperand(1).getValue();
  // Primitive 2 becomes topology 6, lines with adjacency. Values 5 and 6 are logged and leave the
  // metadata as it was.
  if (primitive <= 4)
    m_metadata.inputPrimitive = InputTopologyOfPrimitive[primitive];
  else if (primitive <= 6)
    logShaderError(str::format("Unhandled input topology: ", printPrimitive(primitive)));
}

// Serves both the geometry output primitive and the tessellation domain. Values 0 and 1 pass
// through, 3 and 5 both become Vulkan's triangle list, 3, and 2, 4 and 6 are only logged.
void VexaIrShaderLowering::handleOutputPrimitive(const Op& op) {
  if (op.getOperandCount() < 2) {
    m_metadata.outputPrimitive = 0;
    return;
  }
  const uint64_t primitive = op.getOperand(1).getValue();
  if (primitive == 0 || primitive == 1)
    m_metadata.outputPrimitive = uint32_t(primitive);
  else if (primitive == 3 || primitive == 5)
    m_metadata.outputPrimitive = 3;
  else if (primitive <= 6)
    logShaderError(str::format("Unhandled output topology: ", printPrimitive(primitive)));
}

// A block's size is the furthest end of its declarations: 16 bytes at offset 8 raise it to at
// least 24. A declaration whose stage mask equals this shader's goes to the own block, any other
// to the shared one.
void VexaIrShaderLowering::handlePushData(const Op& op) {
  const uint64_t end = literal(op, 0) + op.getType().byteSize();
  uint32_t& size = literal(op, 1) == m_irStage ? m_pushDataSize : m_sharedPushDataSize;
  size = uint32_t(std::max<uint64_t>(size, end));
}

void VexaIrShaderLowering::handleXfb(const Op& op) {
  m_metadata.flags.set(VexaShaderFlag::StreamOutput);
  const uint64_t stream = op.getOperand(1).getValue();
  const uint64_t stride = op.getOperand(2).getValue();
  // A VexaError, so that a worker's catch takes it like every other
  // compile failure.
  if (stream > 3)
    throw VexaError(str::format("VexaIrShaderLowering: Transform feedback stream out of range: ", stream));
  // The check above keeps this index within streams 0 to 3. A later declaration for the same
  // stream replaces the stride.
  m_metadata.streamOutStrides[stream] = uint32_t(stride);
}

// The interpolation mode is read from the last operand; one input with the Sample bit is enough to
// mark the whole shader.
void VexaIrShaderLowering::checkSampleInterpolation(const Op& op) {
  const uint32_t count = op.getOperandCount();
  if (count && (op.getOperand(count - 1).getValue() & uint64_t(irkit::ir::InterpolationMode::Sample)))
    m_metadata.flags.set(VexaShaderFlag::SampleShading);
}

// Replaces whatever list the metadata came with. A key's location packs a kind above a 6-bit
// index: 0x45 is kind 1, a patch variable at location 5, and 0x8d is kind 2, built-in 13. A
// component mask of 0b0110 gives first component 1 and count 2.
void VexaIrShaderLowering::buildIoList(VexaShaderIo& io, const irkit::ir::IoMap& map) const {
  io = VexaShaderIo();
  for (irkit::ir::IoKey key : map.keys) {
    const uint32_t kind = key.location >> 6;
    const uint32_t index = key.location & 0x3fu;
    VexaShaderIoVar var;
    var.componentCount = uint8_t(std::popcount(uint32_t(key.mask)));
    if (kind == 2) {
      // The range test must come first, since the 6-bit index can reach 63 while the table has 30
      // entries.
      if (index >= 30 || SpirvBuiltInOfIr[index] == NoValue)
        continue;
      // The IR has one position built-in, but SPIR-V reads it in a pixel shader as FragCoord, 15.
      const bool fragCoord = index == 0 && m_irStage == IrStagePixel;
      var.builtIn = int32_t(fragCoord ? 15u : SpirvBuiltInOfIr[index]);
      var.isPatch = index == 13 || index == 14;
    } else {
      var.location = uint8_t(index);
      var.component = uint8_t(key.mask ? std::countr_zero(uint32_t(key.mask)) : 8);
      var.isPatch = kind == 1;
      if (m_createInfo.flags & VexaIrFlagSemanticIo) {
        irkit::ir::IoSemantic semantic = map.findSemantic(key);
        var.semanticName = std::move(semantic.name);
        var.semanticIndex = semantic.index;
      }
    }
    io.add(std::move(var));
  }
}

// Returns a copied list, so callers can rewrite or add ops while they go through it.
VexaIrShaderLowering::DefList16 VexaIrShaderLowering::collectDeclarations(OpCode opCode) const {
  DefList16 list;
  for (const Op& op : m_builder.getDeclarations()) {
    if (op.getOpCode() == opCode)
      list.push_back(op.getDef());
  }
  return list;
}

// Compute takes the default, and so does a stage that mapped to NoValue.
uint32_t VexaIrShaderLowering::getPushDataLimit() const {
  switch (m_metadata.stage) {
    case VexaStageFragment: return 48;
    case VexaStageVertex:
    case VexaStageTessControl:
    case VexaStageTessEval:
    case VexaStageGeometry: return 40;
    default: return 240;
  }
}

// The offset counts from the start of the own block: offset 8 with count 2 sets bits 2 and 3.
void VexaIrShaderLowering::markPushDataDwords(uint32_t offset, uint32_t count) {
  // The binding layout's mask has one bit per dword of the first 256 bytes
  // of push data, where the own block starts at byte 32: an index or
  // address beyond them would never be written.
  for (uint32_t dword = offset / 4; dword < offset / 4 + count; dword++) {
    // Dword 55, at bytes 252 to 255, is the last one accepted, which also keeps the shift below
    // 64.
    if (32 + dword * 4 >= 256)
      throw VexaError(str::format("VexaIrShaderLowering: Push-data index or address at byte ", 32 + dword * 4,
                                  " lies past byte 256"));
    m_pushDataMask |= uint64_t(1) << dword;
  }
}

// The first DebugName among the uses wins; an unnamed declaration gets its id in decimal.
std::string VexaIrShaderLowering::getDebugName(irkit::ir::SsaDef def) const {
  for (irkit::ir::SsaDef use : m_builder.getUses(def)) {
    const Op& op = m_builder.getOp(use);
    if (op.getOpCode() == OpCode::DebugName)
      return op.getLiteralString(1);
  }
  return std::to_string(def.getId());
}

// A type that is not a struct has no members to name, so the name goes to the declaration itself
// and the member number is ignored. The declared type decides this, so it must be up to date
// before the call.
void VexaIrShaderLowering::setMemberName(irkit::ir::SsaDef def, uint32_t member, const std::string& name) {
  if (name.empty())
    return;
  const irkit::ir::Type& type = m_builder.getOp(def).getType();
  if (!type.isStructType()) {
    m_builder.add(Op::DebugName(def, name.c_str()));
    return;
  }
  Op op(OpCode::DebugMemberName, irkit::ir::Type());
  op.addOperand(def).addOperand(uint64_t(member)).addLiteralString(name.c_str());
  m_builder.add(std::move(op));
}

uint16_t VexaIrShaderLowering::getResourceIndex(uint32_t kind, uint32_t space, uint32_t index) const {
  return uint16_t(m_converter.getResourceIndex(m_irStage, kind, space, index));
}

void VexaIrShaderLowering::addBinding(const VexaShaderBinding& binding) {
  m_bindingLayout.addBindings(1, &binding);
}

}  // namespace vexa
