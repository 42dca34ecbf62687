#pragma once

#include <cstdint>
#include <string>
#include <unordered_set>

#include "backend/shaders/ir_shader_converter.h"
#include "backend/shaders/ir_shader_create_info.h"
#include "backend/shaders/shader.h"
#include "irkit/ir/builder.h"
#include "irkit/util/small_vector.h"

namespace irkit::ir {
class IoMap;
}

namespace vexa {

// One shader-resource or UAV binding point; two declarations with equal
// keys alias one descriptor. Only the first four fields take part in
// equality and hashing, the two marks change while the key is stored.
struct VexaIrResourceKey {
  uint16_t opcode = 0;
  uint32_t space = 0;
  uint32_t registerIndex = 0;
  uint32_t descriptorType = 0;
  mutable uint8_t declaredTwice = 0;
  mutable uint8_t bindingAdded = 0;

  bool operator==(const VexaIrResourceKey& other) const {
    return opcode == other.opcode && space == other.space && registerIndex == other.registerIndex &&
           descriptorType == other.descriptorType;
  }
};

struct VexaIrResourceKeyHash {
  size_t operator()(const VexaIrResourceKey& key) const;
};

// A sampler declaration and its slots in the heap-index block.
struct VexaIrSamplerEntry {
  uint32_t decl = 0;
  uint32_t indexFunction = 0;
  uint32_t firstIndex = 0;
  uint32_t count = 0;
};

// The one-shot backend lowering of a legalised IR program: derives the
// shader's metadata and binding layout from its declarations and rewrites
// samplers, uniform buffers, UAV counters and push data to the backend's
// binding model. One object per compile; it edits the builder in place and
// owns neither it nor the converter.
class VexaIrShaderLowering {
public:
  VexaIrShaderLowering(irkit::ir::Builder& builder, VexaIrShaderConverter& converter,
                       const VexaIrShaderCreateInfo& info, VexaShaderMetadata metadata);

  // Throws VexaError for what the backend cannot lower.
  void run();

  const VexaShaderMetadata& metadata() const { return m_metadata; }
  const VexaBindingLayout& bindingLayout() const { return m_bindingLayout; }

  // The Vulkan descriptor type of a resource declaration; VexaError for
  // any other op. A uniform buffer's goes by size alone: one that keeps
  // its descriptor then takes the type its SPIR-V variable gets.
  uint32_t getDescriptorType(const irkit::ir::Op& op) const;

private:
  using DefList16 = irkit::util::small_vector<irkit::ir::SsaDef, 16>;
  using DefList64 = irkit::util::small_vector<irkit::ir::SsaDef, 64>;
  using DefList256 = irkit::util::small_vector<irkit::ir::SsaDef, 256>;

  // Declaration scan and I/O lists.
  void scanDeclarations();
  void scanDeclaration(irkit::ir::SsaDef def, const irkit::ir::Op& op);
  void handleEntryPoint(irkit::ir::SsaDef def, const irkit::ir::Op& op);
  void handleInputPrimitive(const irkit::ir::Op& op);
  void handleOutputPrimitive(const irkit::ir::Op& op);
  void handlePushData(const irkit::ir::Op& op);
  void handleXfb(const irkit::ir::Op& op);
  void checkSampleInterpolation(const irkit::ir::Op& op);
  void buildIoList(VexaShaderIo& io, const irkit::ir::IoMap& map) const;

  // Helpers the resource phases share.
  DefList16 collectDeclarations(irkit::ir::OpCode opCode) const;
  uint32_t getPushDataLimit() const;
  void markPushDataDwords(uint32_t offset, uint32_t count);
  std::string getDebugName(irkit::ir::SsaDef def) const;
  void setMemberName(irkit::ir::SsaDef def, uint32_t member, const std::string& name);
  uint16_t getResourceIndex(uint32_t kind, uint32_t space, uint32_t index) const;
  void addBinding(const VexaShaderBinding& binding);

  // Shader resources, UAVs and uniform buffers.
  void collectResourceKeys();
  VexaIrResourceKey makeResourceKey(const irkit::ir::Op& op) const;
  uint8_t getViewType(const VexaIrResourceKey& key, uint32_t kind) const;
  void checkSparseFeedback(irkit::ir::SsaDef decl);
  void addSrvBinding(irkit::ir::SsaDef def);
  void addUavBinding(irkit::ir::SsaDef def);
  void addViewBinding(irkit::ir::SsaDef def, uint32_t kind, uint8_t access, uint16_t accessInfo, uint8_t flags);
  uint16_t getUavAccessInfo(irkit::ir::SsaDef def) const;
  // The declaration's descriptor count; VexaError naming the shader for a
  // count the binding record cannot hold.
  uint8_t getArraySize(const irkit::ir::Op& op) const;
  void addCbvBindings();
  // The record of one uniform buffer, its address slot taken when it gets
  // one and its type by size alone.
  VexaShaderBinding makeCbvBinding(irkit::ir::SsaDef def);
  static void setCbvDescriptorType(VexaShaderBinding& binding, uint32_t descriptorType);
  void promoteCbvToAddress(irkit::ir::SsaDef def, uint32_t offset);

  // Sampler heap.
  void lowerSamplers();
  bool compareSamplerRegister(irkit::ir::SsaDef a, irkit::ir::SsaDef b) const;
  irkit::ir::SsaDef createSamplerHeapBlock();
  irkit::ir::SsaDef lowerSampler(irkit::ir::SsaDef decl, irkit::ir::SsaDef heap, irkit::ir::SsaDef block);
  irkit::ir::SsaDef loadSamplerHeapIndex(irkit::ir::SsaDef before, irkit::ir::SsaDef block, uint32_t first, uint32_t k);
  irkit::ir::SsaDef getSamplerIndexFunction(VexaIrSamplerEntry& entry, irkit::ir::SsaDef block);

  // UAV counters.
  void lowerUavCounters();
  bool compareCounterRegister(irkit::ir::SsaDef a, irkit::ir::SsaDef b) const;
  void lowerCounterAccess(irkit::ir::SsaDef load, irkit::ir::SsaDef block, uint32_t member);
  irkit::ir::SsaDef getCounterFunction(uint32_t atomicOp);
  VexaShaderBinding makeCounterBinding(irkit::ir::SsaDef counter) const;

  // Push data.
  void trimPushData(irkit::ir::SsaDef def);
  void packPushData(irkit::ir::SsaDef def);
  void addPushDataBlocks();

  irkit::ir::Builder& m_builder;
  VexaIrShaderConverter& m_converter;
  VexaIrShaderCreateInfo m_createInfo;
  VexaShaderMetadata m_metadata;
  VexaBindingLayout m_bindingLayout;
  irkit::ir::SsaDef m_entryPoint;
  uint32_t m_irStage = 0;
  irkit::ir::SsaDef m_counterIncFunction;
  irkit::ir::SsaDef m_counterDecFunction;

  uint32_t m_pushDataAlignment = 4;
  uint32_t m_pushDataSize = 0;
  // Bit i: dword i of the own block holds a heap index or an address.
  uint64_t m_pushDataMask = 0;
  uint32_t m_sharedPushDataSize = 0;

  DefList16 m_cbvDecls;
  irkit::util::small_vector<VexaIrSamplerEntry, 16> m_samplers;
  DefList64 m_uavCounters;
  std::unordered_set<VexaIrResourceKey, VexaIrResourceKeyHash> m_resourceKeys;
};

}  // namespace vexa
