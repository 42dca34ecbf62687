// grGlideGetState and grGlideSetState with glide.multithread on. A program
// of its own: the options are read once, by the process's first device.
#include <gtest/gtest.h>

#include <windows.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <thread>
#include <vector>

#include "glide/api2x/glide2x_device.h"
#include "glide/api2x/glide2x_types.h"
#include "support/win32_env.h"

GLIDE2X_ENTRY void grGlideInit();
GLIDE2X_ENTRY void grGlideGetState(void*);
GLIDE2X_ENTRY void grGlideSetState(const void*);

namespace vexa {
namespace {

// A save or restore waits while another thread holds the device lock, as a
// render thread does through its draws. In each round the holder puts a
// value into the state that no save may see and no restore may overwrite,
// waits until the other thread has begun a save or restore, and takes the
// value out before it lets go. What it proves: no save saw the value and no
// restore overwrote it in any round where the other thread's call reached
// the state while the holder held the lock. A round whose call was still
// on its way to the lock when the holder looked proves nothing: the lock
// shows no waiter, so the test cannot wait for one, and counts on the many
// rounds (and the other thread running on beside the holder) for calls
// that arrive in time: with the lock left out of the export, 13 to 335 of
// the 20,000 rounds caught a restore in three runs, under 2 %.
TEST(Glide2xStateLock, SaveAndRestoreWaitForTheDeviceLock) {
  const test::ScopedEnv config("VEXA_CONFIG", "glide.multithread=true");
  grGlideInit();
  GlideDevice* device = Glide2xSlot().Get();
  ASSERT_NE(nullptr, device);
  ASSERT_TRUE(device->Options().multithread);
  GlideStateMachine& state = device->StateMachine();
  constexpr FxU8 kWhole = 0x10;
  constexpr FxU8 kTorn = 0x77;
  state.SetAlphaTestReference(kWhole);
  // A GrState each, as a game sets aside.
  using Saved = std::array<uint8_t, GlideStateMachine::kStateSize2x>;
  Saved whole = {};
  grGlideGetState(whole.data());

  // Calls the other thread began and ended.
  std::atomic<uint32_t> begun = 0;
  std::atomic<uint32_t> ended = 0;
  std::atomic<bool> stop = false;
  std::vector<Saved> saves;
  std::thread other([&] {
    const auto call = [&](auto&& fn) {
      begun++;
      fn();
      ended++;
    };
    while (!stop) {
      call([&] { grGlideSetState(whole.data()); });
      call([&] { grGlideGetState(saves.emplace_back().data()); });
    }
  });
  constexpr int kRounds = 20000;
  int overwritten = 0;
  for (int i = 0; i < kRounds; i++) {
    const GlideDeviceLock lock = device->Lock();
    state.SetAlphaTestReference(kTorn);
    while (begun.load() == ended.load())
      SwitchToThread();
    overwritten += state.State().alphaTestReference != kTorn;
    state.SetAlphaTestReference(kWhole);
  }
  stop = true;
  other.join();
  EXPECT_EQ(0, overwritten) << "restores under the holder, of " << kRounds << " rounds";
  int torn = 0;
  for (const Saved& saved : saves) {
    grGlideSetState(saved.data());
    torn += state.State().alphaTestReference == kTorn;
  }
  EXPECT_EQ(0, torn) << "saves under the holder, of " << saves.size();
  Glide2xSlot().Destroy();
}

}  // namespace
}  // namespace vexa
