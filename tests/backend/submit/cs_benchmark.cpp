// Records one million small commands the way the front end does (fill the
// current chunk, dispatch it when full, continue in a fresh one) and runs
// them on "vexa-cs"; prints commands per second and bytes per command.

#include <algorithm>
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "backend/memory/stat_counters.h"
#include "backend/submit/cs_thread.h"
#include "util/rc.h"
#include "util/sleep.h"

namespace {

using vexa::VexaStatCounter;

// The thread template needs a type with this counter call; an empty body keeps statistics out of
// the measured time.
struct BenchCommandList {
  void addStatCtr(VexaStatCounter, uint64_t) { }
};

class BenchContext final : public vexa::RcObject {
public:
  BenchCommandList* commandList() { return nullptr; }

  // Added to by the commands as they execute and never reset between runs. Five runs add up to
  // roughly 1.7e18, which fits in 64 bits.
  uint64_t sum = 0;
};

class BenchDevice final : public vexa::RcObject {
public:
  void addStatCtr(VexaStatCounter, uint64_t) { }
};

using CsThread = vexa::VexaCsThread<BenchDevice, BenchContext>;
using ChunkPool = vexa::VexaCsChunkPool<BenchContext>;
using ChunkRef = CsThread::ChunkRef;

constexpr uint32_t CommandCount = 1000000;
constexpr int Runs = 5;

struct RunResult {
  double recordSeconds;
  double totalSeconds;
  uint64_t bytes;
  uint64_t chunks;
};

double secondsSince(vexa::perf_clock::time_point start) {
  return std::chrono::duration<double>(vexa::perf_clock::now() - start).count();
}

RunResult run(CsThread& cs, ChunkPool& pool) {
  RunResult result = { };
  const vexa::perf_clock::time_point start = vexa::perf_clock::now();

  ChunkRef current(pool.allocChunk(vexa::VexaCsChunkFlags::SingleUse), &pool);
  auto dispatch = [&] {
    // The fill level has to be read before the chunk is moved away; the moved-from reference is
    // then replaced so recording can go on.
    result.bytes += current->used();
    result.chunks++;
    cs.dispatchChunk(std::move(current));
    current = ChunkRef(pool.allocChunk(vexa::VexaCsChunkFlags::SingleUse), &pool);
  };

  for (uint32_t i = 0; i < CommandCount; i++) {
    // A state setter: two 32-bit values.
    auto cmd = [a = i, b = i ^ 0x5555u](BenchContext* context) { context->sum += uint64_t(a) * b; };
    // A failed push means the chunk is full. The command is a named object so the same one can be
    // pushed again into the fresh chunk.
    if (!current->push(cmd)) {
      dispatch();
      current->push(cmd);
    }
  }
  // Sends off the last, possibly part-filled chunk; otherwise its commands would never run.
  dispatch();
  // Execution overlaps with recording, so this is the recording thread's elapsed time, not a share
  // to subtract from the total.
  result.recordSeconds = secondsSince(start);

  cs.synchronize(CsThread::SynchronizeAll);
  result.totalSeconds = secondsSince(start);
  return result;
}

}  // namespace

int main() {
  vexa::Rc<BenchDevice> device = new BenchDevice();
  vexa::Rc<BenchContext> context = new BenchContext();
  ChunkPool pool;
  std::vector<RunResult> results;
  {
    // The pool is declared outside this scope so that it outlives the thread that runs its chunks.
    CsThread cs(device, context);
    for (int i = 0; i < Runs; i++)
      results.push_back(run(cs, pool));
  }

  std::sort(results.begin(), results.end(),
            [](const RunResult& a, const RunResult& b) { return a.totalSeconds < b.totalSeconds; });
  // Index 5 / 2 = 2 is the third of five runs ordered by total time; its recording time is shown
  // with it, not a median of its own.
  const RunResult& median = results[Runs / 2];

  std::printf("commands per run:          %" PRIu32 " (%d runs, median shown)\n", CommandCount, Runs);
  std::printf("record + execute:          %.1f million commands/s (%.2f ms)\n",
              CommandCount / median.totalSeconds / 1e6, median.totalSeconds * 1e3);
  std::printf("record and dispatch alone: %.1f million commands/s (%.2f ms)\n",
              CommandCount / median.recordSeconds / 1e6, median.recordSeconds * 1e3);
  std::printf("bytes per command:         %.2f (%" PRIu64 " chunks of %zu bytes)\n",
              double(median.bytes) / CommandCount, median.chunks, vexa::VexaCsChunk<BenchContext>::CommandAreaSize);
  std::printf("checksum:                  %" PRIu64 "\n", context->sum);
  return 0;
}
