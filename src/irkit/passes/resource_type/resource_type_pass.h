#pragma once

#include <cstdint>
#include <optional>

#include "irkit/ir/builder.h"
#include "irkit/util/small_vector.h"

namespace irkit::ir {

// Gives memory resources declared with unknown scalars ("?") a typed
// layout: it records how the shader reads and writes every dword of an
// element, chooses a struct of vectors, a vector, an array of vectors or a
// flat array of scalars, and rewrites the declaration and every access.
// Host-bound buffers keep every dword at its byte position; group-shared,
// scratch and constant arrays belong to the shader and may lose dwords that
// nothing types. The record steps live in resource_info_*.cpp, the IR
// rewrites in resource_type_*.cpp.
class ResourceTypePass {
public:
  struct Options {
    // Group-shared and scratch arrays keep their access types; otherwise
    // they get the 32-bit forms, as buffers do.
    bool keepAccessTypes = true;
    // Group-shared arrays become one flat array of one scalar type.
    bool flattenLds = false;
    // Scratch arrays become one flat array of one scalar type.
    bool flattenScratch = false;
    // Constant buffers become a struct built from 16-byte rows.
    bool packConstantBuffers = true;
    // Structured buffers get a struct element.
    bool splitStructuredBuffers = true;
  };

  // What the accesses say about one dword of an element, and where the
  // inferred layout puts it.
  struct DwordInfo {
    // Void: no access typed the dword.
    ScalarType scalarType = ScalarType::Void;
    // Components of the widest access starting here; 0 none starts here.
    uint8_t vectorSize = 0;
    // An atomic hit the dword; its type wins.
    uint8_t isAtomic = 0;
    // Component inside the member; 255 when the member is no vector.
    uint8_t componentIndex = 255;
    // Member of the inferred element; -1 when the element is the member.
    int16_t memberIndex = -1;
  };

  static constexpr uint8_t NoComponent = 255;
  static constexpr uint32_t InlineDwords = 512;
  static constexpr uint32_t MaxMembers = 512;
  static constexpr uint32_t MaxPackedDwords = 2048;

  struct ResourceInfo {
    util::small_vector<DwordInfo, InlineDwords> dwords;
    Type declaredType;
    Type inferredType;
    uint32_t declaredOuterDims = 0;
    uint32_t inferredOuterDims = 0;
    bool hasAtomic = false;
    bool hasDynamicAccess = false;
    ScalarType dynamicType = ScalarType::Void;
    bool isFlattened = false;
    uint32_t flatScalarCount = 0;

    Type getDeclaredElementType() const;
    Type getInferredElementType() const;

    // Steps shared by every kind (resource_info_steps.cpp).
    void unifyVectorRanges();
    void normalizeTo32Bit();
    bool hasVectorConflict() const;
    ScalarType getUnifiedScalarType() const;
    void fillUntypedDwords();
    void fillUntypedIfDynamic();
    void buildFlatArray();
    void refreshDwordTypes();

    // Group-shared, scratch and constant arrays (resource_info_memory.cpp).
    bool buildCompactElement();
    bool tryCompactElement();
    void flattenToScalarArray();
    void dropUnitOuterDimensions();
    void finalizeMemoryLayout(bool flatten, bool keepTypes, bool dropUnitDimensions);

    // Host-bound buffers (resource_info_buffers.cpp).
    void trimConstantBuffer();
    bool packConstantBufferRows();
    bool tryPackConstantBufferRows();
    bool buildStructuredMembers();
    bool tryStructuredMembers();
    void finalizeBufferLayout(bool split);
    void finalizeConstantBufferLayout(bool pack);

    // Appends the declared outer dimensions to a Type built for one element.
    void addOuterDimensions(Type& type);
    uint32_t getDeclaredVectorSize() const;
  };

  ResourceTypePass(Builder& builder, const Options& options) : m_builder(builder), m_options(options) { }
  ~ResourceTypePass() = default;

  ResourceTypePass(const ResourceTypePass&) = delete;
  ResourceTypePass& operator=(const ResourceTypePass&) = delete;

  static void runPass(Builder& builder, const Options& options);

  // Only the widening of vector buffer loads, with the default options.
  static void runBufferLoadWidening(Builder& builder);

  void run();

  static bool isCandidateDeclaration(const Op& op);
  void inferResourceLayout(const Op& op, ResourceInfo& info);

  static Type stripOuterDimensions(const Type& type, uint32_t count);

  // Type unification (resource_type_unify.cpp).
  static BasicType unifyAccessType(BasicType a, BasicType b);
  static ScalarType unifyScalarType(ScalarType a, ScalarType b);
  static ScalarType get32BitScalarType(ScalarType type);
  static BasicType get32BitBasicType(BasicType type);

  // Access gathering (resource_type_gather.cpp).
  void gatherAccesses(const Op& op, ResourceInfo& info);
  void recordAccess(const Op& access, ResourceInfo& info, BasicType type);
  BasicType getLoadAccessType(const Op& load) const;
  BasicType getStoreAccessType(const Op& store) const;
  BasicType getAtomicAccessType(const Op& atomic) const;
  std::optional<uint32_t> getConstantAddressComponent(SsaDef address, uint32_t component) const;
  std::optional<uint32_t> computeDwordIndex(Type elementType, SsaDef address, uint32_t firstComponent) const;
  DwordInfo getDwordInfo(const ResourceInfo& info, SsaDef address) const;
  ScalarType getScalarTypeAt(const ResourceInfo& info, SsaDef address) const;
  bool hasOnlyZeroOuterIndices(const Op& declaration) const;

  // Address translation (resource_type_address.cpp).
  SsaDef rewriteAddress(const ResourceInfo& info, SsaDef address, uint32_t componentCount);
  SsaDef computeFlatScalarIndex(const ResourceInfo& info, SsaDef address);
  SsaDef extractAddressComponent(SsaDef address, uint32_t component);

  // Access rewriting (resource_type_rewrite.cpp).
  void rewriteLoad(SsaDef load, const ResourceInfo& info);
  void rewriteStore(SsaDef store, const ResourceInfo& info);
  void rewriteAtomic(SsaDef atomic, const ResourceInfo& info);
  SsaDef consumeValueAs(SsaDef value, ScalarType target);

  // Declaration rewriting (resource_type_declaration.cpp).
  void rewriteDeclaration(SsaDef declaration, const ResourceInfo& info);
  void rewriteAccesses(SsaDef def, const ResourceInfo& info);

  // Vector buffer-load widening (resource_type_widen.cpp).
  void widenBufferLoads();
  void widenDescriptorBufferLoads(const Type& bufferType, SsaDef descriptor);
  void widenVectorBufferLoad(const Type& bufferType, SsaDef load);

private:
  Builder& m_builder;
  Options m_options;

};

// Whether a DclSrv or DclUav is a structured or raw buffer; false without
// a kind operand.
bool isStructuredOrRawBuffer(const Op& declaration);

}
