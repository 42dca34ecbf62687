#include "backend/shaders/shader_cache.h"

#include "backend/shaders/shader_cache_env.h"
#include "backend/shaders/shader_log.h"
#include "util/error.h"

namespace vexa {

namespace {

// Constant-initialised, so the first getInstance may come from any thread
// at any time.
VexaCacheMutex s_cacheInstanceLock;
VexaShaderCache* s_cacheInstance = nullptr;
// Last releases whose freeInstance is still to come although getInstance
// handed the object out again in between: each such call only gives its
// turn back.
uint32_t s_cacheSupersededFrees = 0;

}  // namespace

Rc<VexaShaderCache> VexaShaderCache::getInstance() {
  std::lock_guard lock(s_cacheInstanceLock);
  const bool created = !s_cacheInstance;
  if (created)
    s_cacheInstance = new VexaShaderCache();
  // Raised from zero, in one step with the test: the release that brought
  // a registered object there has not ended it yet, and now must not.
  if (s_cacheInstance->m_refCount.fetch_add(1, std::memory_order_acq_rel) == 0 && !created)
    s_cacheSupersededFrees++;
  Rc<VexaShaderCache> result = s_cacheInstance;
  // The reference raised above is the one result holds.
  s_cacheInstance->decRef();
  return result;
}

void VexaShaderCache::freeInstance(VexaShaderCache* cache) {
  std::lock_guard lock(s_cacheInstanceLock);
  if (cache == s_cacheInstance && s_cacheSupersededFrees) {
    s_cacheSupersededFrees--;
    return;
  }
  if (cache->m_refCount.load(std::memory_order_acquire) != 0)
    return;
  if (cache == s_cacheInstance)
    s_cacheInstance = nullptr;
  // At process exit the loader lock is held: joining the writer could hang,
  // so its unwritten batch is dropped and the object stays allocated.
  if (cache->m_writer.joinable() && shaderCacheEnv().isDllShutdownInProgress())
    return;
  delete cache;
}

VexaShaderCache::VexaShaderCache() : m_files(getShaderCachePaths()), m_index(1) {}

VexaShaderCache::~VexaShaderCache() {
  if (!m_writer.joinable())
    return;
  {
    std::lock_guard lock(m_queueLock);
    m_queue.push_back(nullptr);
    m_queueCondition.notify_one();
  }
  // The writer flushes the batch it is collecting before it stops.
  m_writer.join();
}

VexaShaderCacheState VexaShaderCache::getState() {
  std::lock_guard lock(m_stateLock);
  if (m_state.load(std::memory_order_acquire) == VexaShaderCacheState::Uninitialized)
    m_state.store(initialize(), std::memory_order_release);
  return m_state.load(std::memory_order_acquire);
}

VexaShaderCacheState VexaShaderCache::currentState() {
  VexaShaderCacheState state = m_state.load(std::memory_order_acquire);
  return state == VexaShaderCacheState::Uninitialized ? getState() : state;
}

VexaShaderCacheState VexaShaderCache::initialize() {
  const VexaShaderCachePaths& paths = m_files.paths();
  if (paths.directory.empty() || paths.lutFile.empty() || paths.binFile.empty()) {
    logShaderWarning("No path found for shader cache, consider setting VEXA_SHADER_CACHE_PATH.");
    return VexaShaderCacheState::Disabled;
  }
  if (m_files.openCacheFiles() && m_files.readIndex(m_index))
    return VexaShaderCacheState::Loaded;
  // Unreadable or outdated files are replaced.
  return m_files.createCacheFiles() ? VexaShaderCacheState::Created : VexaShaderCacheState::Disabled;
}

Rc<VexaIrShader> VexaShaderCache::lookupShader(const std::string& name, const VexaIrShaderCreateInfo& createInfo) {
  if (currentState() != VexaShaderCacheState::Loaded)
    return nullptr;

  const VexaShaderCacheKey key = { name, createInfo };
  auto found = m_index.find(key);
  const bool debug = shaderLogLevel() <= LogLevel::Debug;
  if (found == m_index.end()) {
    if (debug)
      logShaderMessage(LogLevel::Debug, "Shader cache miss: " + name);
    return nullptr;
  }
  const VexaShaderCacheEntry& entry = found->second;
  if (debug) {
    logShaderMessage(LogLevel::Debug, "Shader cache hit: " + name + " (offset: " + std::to_string(entry.offset) +
                                          ", size: " + std::to_string(entry.irSize) +
                                          ", metadata: " + std::to_string(entry.metadataSize) + ")");
  }

  std::lock_guard lock(m_stateLock);
  // Another look-up may have replaced the files since the state was read:
  // the entry points into files that are gone, and they must not be
  // replaced again.
  if (m_state.load(std::memory_order_acquire) != VexaShaderCacheState::Loaded)
    return nullptr;
  Rc<VexaIrShader> shader = loadShader(found->first, entry);
  if (!shader) {
    logShaderWarning("Failed to load cached shader " + name);
    const bool created = m_files.createCacheFiles();
    if (!created)
      logShaderWarning("Failed to re-initialize shader cache " + name);
    m_state.store(created ? VexaShaderCacheState::Created : VexaShaderCacheState::Disabled,
                  std::memory_order_release);
  }
  return shader;
}

Rc<VexaIrShader> VexaShaderCache::loadShader(const VexaShaderCacheKey& key, const VexaShaderCacheEntry& entry) {
  VexaCachedShaderData data;
  if (!m_files.loadShaderData(entry, data))
    return nullptr;
  return VexaIrShader::initFromCache(key.name, key.createInfo, data.metadata, data.layout, std::move(data.ir));
}

void VexaShaderCache::addShader(Rc<VexaIrShader> shader) {
  if (currentState() == VexaShaderCacheState::Disabled)
    return;
  // The files have it already.
  if (m_index.count({ shader->debugName(), shader->createInfo() }))
    return;

  std::lock_guard lock(m_queueLock);
  m_queue.push_back(std::move(shader));
  m_queueCondition.notify_one();
  if (!m_writer.joinable())
    m_writer = VexaCacheThread([this] { runWriter(); });
}

void VexaShaderCache::runWriter() {
  shaderCacheEnv().setThreadName("vexa-cache");
  std::vector<Rc<VexaIrShader>> batch;
  batch.reserve(BatchSize);
  bool stop = false;
  while (!stop) {
    while (batch.size() < BatchSize) {
      std::unique_lock lock(m_queueLock);
      m_queueCondition.wait(lock, [this] { return !m_queue.empty(); });
      Rc<VexaIrShader> shader = std::move(m_queue.front());
      m_queue.pop_front();
      lock.unlock();
      if (!shader) {
        stop = true;
        break;
      }
      batch.push_back(std::move(shader));
    }

    std::lock_guard lock(m_stateLock);
    // Replacing the files failed after a bad load: there is nothing to
    // write to.
    if (m_state.load(std::memory_order_acquire) == VexaShaderCacheState::Disabled)
      return;
    if (!writeBatch(batch)) {
      logShaderError("Failed to write cache file.");
      m_state.store(VexaShaderCacheState::Disabled, std::memory_order_release);
      return;
    }
    batch.clear();
    m_files.flush();
  }
}

bool VexaShaderCache::writeBatch(const std::vector<Rc<VexaIrShader>>& batch) {
  for (const Rc<VexaIrShader>& shader : batch) {
    // A shader that does not compile has nothing to store; the files are
    // fine.
    try {
      shader->compile();
    } catch (const VexaError& error) {
      logShaderWarning("Shader " + shader->debugName() + " cannot be cached: " + error.message());
      continue;
    }
    if (!m_files.writeShader(shader->debugName(), shader->createInfo(), shader->getSerializedIr(),
                             shader->getShaderMetadata(), shader->getLayout()))
      return false;
  }
  return true;
}

}  // namespace vexa
