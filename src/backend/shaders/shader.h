#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <ostream>
#include <string>

#include <vulkan/vulkan.h>

#include "backend/pipelines/binding_layout.h"
#include "backend/shaders/shader_io.h"
#include "backend/shaders/spirv_code_buffer.h"
#include "util/rc.h"

namespace vexa {

class VexaBindingLookup;

// A shader's single Vulkan stage bit.
constexpr uint32_t VexaStageVertex = 0x1;
constexpr uint32_t VexaStageTessControl = 0x2;
constexpr uint32_t VexaStageTessEval = 0x4;
constexpr uint32_t VexaStageGeometry = 0x8;
constexpr uint32_t VexaStageFragment = 0x10;
constexpr uint32_t VexaStageCompute = 0x20;

// What the pipelines need to know of a shader without reading its code.
enum class VexaShaderFlag : uint64_t {
  SampleShading = 1ull << 0,
  StreamOutput = 1ull << 1,
  WritesPosition = 1ull << 2,
  WritesLayer = 1ull << 3,
  WritesViewportIndex = 1ull << 4,
  WritesStencilRef = 1ull << 5,
  WritesSampleMask = 1ull << 6,
  ReadsFullCoverage = 1ull << 7,
  UsesSparseFeedback = 1ull << 8,
  PointMode = 1ull << 9,
  SemanticIo = 1ull << 10,
};

struct VexaShaderFlags {
  uint64_t bits = 0;

  void set(VexaShaderFlag flag) { bits |= uint64_t(flag); }
  bool test(VexaShaderFlag flag) const { return bits & uint64_t(flag); }
};

// One descriptor binding as the shader's creator declares it.
struct VexaBindingDesc {
  uint32_t set = 0;
  uint32_t binding = 0;
  uint32_t resourceIndex = 0;
  uint32_t descriptorType = 0;
  uint32_t arraySize = 0;
  uint32_t viewType = 0x7fffffff;
  uint32_t access = 0;
  uint8_t flags = 0;
  uint16_t accessInfo = 0;
  uint32_t pushOffset = 0;
};

// Creation record of a SPIR-V shader. `bindings` is read during
// construction only.
struct VexaShaderCreateInfo {
  uint32_t bindingCount = 0;
  const VexaBindingDesc* bindings = nullptr;
  uint32_t flatInputMask = 0;
  VexaPushDataBlock sharedPushData = {};
  VexaPushDataBlock localPushData = {};
  // A stage mask without the shader's stage means none.
  VexaBindingKey samplerHeapKey = {};
  VexaBindingKey specDataKey = {};
  int32_t rasterStream = 0;
  uint32_t controlPointCount = 0;
  std::string debugName;
};

struct VexaShaderMetadata {
  uint32_t stage = 0;
  VexaShaderFlags flags;
  uint32_t specIdMask = 0;
  VexaShaderIo inputs;
  VexaShaderIo outputs;
  uint32_t inputPrimitive = 0x7fffffff;
  uint32_t outputPrimitive = 0x7fffffff;
  uint32_t flatInputMask = 0;
  int32_t rasterStream = 0;
  uint32_t controlPointCount = 0;
  uint32_t streamOutStrides[4] = {};
};

// What a pipeline's neighbouring stages and fixed-function state ask of one
// stage's code.
struct VexaShaderLinkage {
  uint8_t dualSourceBlend = 0;
  uint8_t flatShading = 0;
  uint8_t singleSampleRaster = 0;
  uint8_t semanticIo = 0;
  uint32_t inputPrimitive = 0x7fffffff;
  uint32_t producerStage = 0x7fffffff;
  VexaShaderIo producerOutputs;
  VkComponentMapping outputSwizzles[8] = {};

  // The topology and producer stage take no part in either; eq and hash
  // change together.
  bool eq(const VexaShaderLinkage& other) const;
  uint32_t hash() const;
};

// The shared base of the two shader kinds.
class VexaShader : public RcObject {
public:
  VexaShader();
  virtual ~VexaShader();

  VexaShader(const VexaShader&) = delete;
  VexaShader& operator=(const VexaShader&) = delete;

  virtual VexaBindingLayout getLayout() const = 0;
  virtual VexaShaderMetadata getShaderMetadata() const = 0;
  virtual void compile() = 0;
  virtual VexaSpirvCodeBuffer getCode(const VexaBindingLookup* bindings, const VexaShaderLinkage* linkage) const = 0;
  virtual void dump(std::ostream& stream) const = 0;
  virtual std::string debugName() const = 0;

  // Filled by the first caller, published once and never changed again,
  // so every thread reads the same immutable record.
  const VexaShaderMetadata& metadata() const;

  uint32_t uniqueId() const { return m_uniqueId; }

  // True for exactly one caller: the one that queues the library compile.
  bool claimLibraryCompile() { return m_needsLibraryCompile.exchange(false); }
  void clearLibraryCompile() { m_needsLibraryCompile.store(false); }

private:
  uint32_t m_uniqueId;
  std::atomic<bool> m_needsLibraryCompile = true;
  mutable std::once_flag m_metadataOnce;
  mutable std::optional<VexaShaderMetadata> m_cachedMetadata;
};

// A pipeline's shader slots may be empty: these read an empty slot as a
// shader without metadata or flags.
inline const VexaShaderMetadata* shaderMetadataOf(const Rc<VexaShader>& shader) {
  return shader ? &shader->metadata() : nullptr;
}

inline bool shaderHasFlag(const Rc<VexaShader>& shader, VexaShaderFlag flag) {
  return shader && shader->metadata().flags.test(flag);
}

// The process-wide folder for shader dumps, read from VEXA_SHADER_DUMP_PATH
// once; empty when no dumps are written.
const std::string& getShaderDumpPath();

}  // namespace vexa
