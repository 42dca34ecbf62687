// The time and memory of a game's saved states through glide2x.dll and
// glide3x.dll: a million saves of ever new content, each restored at once,
// then a million more without restores, with the seconds and the process's
// memory (private bytes, or the working set where larger) of every hundred
// thousand. Every block should take no longer than the first, and the
// memory stay where it started. Run by hand, not a test:
//   tools/wine-test build/win32/tests/glide/glide_saved_states_benchmark.exe [saves]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "glide/glide_saved_states_loop.h"

using namespace vexa;

namespace {

constexpr uint32_t kBlock = 100000;

bool Run(const wchar_t* file, uint32_t saves) {
  test::GlideLibrary library(file);
  const test::GlideStateCalls gr(library);
  if (!library.loaded() || !gr.bound()) {
    std::printf("%ls: not loaded\n", file);
    return false;
  }
  gr.init();
  std::vector<uint8_t> first(gr.stateSize), saved(gr.stateSize), again(gr.stateSize);
  gr.constantColor(0x11223344);
  gr.save(first.data());
  gr.SaveDistinctStates(saved.data(), 0, 1000, true);
  const double startMB = double(test::ProcessBytes()) / 1e6;
  std::printf("%ls, %u-byte states: memory %.2f MB at the start\n", file, gr.stateSize, startMB);
  uint32_t next = 1000;
  for (const bool restoreEach : {true, false}) {
    double firstBlock = 0.0, slowest = 0.0;
    for (uint32_t done = 0; done < saves; done += kBlock) {
      const auto start = std::chrono::steady_clock::now();
      gr.SaveDistinctStates(saved.data(), next, kBlock, restoreEach);
      next += kBlock;
      const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
      firstBlock = done ? firstBlock : seconds;
      slowest = std::max(slowest, seconds);
      std::printf("  %s %7u: %.3f s, memory %+.2f MB\n", restoreEach ? "saved and restored" : "saved", done + kBlock,
                  seconds, double(test::ProcessBytes()) / 1e6 - startMB);
    }
    std::printf("  slowest block %.2f times the first\n", slowest / firstBlock);
  }
  gr.restore(first.data());
  gr.save(again.data());
  const bool same = std::memcmp(first.data(), again.data(), first.size()) == 0;
  std::printf("  the first state restored after %u newer saves: %s\n", next, same ? "as saved" : "DIFFERENT");
  gr.shutdown();
  return same;
}

}  // namespace

int main(int argc, char** argv) {
  const uint32_t saves = argc > 1 ? uint32_t(std::strtoul(argv[1], nullptr, 10)) : 1000000;
  bool ok = Run(L"glide2x.dll", saves);
  ok = Run(L"glide3x.dll", saves) && ok;
  return ok ? 0 : 1;
}
