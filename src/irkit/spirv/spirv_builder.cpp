// The module frame: ids, capabilities and extensions, the build driver and
// the output of the finished words.

#include "irkit/spirv/spirv_builder.h"

#include <algorithm>
#include <cstring>
#include <sstream>

#include "irkit/spirv/spirv_words.h"
#include "irkit/spirv/storage_buffer_cbvs.h"
#include "irkit/util/logger.h"

namespace irkit::spirv {

namespace {

// One row of the lookup that enableCapability scans. Several capabilities may name the same
// extension.
struct CapabilityExtension {
  spv::Capability capability;
  const char* extension;
};

// Capabilities that are not core in SPIR-V 1.6 and the extension each needs.
constexpr CapabilityExtension CapabilityExtensions[] = {
  { .capability = spv::Capability::StencilExportEXT, .extension = "SPV_EXT_shader_stencil_export" },
  { .capability = spv::Capability::Int64ImageEXT, .extension = "SPV_EXT_shader_image_int64" },
  { .capability = spv::Capability::FragmentFullyCoveredEXT, .extension = "SPV_EXT_fragment_fully_covered" },
  { .capability = spv::Capability::FragmentShaderSampleInterlockEXT, .extension = "SPV_EXT_fragment_shader_interlock" },
  { .capability = spv::Capability::FragmentShaderShadingRateInterlockEXT,
    .extension = "SPV_EXT_fragment_shader_interlock" },
  { .capability = spv::Capability::FragmentShaderPixelInterlockEXT, .extension = "SPV_EXT_fragment_shader_interlock" },
  { .capability = spv::Capability::RawAccessChainsNV, .extension = "SPV_NV_raw_access_chains" },
  { .capability = spv::Capability::FloatControls2, .extension = "SPV_KHR_float_controls2" },
};

// Length of m_header, and the least a destination must hold before copySpirvBinary writes to it.
constexpr uint32_t HeaderWords = 5;

}

SpirvBuilder::SpirvBuilder(const ir::Builder& builder, ResourceMapping& mapping, const Options& options)
: m_builder(builder), m_mapping(mapping), m_options(options) {
  // The fourth word is the id bound, which doubles as the allocation counter. It starts at 1
  // because SPIR-V reserves id 0, which leaves 0 free to mean "no id yet" in m_defIds.
  m_header = { spv::MagicNumber, spv::Version, 0u, 1u, 0u };
  m_defIds.resize(size_t(builder.getMaxDef()) + 1u, 0u);

  enableCapability(spv::Capability::Shader);
  // The memory model instruction below names PhysicalStorageBuffer64 and Vulkan, which are valid
  // only with this capability and the next.
  enableCapability(spv::Capability::PhysicalStorageBufferAddresses);
  enableCapability(spv::Capability::VulkanMemoryModel);
  pushInstruction(m_memoryModel, spv::Op::OpMemoryModel,
    spv::AddressingModel::PhysicalStorageBuffer64, spv::MemoryModel::Vulkan);
}

SpirvBuilder::~SpirvBuilder() = default;

uint32_t SpirvBuilder::allocateId() {
  // The first call returns 1 and leaves 2 in the header, so the bound stays one above the highest
  // id without a final fix-up.
  return m_header[3]++;
}

// Ids are handed out on first mention, whether by a use or by the definition. That lets a phi or a
// branch name something emitted later.
uint32_t SpirvBuilder::getIdForDef(ir::SsaDef def) {
  if (!def)
    return 0;

  uint32_t index = def.getId();
  if (m_defIds.size() <= index)
    m_defIds.resize(index + 1u, 0u);
  if (!m_defIds[index])
    m_defIds[index] = allocateId();
  return m_defIds[index];
}

// This replaces the def's id for later lookups only. Words already emitted keep the old id, so a
// caller has to make sure that one still gets defined.
void SpirvBuilder::setIdForDef(ir::SsaDef def, uint32_t id) {
  if (!def)
    return;

  uint32_t index = def.getId();
  if (m_defIds.size() <= index)
    m_defIds.resize(index + 1u, 0u);
  m_defIds[index] = id;
}

// Unlike getIdForDef this allocates nothing; 0 tells that the def has not been referenced yet.
uint32_t SpirvBuilder::findIdForDef(ir::SsaDef def) const {
  return def.getId() < m_defIds.size() ? m_defIds[def.getId()] : 0u;
}

// Emitters may call this for each op that needs the capability. The set keeps the instruction
// unique, and the result is true only for the call that added it.
bool SpirvBuilder::enableCapability(spv::Capability capability) {
  if (!m_enabledCapabilities.insert(uint32_t(capability)).second)
    return false;

  pushInstruction(m_capabilities, spv::Op::OpCapability, capability);

  for (const CapabilityExtension& entry : CapabilityExtensions) {
    if (entry.capability == capability)
      enableExtension(entry.extension);
  }
  return true;
}

void SpirvBuilder::enableExtension(const char* name) {
  if (m_enabledExtensions.insert(name).second)
    pushStringInstruction(m_extensions, spv::Op::OpExtension, name);
}

uint32_t SpirvBuilder::getGlslStd450Id() {
  if (!m_glslStd450Id) {
    m_glslStd450Id = allocateId();
    pushStringInstruction(m_extInstImports, spv::Op::OpExtInstImport, "GLSL.std.450", m_glslStd450Id);
  }
  // Importing on first use keeps the instruction set out of modules that never need it.
  return m_glslStd450Id;
}

void SpirvBuilder::addEntryPointInterface(uint32_t id) {
  // Patching the word count in place would corrupt an empty section, and a
  // variable that no entry point lists is invisible to the pipeline anyway.
  if (m_entryPoints.empty())
    fail("Interface variable declared before the EntryPoint");

  // The upper half of an instruction's first word is its word count. Raising it by one and
  // appending the id works because the interface list ends OpEntryPoint and nothing follows it in
  // this section.
  m_entryPoints[0] += 1u << spv::WordCountShift;
  m_entryPoints.push_back(id);
}

bool SpirvBuilder::buildSpirvBinary() {
  if (m_state != BuildState::NotBuilt) {
    util::Logger::log(util::LogLevel::Warn,
      "SpirvBuilder: Module already built, ignoring the second build.");
    return m_state == BuildState::Built;
  }

  // Declared outside the try block so that the handler can name the op that failed. It is null
  // before the walk and again after it, where the message says "the program" instead.
  ir::SsaDef current;

  try {
    if (m_options.includeDebugNames)
      collectDebugNames();

    // The choice has to stand before the walk, since a constant buffer's declaration and its later
    // accesses must agree on the storage class.
    m_storageBufferCbvs = selectStorageBufferCbvs(m_builder, m_options.maxUniformBufferSize,
      m_options.maxUniformBufferCount, m_options.fixedUniformCbv);

    for (current = m_builder.getFirstDef(); current; current = m_builder.getNextDef(current))
      emitInstruction(m_builder.getOp(current));

    // The walk has to finish first: it is what sets the shader stage and emits the functions a
    // hull shader's main relies on.
    if (m_shaderStage == ir::ShaderStage::Hull)
      emitHullMain();

    m_state = BuildState::Built;
  } catch (const LoweringFailure& failure) {
    // Sections may be partly filled by now. The Failed state makes copySpirvBinary report size 0,
    // so none of those words get out.
    m_state = BuildState::Failed;

    std::ostringstream message;
    message << "SpirvBuilder: Failed to lower ";
    if (current)
      message << current << " " << m_builder.getOp(current).getOpCode();
    else
      message << "the program";
    message << ": " << failure.what();
    util::Logger::log(util::LogLevel::Error, message.str().c_str());
  }

  return m_state == BuildState::Built;
}

// The order is the section layout SPIR-V demands. The spans point into the member buffers and are
// good only until something is appended to them.
std::array<std::span<const uint32_t>, 12> SpirvBuilder::getModuleParts() const {
  return {{
    { m_header.data(), m_header.size() },
    { m_capabilities.data(), m_capabilities.size() },
    { m_extensions.data(), m_extensions.size() },
    { m_extInstImports.data(), m_extInstImports.size() },
    { m_memoryModel.data(), m_memoryModel.size() },
    { m_entryPoints.data(), m_entryPoints.size() },
    { m_executionModes.data(), m_executionModes.size() },
    { m_debugStrings.data(), m_debugStrings.size() },
    { m_debugNames.data(), m_debugNames.size() },
    { m_annotations.data(), m_annotations.size() },
    { m_declarations.data(), m_declarations.size() },
    { m_code.data(), m_code.size() },
  }};
}

void SpirvBuilder::copySpirvBinary(size_t* size, void* data) const {
  if (m_state != BuildState::Built) {
    *size = 0;
    return;
  }

  auto parts = getModuleParts();

  size_t moduleSize = 0;
  for (std::span<const uint32_t> part : parts)
    moduleSize += part.size_bytes();

  if (!data) {
    *size = moduleSize;
    return;
  }

  *size = std::min(*size, moduleSize);

  // A destination too small for the header gets nothing: a module cut
  // inside its header is of no use to anyone.
  size_t words = *size / sizeof(uint32_t);
  if (words < HeaderWords)
    return;

  // Copying bytewise means the destination needs no 4-byte alignment.
  auto* dst = static_cast<unsigned char*>(data);
  for (std::span<const uint32_t> part : parts) {
    // A 32-byte destination has room for 8 words: the 5 of the header and the first 3 of the
    // capabilities.
    size_t count = std::min(part.size(), words);
    // Skips empty sections, whose data pointer may be null, and everything left once the room is
    // used up.
    if (!count)
      continue;
    std::memcpy(dst, part.data(), count * sizeof(uint32_t));
    dst += count * sizeof(uint32_t);
    words -= count;
  }
}

std::vector<uint32_t> SpirvBuilder::getSpirvBinary() const {
  size_t size = 0;
  copySpirvBinary(&size, nullptr);

  std::vector<uint32_t> words(size / sizeof(uint32_t));
  size = words.size() * sizeof(uint32_t);
  // An empty vector's data pointer may be null, which copySpirvBinary would take for a size query.
  if (size)
    copySpirvBinary(&size, words.data());
  return words;
}

}
