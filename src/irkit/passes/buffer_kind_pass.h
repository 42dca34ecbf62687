#pragma once

#include <cstdint>

#include "irkit/ir/builder.h"

namespace irkit::ir {

// Changes the kind of buffer declarations as the target asks: raw and
// structured buffers become typed buffers of u32 elements, single
// fixed-format typed UAVs become raw buffers, and UAVs read by typed loads
// get the fixed-format flag. Every access through a DescriptorLoad of a
// converted declaration is rewritten to match.
class BufferKindPass {
public:
  struct Options {
    // Raw buffers become typed u32 buffers.
    bool rawToTyped = false;
    // Structured buffers become typed u32 buffers when structureAlignment is
    // 0 or their element size is not a multiple of it.
    bool structuredToTyped = false;
    // Raw and structured buffers read with sparse feedback become typed.
    bool sparseFeedbackToTyped = false;
    // Single fixed-format typed UAV buffers become raw buffers.
    bool typedUavToRaw = false;
    // UAVs read by BufferLoad or ImageLoad get the FixedFormat flag.
    bool fixedFormatForLoadedUavs = false;
    // Byte multiple a structured element size needs to stay structured.
    uint32_t structureAlignment = 0;
  };

  BufferKindPass(Builder& builder, const Options& options) : m_builder(builder), m_options(options) { }
  ~BufferKindPass() = default;

  BufferKindPass(const BufferKindPass&) = delete;
  BufferKindPass& operator=(const BufferKindPass&) = delete;

  static void runPass(Builder& builder, const Options& options);

  void run();

  // Decisions for one declaration.
  bool shouldConvertToTyped(SsaDef decl);
  bool shouldConvertToRaw(SsaDef decl);
  bool hasSparseFeedbackAccess(SsaDef decl) const;

  // Declaration rewriters.
  void convertToTyped(SsaDef decl);
  void convertToRaw(SsaDef decl);
  void markLoadedUavFixedFormat(SsaDef decl);

  // Access rewriters; oldType is the declaration's Type before conversion.
  void rewriteTypedQuerySize(SsaDef query, const Type& oldType);
  void rewriteRawLoad(SsaDef load);
  void rewriteRawStore(SsaDef store);
  void rewriteTypedLoad(SsaDef load, const Type& oldType);
  void rewriteTypedStore(SsaDef store, const Type& oldType);
  void rewriteTypedAtomic(SsaDef atomic, const Type& oldType);

  // Index computation shared by the typed rewriters: the address as one
  // index in 32-bit elements, with its ops placed before `before`.
  SsaDef buildDwordIndex(Type& type, SsaDef before, SsaDef address);
  uint32_t getConstantComponent(SsaDef value, uint32_t component) const;
  bool isConstantComponent(SsaDef value, uint32_t component) const;
  SsaDef extractComponent(SsaDef before, SsaDef value, uint32_t component);

private:
  Builder& m_builder;
  Options m_options;

  bool canConvertToTyped(SsaDef decl) const;
  bool selectsMemberAtRunTime(const Type& declType, SsaDef address) const;
  bool isTexelData(const Op& access) const;

  template<typename F>
  void forEachAccess(SsaDef decl, F&& visit) const;
};

// Calls visit(access) for every user of every DescriptorLoad of decl, from
// a copy of each DescriptorLoad's user list, so visit may rewrite them.
template<typename F>
void BufferKindPass::forEachAccess(SsaDef decl, F&& visit) const {
  util::small_vector<SsaDef, 8> loads;
  m_builder.getUses(decl, loads);
  for (SsaDef load : loads) {
    if (m_builder.getOp(load).getOpCode() != OpCode::DescriptorLoad)
      continue;
    util::small_vector<SsaDef, 16> accesses;
    m_builder.getUses(load, accesses);
    for (SsaDef access : accesses)
      visit(access);
  }
}

}
