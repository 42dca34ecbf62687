#pragma once

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <exception>
#include <mutex>
#include <utility>
#include <vector>

#include "backend/memory/stat_counters.h"
#include "backend/submit/cs_chunk_pool.h"
#include "util/env.h"
#include "util/error.h"
#include "util/log.h"
#include "util/rc.h"
#include "util/sleep.h"
#include "util/thread.h"

namespace vexa {

enum class VexaCsQueue : uint32_t {
  Normal = 0,
  Injected = 1,
};

// What the thread needs of the device: statistic counters that it adds to
// under its own statistics lock.
template <typename Device>
concept VexaCsDevice = requires(Device& device, VexaStatCounter counter, uint64_t value) {
  device.addStatCtr(counter, value);
};

// What the thread needs of the context besides running commands on it: the
// command list being recorded (null between two lists), to count chunks.
template <typename Context>
concept VexaCsContext = requires(Context& context) {
  context.commandList()->addStatCtr(VexaStatCounter::CsChunks, uint64_t(1));
  static_cast<bool>(context.commandList());
};

// "vexa-cs": the one thread that drives a context. It runs the chunks the
// front end hands over strictly in hand-over order, one at a time; chunks
// of the injected queue go ahead of the normal stream. Each numbered chunk
// publishes its 64-bit sequence number once it ran, so the front end can
// wait for it.
//
// A command that throws is logged, the rest of its chunk is dropped unrun
// and the thread goes on with the next chunk: one failed draw must not
// freeze every later frame of the game.
template <VexaCsDevice Device, VexaCsContext Context, typename Clock = perf_clock>
class VexaCsThread {
public:
  using ChunkRef = VexaCsChunkRef<Context>;

  // Stands for the last chunk dispatched so far.
  static constexpr uint64_t SynchronizeAll = ~uint64_t(0);

  VexaCsThread(Rc<Device> device, Rc<Context> context)
  : m_device(std::move(device)), m_context(std::move(context)), m_thread([this] { threadFunc(); }) {}

  ~VexaCsThread() {
    {
      std::lock_guard lock(m_queueMutex);
      m_stopped.store(true, std::memory_order_release);
      m_condOnAdd.notify_one();
    }

    m_thread.join();

    // Chunks queued after the last batch go back unrun.
    for (Queue& queue : m_queues)
      queue.entries.clear();
  }

  VexaCsThread(const VexaCsThread&) = delete;
  VexaCsThread& operator=(const VexaCsThread&) = delete;

  // Queues the chunk on the normal stream and returns its sequence number.
  uint64_t dispatchChunk(ChunkRef&& chunk) {
    return enqueue(VexaCsQueue::Normal, std::move(chunk), true);
  }

  // Queues the chunk on the given queue. With synchronize the chunk gets a
  // number of that queue's own sequence and the call returns once it ran;
  // without, the call returns at once and the chunk publishes nothing.
  void injectChunk(VexaCsQueue queue, ChunkRef&& chunk, bool synchronize) {
    const uint64_t seq = enqueue(queue, std::move(chunk), synchronize);
    if (synchronize)
      waitExecuted(executedCounter(queue), seq);
  }

  // Waits until the normal chunk numbered seq has run. A number beyond the
  // last dispatch, SynchronizeAll included, waits for everything dispatched:
  // a number that is never handed out would otherwise block for good.
  void synchronize(uint64_t seq) {
    if (m_executed.load(std::memory_order_acquire) >= seq)
      return;

    seq = std::min(seq, m_queues[index(VexaCsQueue::Normal)].lastSequence.load(std::memory_order_acquire));

    const typename Clock::time_point start = Clock::now();
    waitExecuted(m_executed, seq);
    const typename Clock::time_point end = Clock::now();

    m_device->addStatCtr(VexaStatCounter::CsSyncCount, 1);
    m_device->addStatCtr(VexaStatCounter::CsSyncMicroseconds, microseconds(end - start));
  }

  // Whether a chunk dispatched on the normal stream has not run yet; any
  // thread may ask.
  bool busy() const {
    return m_executed.load(std::memory_order_acquire) <
           m_queues[index(VexaCsQueue::Normal)].lastSequence.load(std::memory_order_acquire);
  }

private:
  struct Entry {
    ChunkRef chunk;
    uint64_t seq = 0;  // 0: publishes nothing
  };

  struct Queue {
    std::vector<Entry> entries;
    // Written under the queue lock, read without it by synchronize.
    std::atomic<uint64_t> lastSequence = { 0 };
  };

  static constexpr uint32_t index(VexaCsQueue queue) { return uint32_t(queue); }

  static uint64_t microseconds(typename Clock::duration duration) {
    const auto us = std::chrono::duration_cast<std::chrono::microseconds>(duration).count();
    return us > 0 ? uint64_t(us) : 0;
  }

  std::atomic<uint64_t>& executedCounter(VexaCsQueue queue) {
    return queue == VexaCsQueue::Injected ? m_injectedExecuted : m_executed;
  }

  uint64_t enqueue(VexaCsQueue queue, ChunkRef&& chunk, bool numbered) {
    std::lock_guard lock(m_queueMutex);

    Queue& target = m_queues[index(queue)];
    uint64_t seq = 0;
    if (numbered) {
      seq = target.lastSequence.load(std::memory_order_relaxed) + 1;
      target.lastSequence.store(seq, std::memory_order_release);
    }

    target.entries.push_back({ .chunk = std::move(chunk), .seq = seq });
    if (queue == VexaCsQueue::Injected)
      m_injectedPending.store(true, std::memory_order_release);
    m_condOnAdd.notify_one();
    return seq;
  }

  void waitExecuted(const std::atomic<uint64_t>& counter, uint64_t seq) {
    std::unique_lock lock(m_counterMutex);
    m_condOnSync.wait(lock, [&] { return counter.load(std::memory_order_acquire) >= seq; });
  }

  void publishExecuted(std::atomic<uint64_t>& counter, uint64_t seq) {
    std::lock_guard lock(m_counterMutex);
    counter.store(seq, std::memory_order_seq_cst);
    // Several game threads may wait for different numbers.
    m_condOnSync.notify_all();
  }

  bool queuesEmpty() const {
    return m_queues[index(VexaCsQueue::Normal)].entries.empty() &&
           m_queues[index(VexaCsQueue::Injected)].entries.empty();
  }

  void threadFunc() {
    env::setThreadName("vexa-cs");
    runLoop();
  }

  void runLoop() {
    // Swapped with the queues' vectors, so their storage circulates between
    // the producers and this thread instead of being reallocated.
    std::vector<Entry> normal;
    std::vector<Entry> injected;

    while (!m_stopped.load(std::memory_order_acquire)) {
      {
        std::unique_lock lock(m_queueMutex);
        if (queuesEmpty() && !m_stopped.load(std::memory_order_relaxed)) {
          const typename Clock::time_point start = Clock::now();
          m_condOnAdd.wait(lock, [this] { return !queuesEmpty() || m_stopped.load(std::memory_order_relaxed); });
          m_device->addStatCtr(VexaStatCounter::CsIdleMicroseconds, microseconds(Clock::now() - start));
        }

        takeQueued(lock, normal, m_queues[index(VexaCsQueue::Normal)]);
        takeQueued(lock, injected, m_queues[index(VexaCsQueue::Injected)]);
        m_injectedPending.store(false, std::memory_order_relaxed);
      }

      executeBatch(normal, injected);

      normal.clear();
      injected.clear();
    }
  }

  // Swaps the emptied local vector with the queue's. The producers grow the
  // queue's vector on their own thread when this one falls behind by more
  // chunks than it holds; the vector they get back is grown first, here,
  // to the same size, or a backlog no longer than that one would grow it
  // on their thread again. The lock is let go meanwhile: a producer never
  // waits for this allocation.
  void takeQueued(std::unique_lock<mutex>& lock, std::vector<Entry>& local, Queue& queue) {
    while (local.capacity() < queue.entries.capacity()) {
      const size_t capacity = queue.entries.capacity();
      lock.unlock();
      local.reserve(capacity);
      lock.lock();
    }
    local.swap(queue.entries);
  }

  // Injected entries first; an injection that arrives while the batch runs
  // goes right after the normal chunk that is running.
  void executeBatch(std::vector<Entry>& normal, std::vector<Entry>& injected) {
    size_t nextNormal = 0;
    size_t nextInjected = 0;

    while (true) {
      if (nextInjected < injected.size()) {
        execute(injected[nextInjected++], m_injectedExecuted);
      } else if (nextNormal == normal.size()) {
        break;
      } else if (m_injectedPending.load(std::memory_order_acquire)) {
        injected.clear();
        nextInjected = 0;

        std::unique_lock lock(m_queueMutex);
        takeQueued(lock, injected, m_queues[index(VexaCsQueue::Injected)]);
        m_injectedPending.store(false, std::memory_order_relaxed);
      } else {
        execute(normal[nextNormal++], m_executed);
      }
    }
  }

  void execute(Entry& entry, std::atomic<uint64_t>& executed) {
    if (entry.chunk) {
      if (auto&& commandList = m_context->commandList())
        commandList->addStatCtr(VexaStatCounter::CsChunks, 1);
      // The commands behind a thrower are destroyed unrun with the chunk.
      try {
        entry.chunk->executeAll(m_context.ptr());
      } catch (const VexaError& e) {
        logFailure(e.message().c_str());
      } catch (const std::exception& e) {
        logFailure(e.what());
      } catch (...) {
        logFailure("Unknown exception");
      }
    }

    if (entry.seq)
      publishExecuted(executed, entry.seq);

    entry.chunk.release();
  }

  static void logFailure(const char* what) {
    Logger::err("Exception on CS thread!");
    Logger::err(what);
  }

  Rc<Device> m_device;
  Rc<Context> m_context;

  // Executed numbers and their waiters, apart from the producers' queue lock.
  alignas(64) mutex m_counterMutex;
  std::atomic<uint64_t> m_injectedExecuted = { 0 };
  std::atomic<uint64_t> m_executed = { 0 };
  std::atomic<bool> m_stopped = { false };
  std::atomic<bool> m_injectedPending = { false };

  alignas(64) mutex m_queueMutex;
  condition_variable m_condOnAdd;
  condition_variable m_condOnSync;
  std::array<Queue, 2> m_queues;

  thread m_thread;
};

}  // namespace vexa
