#pragma once

#include <cstdint>
#include <functional>
#include <utility>

#include "backend/submit/cs_chunk_pool.h"
#include "backend/submit/cs_thread.h"
#include "util/flush_heuristic.h"
#include "util/rc.h"
#include "util/signal.h"

namespace vexa {

// What the flush command needs of the context besides running chunks.
template <typename Context>
concept GlideStreamContext = VexaCsContext<Context> && requires(Context& context, Rc<sync::Signal> signal) {
  context.queueSignal(signal, uint64_t(1));
  context.flushCommandList(nullptr, nullptr);
};

// The device's half of the command stream: the chunk being recorded, its
// hand-over to "vexa-cs", and when recorded work becomes a GPU submission.
// Game threads record; the device lock (when on) keeps them apart.
template <VexaCsDevice Device, GlideStreamContext Context>
class GlideCommandStream {
public:
  using Thread = VexaCsThread<Device, Context>;
  using ChunkRef = VexaCsChunkRef<Context>;

  // The one hint the front end gives the flush tracker.
  static constexpr uint32_t kFlushHint = 3;

  // Starts "vexa-cs" on the context.
  GlideCommandStream(Rc<Device> device, Rc<Context> context)
  : m_thread(std::move(device), std::move(context)), m_current(AllocCsChunk()) {}

  GlideCommandStream(const GlideCommandStream&) = delete;
  GlideCommandStream& operator=(const GlideCommandStream&) = delete;

  // Unexecuted commands of the current chunk are destroyed before the thread
  // stops and the pool goes.
  ~GlideCommandStream() { m_current.release(); }

  ChunkRef AllocCsChunk() { return ChunkRef(m_pool.allocChunk(VexaCsChunkFlags::SingleUse), &m_pool); }

  // Appends one command. A command that does not fit goes whole into a fresh
  // chunk after the full one was handed over and the flush tracker was asked.
  template <typename Fn>
  void Record(Fn&& fn) {
    RecordWith(nullptr, std::forward<Fn>(fn), true);
  }

  // The same, naming the command to the record observer.
  template <typename Fn>
  void Record(const char* name, Fn&& fn) {
    RecordWith(name, std::forward<Fn>(fn), true);
  }

  // Told the name of every command that went into a chunk, in recording
  // order (null for a command recorded without one), so a test can see
  // which commands a call records. Nobody is told unless one is set.
  using RecordObserver = std::function<void(const char* name)>;
  void SetRecordObserver(RecordObserver observer) { m_recordObserver = std::move(observer); }

  void EmitCsChunk(ChunkRef&& chunk) { m_lastChunkSeq = m_thread.dispatchChunk(std::move(chunk)); }

  void EmitCurrentChunk() {
    if (!m_current->empty())
      EmitCurrent();
  }

  // Whether "vexa-cs" has chunks left to run; any thread may ask.
  bool CsBusy() const { return m_thread.busy(); }

  void InjectCsChunk(ChunkRef&& chunk, bool wait) { m_thread.injectChunk(VexaCsQueue::Injected, std::move(chunk), wait); }

  // Waits until the chunk numbered seq has run; all ones stands for
  // everything recorded so far.
  void SynchronizeCsThread(uint64_t seq) {
    if (seq > m_lastChunkSeq && !m_current->empty())
      EmitCurrent();
    m_thread.synchronize(seq);
  }

  // Requests a GPU submission of everything recorded so far; the fence
  // reaches the submission's number when the GPU has finished it.
  void ExecuteFlush() {
    const uint64_t submission = ++m_submissionCount;
    RecordWith(
        "flush",
        [fence = m_submissionFence, submission](Context* context) {
          context->queueSignal(fence, submission);
          context->flushCommandList(nullptr, nullptr);
        },
        false);
    if (!m_current->empty())
      EmitCurrent();
    m_flushTracker.notifyFlush(m_lastChunkSeq, submission);
    m_declined = {};
  }

  // The tracker answers alike for alike arguments until the next flush, and
  // a draw asks once per TMU: a question it declined is not asked again.
  void ConsiderFlush(uint32_t hint) {
    const FlushQuestion question = {.hint = hint,
                                    .chunk = NextChunkSeq(),
                                    .completed = uint32_t(m_submissionFence->value())};
    if (question == m_declined)
      return;
    if (m_flushTracker.considerFlush(hint, question.chunk, question.completed, 0))
      ExecuteFlush();
    else
      m_declined = question;
  }

  void ConsiderChunkFlush() { ConsiderFlush(kFlushHint); }

  // The number the current chunk will get if it holds anything; a number
  // that a recorder keeps tells it later whether its chunk is still open.
  uint64_t NextChunkSeq() const { return m_lastChunkSeq + (m_current->empty() ? 0 : 1); }
  uint64_t OpenChunkSeq() const { return m_lastChunkSeq + 1; }
  uint64_t LastChunkSeq() const { return m_lastChunkSeq; }
  uint64_t SubmissionCount() const { return m_submissionCount; }
  uint64_t RecordedCommands() const { return m_recordedCommands; }
  const Rc<sync::Fence>& SubmissionFence() const { return m_submissionFence; }

private:
  struct FlushQuestion {
    uint32_t hint = UINT32_MAX;
    uint64_t chunk = 0;
    uint32_t completed = 0;
    bool operator==(const FlushQuestion&) const = default;
  };

  template <typename Fn>
  void RecordWith(const char* name, Fn&& fn, bool considerFlush) {
    // A push that fails has not touched fn, so it can be handed on again.
    if (m_current->push(std::forward<Fn>(fn))) {
      Recorded(name);
      return;
    }
    EmitCurrent();
    if (considerFlush)
      ConsiderChunkFlush();
    // An empty chunk takes every command (the chunk checks that when it is
    // compiled); a data command too large for one is dropped here.
    if (m_current->push(std::forward<Fn>(fn)))
      Recorded(name);
  }

  void Recorded(const char* name) {
    m_recordedCommands++;
    if (m_recordObserver)
      m_recordObserver(name);
  }

  void EmitCurrent() {
    EmitCsChunk(std::exchange(m_current, AllocCsChunk()));
  }

  // Declared first: it outlives the thread and every chunk reference.
  VexaCsChunkPool<Context> m_pool;
  Thread m_thread;
  ChunkRef m_current;
  uint64_t m_lastChunkSeq = 0;
  Rc<sync::Fence> m_submissionFence = new sync::Fence(0);
  uint64_t m_submissionCount = 0;
  uint64_t m_recordedCommands = 0;
  FlushTracker m_flushTracker{kFlushHint};
  // The last question the tracker declined; none after a flush.
  FlushQuestion m_declined;
  RecordObserver m_recordObserver;
};

}  // namespace vexa
