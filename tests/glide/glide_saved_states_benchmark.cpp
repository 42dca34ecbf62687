// The time and memory of a game's saved states through glide2x.dll and
// glide3x.dll: a million saves of ever new content, each restored at once,
// then a million more without restores, with the seconds and the process's
// memory (private bytes, or the working set where larger) of every hundred
// thousand, and for glide3x.dll a million saves of a vertex layout that
// alternates between two, each restored. Every block should take no longer
// than the first, and the memory stay where it started. Run by hand, not a
// test:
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

// `saves` in blocks, each block's seconds and the memory since `startMB`
// printed under `label`; then how much slower the slowest block was.
template <typename SaveBlock>
void TimeBlocks(const char* label, uint32_t saves, double startMB, SaveBlock&& saveBlock) {
  double firstBlock = 0.0, slowest = 0.0;
  for (uint32_t done = 0; done < saves; done += kBlock) {
    const auto start = std::chrono::steady_clock::now();
    saveBlock();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    firstBlock = done ? firstBlock : seconds;
    slowest = std::max(slowest, seconds);
    std::printf("  %s %7u: %.3f s, memory %+.2f MB\n", label, done + kBlock, seconds,
                double(test::ProcessBytes()) / 1e6 - startMB);
  }
  std::printf("  slowest block %.2f times the first\n", slowest / firstBlock);
}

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
  double startMB = double(test::ProcessBytes()) / 1e6;
  std::printf("%ls, %u-byte states: memory %.2f MB at the start\n", file, gr.stateSize, startMB);
  uint32_t next = 1000;
  for (const bool restoreEach : {true, false}) {
    TimeBlocks(restoreEach ? "saved and restored" : "saved", saves, startMB, [&] {
      gr.SaveDistinctStates(saved.data(), next, kBlock, restoreEach);
      next += kBlock;
    });
  }
  gr.restore(first.data());
  gr.save(again.data());
  bool same = std::memcmp(first.data(), again.data(), first.size()) == 0;
  std::printf("  the first state restored after %u newer saves: %s\n", next, same ? "as saved" : "DIFFERENT");

  // A 3.x game that saves its layout each time it switches between two.
  if (gr.layoutsBound()) {
    constexpr uint32_t kParamXY = 0x01, kParamST0 = 0x40;
    std::vector<uint8_t> firstLayout(gr.layoutSize), layout(gr.layoutSize), layoutAgain(gr.layoutSize);
    gr.vertexLayout(kParamXY, 0, 1);
    gr.saveLayout(firstLayout.data());
    gr.SaveAlternatingLayouts(layout.data(), kParamST0, 8, 1000);
    startMB = double(test::ProcessBytes()) / 1e6;
    std::printf("%ls, %u-byte layouts: memory %.2f MB at the start\n", file, gr.layoutSize, startMB);
    TimeBlocks("layouts saved and restored", saves, startMB,
               [&] { gr.SaveAlternatingLayouts(layout.data(), kParamST0, 8, kBlock); });
    gr.restoreLayout(firstLayout.data());
    gr.saveLayout(layoutAgain.data());
    const bool sameLayout = firstLayout == layoutAgain;
    std::printf("  the first layout restored after %u newer saves: %s\n", saves + 1000,
                sameLayout ? "as saved" : "DIFFERENT");
    same = same && sameLayout;
  }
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
