/*
 * Turns a shader's converter into serialized IR plus metadata and a binding layout, once, on first
 * demand. The getters go through ensureCompiled, which runs compileIr under a mutex and then
 * publishes the results through an atomic flag. Shaders restored from the cache start with the
 * flag set and never have a converter. Later lowering reads the stored bytes back through
 * deserializeIr, so each use works on its own builder. Failures inside these steps leave as
 * VexaError with the shader's name where it is known to help.
 */
#include "backend/shaders/ir_shader.h"

#include <filesystem>
#include <fstream>

#include "backend/shaders/ir_shader_legalize.h"
#include "backend/shaders/ir_shader_lowering.h"
#include "backend/shaders/irkit_logger.h"
#include "backend/shaders/shader_log.h"
#include "irkit/ir/serialize.h"
#include "irkit/passes/io/io_pass.h"
#include "util/error.h"
#include "util/format.h"

namespace vexa {

namespace {


// Separators and parent references become '_' so a dump never leaves its
// folder, whatever the source names its shader.
std::string safeDumpName(const std::string& name) {
  std::string safe = name;
  for (char& c : safe) {
    if (c == '/' || c == '\\')
      c = '_';
  }
  // The search resumes at the replaced spot and ends because each step removes two dots. "../a/b"
  // first becomes ".._a_b" and then "___a_b".
  for (size_t at = safe.find(".."); at != std::string::npos; at = safe.find("..", at))
    safe.replace(at, 2, "__");
  return safe;
}

std::vector<irkit::ir::IoXfbEntry> toXfbEntries(const small_vector<VexaIrStreamOutputEntry, 8>& outputs) {
  std::vector<irkit::ir::IoXfbEntry> entries;
  for (const VexaIrStreamOutputEntry& e : outputs)
    entries.push_back({e.semanticName, e.semanticIndex, e.componentMask, e.stream, e.buffer, e.offset, e.stride});
  return entries;
}

}  // namespace

VexaShaderMetadata makeEmptyIrMetadata() {
  VexaShaderMetadata metadata;
  metadata.stage = 0x7fffffff;
  return metadata;
}

VexaIrShader::VexaIrShader(std::string name, const VexaIrShaderCreateInfo& info)
    : m_debugName(std::move(name)), m_createInfo(info), m_metadata(makeEmptyIrMetadata()) {}

// The delegated constructor reads the name from the converter before the body moves the reference
// away.
VexaIrShader::VexaIrShader(const VexaIrShaderCreateInfo& info, Rc<VexaIrShaderConverter> converter)
    : VexaIrShader(converter->getDebugName(), info) {
  m_converter = std::move(converter);
}

Rc<VexaIrShader> VexaIrShader::initFromCache(std::string name, const VexaIrShaderCreateInfo& info,
                                             const VexaShaderMetadata& metadata, const VexaBindingLayout& layout,
                                             std::vector<uint8_t> serializedIr) {
  Rc<VexaIrShader> shader = new VexaIrShader(std::move(name), info);
  shader->m_metadata = metadata;
  shader->m_layout = layout;
  shader->m_serializedIr = std::move(serializedIr);
  // Marks the shader as done, so ensureCompiled returns early and never reaches the null
  // converter.
  shader->m_compiled.store(true);
  return shader;
}

VexaBindingLayout VexaIrShader::getLayout() const {
  ensureCompiled("getLayout()");
  return m_layout;
}

VexaShaderMetadata VexaIrShader::getShaderMetadata() const {
  ensureCompiled("getShaderMetadata()");
  return m_metadata;
}

void VexaIrShader::compile() { ensureCompiled(nullptr); }

// The span points into the member vector, so it is valid only as long as the shader is alive.
std::span<const uint8_t> VexaIrShader::getSerializedIr() const {
  ensureCompiled("getSerializedIr()");
  return m_serializedIr;
}

void VexaIrShader::dump(std::ostream& stream) const {
  // A dump shows the module whatever device it was asked on.
  lowerCode(nullptr, nullptr).writeToStream(stream);
}

void VexaIrShader::ensureCompiled(const char* caller) const {
  // Fast path without the lock. The acquire load pairs with the store after compilation, so a
  // thread that sees true also sees the finished metadata, layout and bytes.
  if (m_compiled.load(std::memory_order_acquire))
    return;
  std::lock_guard lock(m_mutex);
  // Another thread may have compiled while this one waited for the lock.
  if (m_compiled.load(std::memory_order_acquire))
    return;

  if (caller && shaderLogLevel() <= LogLevel::Debug)
    logShaderMessage(LogLevel::Debug, str::format(m_debugName, ": Early compile: ", caller));

  const std::string& folder = getShaderDumpPath();
  // Has to come before compilation, as the converter is released right after it.
  if (!folder.empty() && m_converter)
    m_converter->dumpShader(folder);

  // If this throws, the flag stays false and the converter is kept, so a later call starts again.
  compileIr();
  m_converter = nullptr;
  m_compiled.store(true);

  // Must follow the store above: the dump goes through lowerCode, which calls ensureCompiled
  // again. With the flag still false, that call would try to lock the mutex this thread already
  // holds.
  if (!folder.empty())
    dumpSpirv(folder);
}

void VexaIrShader::compileIr() const {
  VexaIrkitLogger irkitLog(m_debugName);

  irkit::ir::Builder builder;
  m_converter->convertShader(builder);

  // Transform feedback and demotion work on the freshly converted program, before legalization and
  // lowering.
  if (!m_createInfo.streamOutputs.empty()) {
    const std::vector<irkit::ir::IoXfbEntry> entries = toXfbEntries(m_createInfo.streamOutputs);
    if (!irkit::ir::IoPass(builder).lowerTransformFeedback(uint32_t(entries.size()), entries.data(),
                                                           m_createInfo.rasterStream))
      throw VexaError(str::format(m_debugName, ": Failed to lower transform feedback"));
  }
  // A refused resource would stay multisampled while the host binds a
  // single-sampled view to it.
  if ((m_createInfo.flags & VexaIrFlagDemoteMultisampledSrvs) && !irkit::ir::IoPass(builder).demoteMultisampledSrvs())
    throw VexaError(str::format(m_debugName, ": Failed to demote multisampled shader resources"));

  legalizeIrShader(builder, m_createInfo, m_debugName);

  VexaShaderMetadata metadata = makeEmptyIrMetadata();
  if (m_createInfo.flags & VexaIrFlagSampleRate)
    metadata.flags.set(VexaShaderFlag::SampleShading);
  VexaIrShaderLowering lowering(builder, *m_converter, m_createInfo, std::move(metadata));
  lowering.run();

  // Taken from the lowering only after it has run, since both results are read by other threads
  // once the flag is set.
  m_metadata = lowering.metadata();
  m_layout = lowering.bindingLayout();
  // The stage comes from the metadata assigned just above, so this line cannot move ahead of it.
  // The 7 and 0 are the same pair lowerCode passes to lowerSpecConstants.
  m_layout.addSpecDataEntry({uint8_t(m_metadata.stage), 7, 0});
  serializeIr(builder);
}

// The buffer is sized up front and moved into the member only on success, so a failure leaves no
// partial bytes there.
void VexaIrShader::serializeIr(const irkit::ir::Builder& builder) const {
  irkit::ir::Serializer serializer(builder);
  std::vector<uint8_t> bytes(serializer.computeSerializedSize());
  if (!serializer.serialize(bytes.data(), uint32_t(bytes.size())))
    throw VexaError(str::format(m_debugName, ": Failed to serialize shader"));
  m_serializedIr = std::move(bytes);
}

void VexaIrShader::deserializeIr(irkit::ir::Builder& builder) const {
  // Whatever the bytes hold, only this error leaves: a worker's catch
  // takes VexaError and nothing else.
  bool ok = false;
  try {
    ok = irkit::ir::Deserializer(m_serializedIr.data(), uint32_t(m_serializedIr.size())).deserialize(builder);
  } catch (...) {
    ok = false;
  }
  if (!ok)
    throw VexaError("Failed to deserialize shader");
}

void VexaIrShader::dumpSpirv(const std::string& folder) const {
  const std::string path = folder + "/" + safeDumpName(m_debugName) + ".spv";
  // Going through u8string makes the path be read as UTF-8 instead of in the platform's narrow
  // encoding.
  std::ofstream file(std::filesystem::path(std::u8string(path.begin(), path.end())),
                     std::ios::binary | std::ios::trunc);
  // A file that cannot be opened is skipped silently, so a bad dump folder does not fail the
  // compile.
  if (!file)
    return;
  dump(file);
}

}  // namespace vexa
