#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "backend/shaders/ir_shader.h"
#include "backend/shaders/shader_cache_files.h"
#include "backend/shaders/shader_cache_thread.h"
#include "util/rc.h"

namespace vexa {

enum class VexaShaderCacheState : uint32_t {
  Uninitialized = 0,
  Disabled = 1,
  Created = 2,
  Loaded = 3,
};

// The process-wide on-disk cache of IR shaders: look-ups rebuild stored
// shaders from the files, added shaders are written by the "vexa-cache"
// thread in batches. At most one object lives; every device shares it.
class VexaShaderCache {
public:
  // The registered cache, made first when there is none.
  static Rc<VexaShaderCache> getInstance();
  // Called by Rc after the count reached zero: ends the object unless
  // getInstance handed it out again meanwhile.
  static void freeInstance(VexaShaderCache* cache);

  VexaShaderCache(const VexaShaderCache&) = delete;
  VexaShaderCache& operator=(const VexaShaderCache&) = delete;

  void incRef() noexcept { m_refCount.fetch_add(1, std::memory_order_relaxed); }
  uint32_t decRef() noexcept { return m_refCount.fetch_sub(1, std::memory_order_acq_rel) - 1; }

  // A new shader rebuilt from the files, or null.
  Rc<VexaIrShader> lookupShader(const std::string& name, const VexaIrShaderCreateInfo& createInfo);
  // Queues the shader for writing unless the files have it already.
  void addShader(Rc<VexaIrShader> shader);

  // The state, opening the files first when they are not yet.
  VexaShaderCacheState getState();
  bool hasState(VexaShaderCacheState state) { return uint32_t(getState()) >= uint32_t(state); }

private:
  static constexpr size_t BatchSize = 32;

  VexaShaderCache();
  ~VexaShaderCache();

  VexaShaderCacheState currentState();
  VexaShaderCacheState initialize();
  Rc<VexaIrShader> loadShader(const VexaShaderCacheKey& key, const VexaShaderCacheEntry& entry);
  void runWriter();
  // False when a file write failed.
  bool writeBatch(const std::vector<Rc<VexaIrShader>>& batch);

  std::atomic<uint32_t> m_refCount = { 0 };
  VexaCacheMutex m_stateLock;
  VexaShaderCacheFiles m_files;
  std::atomic<VexaShaderCacheState> m_state = { VexaShaderCacheState::Uninitialized };
  // Filled before the state leaves Uninitialized and never changed after,
  // so look-ups and adds read it without a lock.
  VexaShaderCacheIndex m_index;
  VexaCacheMutex m_queueLock;
  VexaCacheCondition m_queueCondition;
  // A null reference asks the writer to stop.
  std::deque<Rc<VexaIrShader>> m_queue;
  VexaCacheThread m_writer;
};

}  // namespace vexa
