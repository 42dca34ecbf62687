#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <sstream>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include <spirv/unified1/spirv.hpp11>

#include "irkit/ir/builder.h"
#include "irkit/spirv/push_data_layout.h"
#include "irkit/spirv/resource_mapping.h"
#include "irkit/spirv/spirv_keys.h"
#include "irkit/spirv/spirv_operands.h"
#include "irkit/util/small_vector.h"

namespace irkit::spirv {

// Lowers one finished IR program to a SPIR-V 1.6 module for Vulkan, with
// PhysicalStorageBuffer64 addressing and the Vulkan memory model. One object
// per lowering: construct it on the stack, build once, take the words.
//
// Instructions go whole into the section they belong to, so the module keeps
// the layout SPIR-V requires whatever order the IR asks for them in. A
// program that cannot be lowered is reported through the library's logger
// and yields no module at all, never a half-written one.
class SpirvBuilder {
public:
  struct Options {
    // OpName and OpMemberName from the IR's debug names.
    bool includeDebugNames = false;
    // Block buffer access through OpRawAccessChainNV.
    bool rawAccessChains = false;
    // Pixel outputs at Location 0 with their location as Index.
    bool dualSourceBlending = false;
    // Fast-math defaults and decorations of SPV_KHR_float_controls2.
    bool floatControls2 = false;
    // Per float width (f16, f32, f64): bit 0 allows RTZ, bit 1 RTE.
    std::array<uint32_t, 3> roundingModeSupport = { };
    // Per float width: bit 0 allows flush-to-zero, bit 1 preserve.
    std::array<uint32_t, 3> denormModeSupport = { };
    std::array<bool, 3> signedZeroInfNanPreserveSupport = { };
    // Constant buffers larger than this become storage buffers; 0: no limit.
    uint32_t maxUniformBufferSize = 0;
    // Uniform-buffer descriptor budget; negative: no limit.
    int32_t maxUniformBufferCount = -1;
    // What a load of the tessellation factor limit yields.
    float tessFactorLimit = 64.0f;
    // A constant buffer the host lays out as a uniform buffer whatever the
    // two limits: it stays one and takes nothing of the budget.
    ir::SsaDef fixedUniformCbv = { };
  };

  // The IR builder and the mapping belong to the caller and must outlive
  // this object; the IR is only read.
  SpirvBuilder(const ir::Builder& builder, ResourceMapping& mapping, const Options& options);
  ~SpirvBuilder();

  SpirvBuilder(const SpirvBuilder&) = delete;
  SpirvBuilder& operator=(const SpirvBuilder&) = delete;

  // Lowers the whole program. False, with the reason logged at error level,
  // when the program cannot be lowered. Only the first call lowers; later
  // calls return its result.
  bool buildSpirvBinary();

  // The module's words, header first; empty unless the build succeeded.
  std::vector<uint32_t> getSpirvBinary() const;

  // Two-call copy: with a null destination, stores the module's byte size;
  // otherwise copies at most *size bytes of whole words and stores the
  // smaller of *size and the module size. The size is 0 without a module.
  void copySpirvBinary(size_t* size, void* data) const;

private:
  // Tests drive the shared helpers through it.
  friend class SpirvBuilderTestAccess;

  // Thrown by an emitter that cannot lower its op; the build catches it.
  class LoweringFailure : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
  };

  enum class BuildState : uint8_t { NotBuilt, Built, Failed };

  using DebugSection = util::small_vector<uint32_t, 1024>;

  const ir::Builder& m_builder;
  ResourceMapping& m_mapping;

  ir::ShaderStage m_shaderStage = ir::ShaderStage(0);
  Options m_options;
  BuildState m_state = BuildState::NotBuilt;

  std::unordered_map<ir::Type, uint32_t, SpirvKeyHash> m_typeIds;
  std::unordered_map<ir::SsaDef, ir::SsaDef> m_debugNameOps;
  std::unordered_map<SpirvPointerTypeKey, uint32_t, SpirvKeyHash> m_pointerTypeIds;
  std::unordered_map<SpirvFunctionTypeKey, uint32_t, SpirvKeyHash> m_functionTypeIds;
  std::unordered_map<SpirvImageTypeKey, uint32_t, SpirvKeyHash> m_imageTypeIds;
  std::unordered_map<SpirvConstantKey, uint32_t, SpirvKeyHash> m_constantIds;
  std::unordered_set<uint32_t> m_enabledCapabilities;
  std::unordered_set<std::string> m_enabledExtensions;
  std::unordered_map<SpirvParameterKey, uint32_t, SpirvKeyHash> m_functionParameterIds;
  std::unordered_map<uint32_t, uint32_t> m_sampledImageTypeIds;
  std::unordered_map<ir::SsaDef, uint32_t> m_descriptorTypes;
  std::unordered_map<ir::SsaDef, uint32_t> m_constantLoadVariables;
  std::unordered_map<SpirvPhysicalPointerKey, uint32_t, SpirvKeyHash> m_physicalPointerTypeIds;
  std::unordered_set<ir::SsaDef> m_storageBufferCbvs;

  std::vector<uint32_t> m_defIds;

  // The module: header, then the eleven sections in the order written out.
  std::array<uint32_t, 5> m_header = { };
  util::small_vector<uint32_t, 64> m_capabilities;
  util::small_vector<uint32_t, 64> m_extensions;
  util::small_vector<uint32_t, 64> m_extInstImports;
  util::small_vector<uint32_t, 8> m_memoryModel;
  util::small_vector<uint32_t, 256> m_entryPoints;
  util::small_vector<uint32_t, 64> m_executionModes;
  util::small_vector<uint32_t, 64> m_debugStrings;
  DebugSection m_debugNames;
  DebugSection m_annotations;
  std::vector<uint32_t> m_declarations;
  std::vector<uint32_t> m_code;

  uint32_t m_glslStd450Id = 0;
  uint32_t m_samplerTypeId = 0;
  std::array<ir::OpFlag, 3> m_fpModeFlags = { };

  // The Label of the block being emitted; empty once its terminator is out.
  ir::Op m_currentBlockLabel;

  uint32_t m_gsStreamMask = 0;
  uint32_t m_gsInputVertexCount = 0;
  bool m_controlPointOutputRead = false;

  uint32_t m_invocationIdVariableId = 0;
  uint32_t m_hullControlPointFunctionId = 0;
  uint32_t m_hullPatchConstantFunctionId = 0;
  uint32_t m_baseVertexVariableId = 0;
  uint32_t m_baseInstanceVariableId = 0;

  PushDataLayout m_pushDataMembers;
  uint32_t m_pushDataVariableId = 0;
  uint32_t m_entryPointFunctionId = 0;

  // Module frame (spirv_builder.cpp).
  uint32_t allocateId();
  uint32_t getIdForDef(ir::SsaDef def);
  void setIdForDef(ir::SsaDef def, uint32_t id);
  uint32_t findIdForDef(ir::SsaDef def) const;
  bool enableCapability(spv::Capability capability);
  void enableExtension(const char* name);
  uint32_t getGlslStd450Id();
  void addEntryPointInterface(uint32_t id);
  bool hasMultipleStreams() const { return m_gsStreamMask > 1u; }
  std::array<std::span<const uint32_t>, 12> getModuleParts() const;

  // Ends the lowering with the reason, written out from the arguments.
  template<typename... Args>
  [[noreturn]] void fail(const Args&... args) const {
    std::ostringstream reason;
    (reason << ... << args);
    throw LoweringFailure(reason.str());
  }

  // Per-opcode dispatch (spirv_dispatch.cpp).
  void emitInstruction(const ir::Op& op);

  // Appends one instruction with gathered operands to the code.
  void emitCode(spv::Op op, const SpirvOperandWords& operands);

  // Types (spirv_types.cpp).
  uint32_t getTypeId(const ir::Type& type);
  uint32_t defineType(const ir::Type& type, bool explicitLayout, ir::SsaDef nameSource);
  void emitScalarType(uint32_t id, ir::ScalarType type);
  uint32_t getPointerTypeId(uint32_t typeId, spv::StorageClass storageClass);
  uint32_t defineStructWrapper(uint32_t memberTypeId);
  uint32_t getImageTypeId(const SpirvImageTypeKey& key);
  uint32_t getSampledImageTypeId(uint32_t imageTypeId);
  uint32_t getSamplerTypeId();
  uint32_t getFunctionTypeId(const SpirvFunctionTypeKey& key);
  uint32_t emitSampledImage(ir::SsaDef image, ir::SsaDef sampler);
  ir::Type getAddressedType(ir::Type type, ir::SsaDef address) const;

  // Constants (spirv_constants.cpp).
  uint32_t getConstantId(const SpirvConstantKey& key, uint32_t operandCount);
  uint32_t getBoolConstantId(bool value);
  uint32_t getConstantU32Id(uint32_t value);
  uint32_t getNullConstantId(uint32_t typeId);
  uint32_t defineScalarConstant(ir::ScalarType type, const ir::Op& op, uint32_t& index);
  uint32_t defineBasicConstant(ir::BasicType type, const ir::Op& op, uint32_t& index);
  uint32_t defineConstant(const ir::Type& type, const ir::Op& op, uint32_t& index);
  void emitConstant(const ir::Op& op);
  void emitUndef(const ir::Op& op);
  uint32_t getComponentId(ir::SsaDef def, uint32_t component);

  // Debug names and decorations (spirv_names.cpp).
  void collectDebugNames();
  void emitName(uint32_t id, const std::string& name);
  void emitMemberName(uint32_t structTypeId, uint32_t member, const std::string& name);
  // The DebugName or Semantic op naming a def, when names are wanted.
  const ir::Op* findDebugNameOp(ir::SsaDef def) const;
  void emitDebugName(ir::SsaDef def, uint32_t id);
  void emitDebugNameWithSuffix(ir::SsaDef def, uint32_t id, const char* suffix);
  void emitMemberNames(ir::SsaDef def, uint32_t structTypeId);
  void emitPushDataMemberName(const PushDataMember& member, uint32_t structTypeId, uint32_t memberNumber);
  void emitEntryPointSource(const ir::Op& entryPoint);
  void addDecoration(uint32_t id, spv::Decoration decoration);
  void addDecoration(uint32_t id, spv::Decoration decoration, uint32_t literal);
  void decorateNonUniform(uint32_t id);

  // Resources (spirv_resources.cpp).
  void emitDclSampler(const ir::Op& op);
  void emitDclCbv(const ir::Op& op);
  void emitDclSrvUav(const ir::Op& op);
  void emitDclUavCounter(const ir::Op& op);
  void emitDclLds(const ir::Op& op);
  void emitDclScratch(const ir::Op& op);
  void emitDclInputTarget(const ir::Op& op);
  void emitDclPrivateVariable(const ir::Op& op, spv::StorageClass storageClass);
  void emitDescriptorLoad(const ir::Op& op);
  uint32_t defineBufferBlock(const ir::Op& op);
  uint32_t getTexelTypeId(const ir::Type& type);
  uint32_t emitDescriptorVariable(const ir::Op& op, uint32_t typeId, spv::StorageClass storageClass);
  DescriptorBinding mapDescriptorBinding(const ir::Op& op);
  const ir::Op& getCountedUav(const ir::Op& counter) const;
  bool isStorageBufferCbv(const ir::Op& declaration) const;
  uint32_t getDescriptorArraySize(const ir::Op& declaration) const;
  uint32_t getDescriptorType(ir::SsaDef declaration) const;
  uint32_t getDescriptorIndexId(const ir::Op& descriptorLoad);
  // The capabilities that indexing an array of the declaration's
  // descriptors by a value that is no constant needs, and that such an
  // index needs besides when it is non-uniform.
  struct IndexingCapabilities {
    spv::Capability dynamic;
    spv::Capability nonUniform;
  };
  IndexingCapabilities getIndexingCapabilities(const ir::Op& declaration) const;
  uint32_t getDescriptorPointer(const ir::Op& descriptorLoad);
  // The DescriptorLoad that an access names as operand 0.
  const ir::Op& getDescriptorLoad(const ir::Op& access) const;

  // Entry point and execution modes (spirv_entry_point.cpp).
  void emitEntryPoint(const ir::Op& op);
  void emitExecutionMode(spv::ExecutionMode mode);
  void emitExecutionModeLiteral(spv::ExecutionMode mode, uint32_t literal);
  void emitSetGsInstances(const ir::Op& op);
  void emitSetGsOutputVertices(const ir::Op& op);
  void emitSetTessControlPoints(const ir::Op& op);
  void emitSetGsInputPrimitive(const ir::Op& op);
  void emitSetGsOutputPrimitive(const ir::Op& op);
  void emitSetTessPrimitive(const ir::Op& op);
  void emitSetTessDomain(const ir::Op& op);
  void emitSetCsWorkgroupSize(const ir::Op& op);
  void emitHullMain();

  // Shader I/O (spirv_io.cpp).
  void emitDclInputOutput(const ir::Op& op);
  void emitDclBuiltIn(const ir::Op& op);
  void emitInterpolationDecorations(uint32_t id, ir::InterpolationMode mode);
  void emitDclSpecConstant(const ir::Op& op);
  void emitDclPushData(const ir::Op& op);
  void emitDclXfb(const ir::Op& op);
  uint32_t declareIoVariable(const ir::Op& op, const ir::Type& type, spv::StorageClass storageClass);
  uint32_t declareBuiltInInputVariable(spv::BuiltIn builtIn);

  // Floating-point controls (spirv_float_controls.cpp).
  void emitSetFpMode(const ir::Op& op);
  void decorateFloatMode(const ir::Op& op, uint32_t id, uint32_t extraFastMathBits);
  void decorateFloatModeIfApplicable(const ir::Op& op, uint32_t id, uint32_t extraFastMathBits);

  // Functions and control flow (spirv_functions.cpp).
  void emitFunction(const ir::Op& op);
  void emitFunctionCall(const ir::Op& op);
  void emitLabel(const ir::Op& op);
  void emitStructuredMerge();
  void emitBranch(const ir::Op& op);
  void emitBranchConditional(const ir::Op& op);
  void emitSwitch(const ir::Op& op);
  void emitUnreachable(const ir::Op& op);
  void emitReturn(const ir::Op& op);
  void emitPhi(const ir::Op& op);
  void emitDrain(const ir::Op& op);

  // Barriers, geometry emission and ordered locks (spirv_synchronization.cpp).
  void emitBarrier(const ir::Op& op);
  void emitGeometryEmit(const ir::Op& op);
  void emitDemote(const ir::Op& op);
  void emitRovLockBegin(const ir::Op& op);
  void emitRovLockEnd(const ir::Op& op);

  // Variable memory access (spirv_variables.cpp).
  uint32_t emitAccessChain(spv::Op chainOp, spv::StorageClass storageClass, const ir::Type& baseType,
    uint32_t baseId, ir::SsaDef index, uint32_t lastIndexOffset, bool leadingZero);
  uint32_t emitIndexWithOffset(ir::SsaDef index, uint32_t offset);
  void emitVariableLoad(const ir::Op& op);
  void emitVariableStore(const ir::Op& op);
  uint32_t getScalarAccessCount(const ir::Type& declared, ir::SsaDef address, const ir::Type& accessed) const;
  // Loads the op's value through chains into the base; the op's def gets
  // the value's id, which is returned.
  uint32_t emitChainedLoad(const ir::Op& op, spv::StorageClass storageClass, const ir::Type& baseType,
    uint32_t baseId, bool leadingZero, const SpirvMemoryOperands& memoryOperands);
  // False when the input is no built-in that needs more than a load.
  bool emitBuiltInInputLoad(const ir::Op& op, const ir::Op& declaration);
  void emitParamLoad(const ir::Op& op);
  void emitConstantLoad(const ir::Op& op);
  // Lets the op's def stand for a value made elsewhere, copying the value
  // into the def's id when an earlier op already referenced it.
  void bindDefToValue(const ir::Op& op, uint32_t typeId, uint32_t valueId);
  uint32_t getConstantI32(int32_t value);
  uint32_t getConstantF32(float value);

  // Push data (spirv_push_data.cpp).
  void emitPushDataLoad(const ir::Op& op);
  uint32_t getPushDataVariable();

  // Image operations (spirv_images.cpp).
  uint32_t emitImageCoordinate(ir::SsaDef coordinate, ir::SsaDef layer);
  void emitImageLoad(const ir::Op& op);
  void emitImageStore(const ir::Op& op);
  void emitImageQuerySize(const ir::Op& op);
  void emitImageQueryMips(const ir::Op& op);
  void emitImageQuerySamples(const ir::Op& op);
  void emitImageSample(const ir::Op& op);
  void emitImageGather(const ir::Op& op);
  void emitImageComputeLod(const ir::Op& op);
  void emitCheckSparseAccess(const ir::Op& op);
  void emitInputTargetLoad(const ir::Op& op);

  // Arithmetic and composites (spirv_arithmetic.cpp).
  void emitCoreInstruction(const ir::Op& op);
  void emitGlslInstruction(const ir::Op& op);
  void emitRound(const ir::Op& op);
  void emitReciprocal(const ir::Op& op);
  void emitExtendedArithmetic(const ir::Op& op);
  void emitDerivative(const ir::Op& op);
  void emitInterpolation(const ir::Op& op);
  void emitCompositeExtract(const ir::Op& op);
  void emitCompositeConstruct(const ir::Op& op);

  // Conversions (spirv_conversions.cpp).
  void emitConversion(const ir::Op& op);

  // Buffers (spirv_buffers.cpp).
  void emitBufferLoad(const ir::Op& op);
  void emitBufferStore(const ir::Op& op);
  void emitBufferQuerySize(const ir::Op& op);
  spv::StorageClass getBlockStorageClass(const ir::Op& declaration) const;
  bool usesRawAccessChain(const ir::Op& declaration) const;

  // Raw access chains (spirv_raw_access_chains.cpp).
  uint32_t emitRawAccessChain(spv::StorageClass storageClass, const ir::Type& type,
    const ir::Op& declaration, uint32_t baseId, ir::SsaDef address);
  uint32_t emitScaledAddressComponent(ir::SsaDef address, uint32_t factor);
  uint32_t emitStructuredByteOffset(ir::SsaDef address, const ir::Type& elementType);

  // Physical pointers (spirv_pointers.cpp).
  uint32_t getPhysicalPointerType(const ir::Type& pointee, ir::UavFlag accessFlags);
  void emitPointer(const ir::Op& op);
  void emitMemoryLoad(const ir::Op& op);
  void emitMemoryStore(const ir::Op& op);
  // The pointer a MemoryLoad or MemoryStore reaches, with its memory operands.
  uint32_t emitMemoryAccessChain(const ir::Op& access, SpirvMemoryOperands& memoryOperands);

  // Atomics (spirv_atomics.cpp). The result goes to resultId, or to the
  // op's own id when that is 0.
  void emitAtomicInstruction(const ir::Op& op, const ir::Type& type, uint32_t resultId,
    ir::SsaDef value, uint32_t pointerId, spv::Scope scope);
  // Component of an atomic's value as the memory's scalar type.
  uint32_t getAtomicValueId(ir::SsaDef value, uint32_t component, const ir::Type& type);
  void emitLdsAtomic(const ir::Op& op);
  void emitBufferAtomic(const ir::Op& op);
  void emitImageAtomic(const ir::Op& op);
  void emitCounterAtomic(const ir::Op& op);
  void emitMemoryAtomic(const ir::Op& op);
  uint32_t emitTexelPointer(const ir::Op& descriptorLoad, uint32_t coordinateId);
  // Whether an atomic reaches a texel of the typed buffer or image
  // declared by the op.
  bool hasTexelAtomic(const ir::Op& declaration) const;
};

}
