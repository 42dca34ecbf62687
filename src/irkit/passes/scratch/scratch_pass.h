#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>

#include "irkit/ir/builder.h"
#include "irkit/util/small_vector.h"

namespace irkit::ir {

// Lowers a shader's private arrays (DclScratch and array Constants): arrays
// copied from a constant buffer become calls of a generated load function,
// write-once constant tables become Constants, small or constant-indexed
// arrays become temporaries, and the remaining computed indices are made
// safe. The sub-steps run in that order, so each sees what the one before
// it left.
class ScratchPass {
public:
  struct Options {
    uint8_t boundsCheck = 0;
    uint8_t cbvArraysToFunctions = 0;
    uint8_t promoteConstantIndexed = 0;
    uint8_t promoteDynamicIndexed = 0;
    uint32_t maxScratchSizeDynamicLoads = 0;
    uint32_t maxScratchSizeDynamicStores = 0;
    uint32_t maxConstantSizeDynamicLoads = 0;
  };

  // Where one scalar of an array is copied from; a null cbvDecl means not
  // from a constant buffer.
  struct CbvElementSource {
    uint32_t cbvDecl = 0;
    uint32_t descriptorIndex = 0;
    uint32_t elementIndex = 0;
    uint32_t componentIndex = 0;
  };

  // A null dynamic index means the element number is constantIndex.
  struct ArrayAddress {
    SsaDef dynamicIndex;
    uint32_t constantIndex = 0;
    uint32_t component = 0;
  };

  // Consecutive elements holding one value in one component.
  struct ValueRun {
    uint64_t value = 0;
    uint32_t first = 0;
    uint32_t count = 0;
  };

  ScratchPass(Builder& builder, const Options& options);
  ~ScratchPass();

  ScratchPass(const ScratchPass&) = delete;
  ScratchPass& operator=(const ScratchPass&) = delete;

  static bool runPass(Builder& builder, const Options& options);
  static bool runCbvArraysPass(Builder& builder, const Options& options);
  static bool runConstantArraysPass(Builder& builder, const Options& options);
  static bool runPromoteArraysPass(Builder& builder, const Options& options);
  static bool runBoundsCheckPass(Builder& builder, const Options& options);

  bool lowerCbvArraysIfEnabled();
  bool boundsCheckArraysIfEnabled();

  // Constant-buffer-backed arrays (scratch_cbv_arrays.cpp).
  bool lowerCbvArrays();
  bool lowerCbvArray(SsaDef decl);
  CbvElementSource classifyCbvSource(const Op& op);
  std::pair<SsaDef, int64_t> decomposeOffset(const Op& op) const;
  bool isOffsetBy(SsaDef a, SsaDef b, uint32_t c) const;
  bool storesDominateLoads(const util::small_vector<SsaDef, 256>& stores,
    const util::small_vector<SsaDef, 256>& loads) const;

  // The generated load function (scratch_cbv_function.cpp). Its calls pass
  // the buffer element of the reference, the array index and, when the
  // caller computes the descriptor index, that index.
  SsaDef buildCbvLoadFunction(SsaDef decl, const CbvElementSource& reference, uint32_t referenceElement,
    uint32_t writtenMask);
  bool needsDescriptorArgument(const CbvElementSource& reference) const;
  std::string getCbvLoadFunctionName(SsaDef decl) const;

  // Constant tables (scratch_constant_arrays.cpp).
  bool convertConstantArrays();
  bool convertConstantArray(SsaDef decl);

  // Promotion to temporaries (scratch_promotion.cpp, scratch_access_lowering.cpp).
  bool promoteArrays();
  bool tryPromoteArray(SsaDef array);
  bool promoteArray(SsaDef array);
  bool allLoadsConstantIndexed(SsaDef array) const;
  bool allStoresConstantIndexed(SsaDef array) const;
  void buildEnclosingFunctionTable();
  ArrayAddress decomposeAddress(const Op& address) const;
  void lowerScratchLoad(const Op& load, const util::small_vector<SsaDef, 256>& temporaries);
  void lowerScratchStore(const Op& store, const util::small_vector<SsaDef, 256>& temporaries);

  // Loads of promoted array Constants (scratch_constant_load.cpp).
  void lowerConstantLoad(const Op& load);

  // Bounds checks and grown constants (scratch_bounds_check.cpp).
  bool boundsCheckArrays();
  bool boundsCheckArray(SsaDef decl);
  SsaDef growConstantArray(const Op& constant);

  // Index helpers shared by the sub-steps.
  bool isConstantIndex(SsaDef index) const;
  bool hasFixedComponent(const Op& address) const;

private:
  using FunctionPage = std::array<uint32_t, 4096>;

  Builder& m_builder;
  Options m_options;
  uint32_t m_enclosingFunctionBound = 0;
  util::small_vector<std::shared_ptr<FunctionPage>, 16> m_enclosingFunction;

  uint32_t getEnclosingFunction(SsaDef def) const;

  // Runs the worker on every DclScratch declaration; true when any run was.
  bool forEachScratchDeclaration(bool (ScratchPass::*worker)(SsaDef));

};

// The largest dimension that can still grow by one element: 65535 + 1 would
// wrap to 0, which means unsized.
constexpr uint32_t MaxGrowableArraySize = 0xfffeu;

}
