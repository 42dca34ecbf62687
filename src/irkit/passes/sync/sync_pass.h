#pragma once

#include <cstdint>
#include <memory>
#include <set>
#include <unordered_map>

#include "irkit/ir/builder.h"
#include "irkit/ir/divergence.h"
#include "irkit/ir/dominance.h"
#include "irkit/util/small_vector.h"

namespace irkit::ir {

// Makes a shader's synchronisation explicit before SPIR-V lowering: one
// memory scope for every barrier over UAV memory, atomics that cannot
// change memory turned into loads, stores or plain barriers, pixel shaders
// with rasterizer-ordered UAVs wrapped in a critical section and, when
// asked, barriers between conflicting LDS or UAV accesses of compute
// shaders (sync_compute_barriers.cpp).
class SyncPass {
public:
  struct Options {
    // Compute shaders: UAV barriers use Workgroup scope unless a read-write
    // UAV is Coherent; when clear they always use Global.
    uint8_t useWorkgroupUavScope = 0;
    uint8_t lowerRasterizerOrderedViews = 0;
    uint8_t insertLdsBarriers = 0;
    uint8_t insertUavBarriers = 0;
  };

  SyncPass(Builder& builder, const Options& options);
  ~SyncPass();

  SyncPass(const SyncPass&) = delete;
  SyncPass& operator=(const SyncPass&) = delete;

  static void runPass(Builder& builder, const Options& options);

  void run();

  bool needsSync() const;
  static bool hasRasterizerOrderedUav(const Builder& builder);
  bool isPixelWithRasterizerOrderedUav() const;
  static Scope getUavBarrierScope(const Builder& builder);
  Scope getUavBarrierScopeForStage() const;
  static bool barrierCoversMemory(const Op& barrier, MemoryType mask);

  void normalizeSyncOps();
  SsaDef normalizeBarrier(SsaDef barrier, Scope uavScope);
  SsaDef simplifyAtomic(SsaDef atomic);
  void wrapEntryPointInRovLock();
  void wrapPixelEntryPointIfRasterizerOrdered();

  // Returns the trivial-phi step's progress.
  bool insertComputeBarriers();
  bool insertComputeBarriersIfCompute();

  void synchronizeLdsAccesses(SsaDef declaration);
  void synchronizeUavAccesses(SsaDef declaration);
  void synchronizeAccesses(SsaDef a, SsaDef b, MemoryType mask);
  void insertBarrierBefore(SsaDef def);
  MemoryType getBlockBarrierMask(SsaDef block);
  void recordBlockBarrier(SsaDef block, MemoryType mask);

  uint32_t getInsertedBarrierCount() const { return m_insertedBarrierCount; }

private:
  Builder& m_builder;
  Options m_options;

  SsaDef m_entryFunction;
  ShaderStage m_stage = ShaderStage(0);

  std::unique_ptr<DominanceGraph> m_dominance;
  std::unique_ptr<DivergenceAnalysis> m_divergence;

  std::unordered_map<SsaDef, MemoryType> m_blockBarrierMasks;
  uint32_t m_insertedBarrierCount = 0;

  // Program order while barriers go in (sync_access_order.cpp): a position
  // for every code op, spaced so that barriers placed before an op fit
  // between it and its predecessor, and the positions of the barriers that
  // cover the memory being synchronised. Separation questions become
  // look-ups instead of walks over a block that may be long.
  SsaDefTable<uint64_t> m_positions;
  std::multiset<uint64_t> m_coveringBarriers;
  MemoryType m_syncMask = MemoryType(0);

  void indexProgramOrder(MemoryType mask);
  uint64_t getPosition(SsaDef def) const { return def ? m_positions[def] : 0u; }
  uint64_t getNextBarrier(uint64_t position) const;
  uint64_t getPreviousBarrier(uint64_t position) const;
  void recordInsertedBarrier(SsaDef barrier, SsaDef before);
  bool isSeparatedToBlockEnd(SsaDef access);

  // Every ordered pair of distinct accesses, both orders.
  void synchronizePairs(const util::small_vector<SsaDef, 256>& accesses, MemoryType mask);
  SsaDef findBlock(SsaDef def) const;
  SsaDef findBarrierCandidate(SsaDef blockA, SsaDef blockB, MemoryType mask);
};

}
