// A Glide program that ends the way games end, so that the test can watch
// its process exit:
//   glide_exit_probe LIBRARY ENDING STAMPFILE [SEED]
// LIBRARY is glide.dll, glide2x.dll or glide3x.dll. Unless ENDING says
// otherwise, the program opens the output on a window of its own, draws and
// shows a few frames, closes the output and shuts Glide down, then returns
// from main with the library still loaded, like a game linked to it.
//   return        just that
//   free          frees the library first, like a game that loaded it
//                 itself; the library must stay mapped, as its threads
//                 still run
//   window-first  destroys its window before closing the output, then opens
//                 a new output on a new window, which must clear and read
//                 back right, shuts Glide down before destroying that
//                 window, and returns
//   states        draws its last frames in many states never drawn in
//                 before and with textures just downloaded, so pipeline
//                 compiles and uploads are still queued at the shutdown
//   fuzz          first makes 2,000 random calls of every export (the call
//                 fuzzer's run for SEED, which ends shut down), then starts
//                 again, draws such frames, shuts down and returns
//   no-window     a console program: has no window, so opening the output
//                 is refused, draws such frames anyway and returns from
//                 main without shutting Glide down
//   no-shutdown   draws such frames and returns from main with the output
//                 open and Glide never shut down
//   exit-in-wndproc  draws such frames and, with them still in flight,
//                 calls exit() from its window procedure
//   unhooked      draws such frames, shuts Glide down and reaches
//                 ExitProcess through GetProcAddress, an end the library
//                 does not hear of before the process's threads are cut
//   lfb-writer    a thread of the program's own locks the back buffer
//                 and writes through the pointer without end, in plain
//                 stores inside no Glide call, while the main thread
//                 calls exit()
//   exit-in-export  draws such frames and opens the output again, and
//                 its window procedure calls exit() from the first
//                 message the open sends it, inside the Glide call
//   exit-in-draw  draws such frames, then a triangle one of whose vertices
//                 lies in memory it cannot read; its crash handler (a
//                 vectored exception handler) calls exit() from the fault,
//                 inside the draw
//   exit-in-lfb-read  as exit-in-draw, but the fault is grLfbReadRegion's
//                 write into memory the program cannot write (not 1.x)
//   exit-in-download  as exit-in-draw, but the fault is grTexDownloadMipMap's
//                 read of texels from there
//   exit-in-first-open  as exit-in-export, but from the first message the
//                 first open sends, while the output is being built
//   exit-in-shutdown  on a virtual desktop of its own, draws such frames
//                 and shuts Glide down with the output still open; its
//                 window procedure calls exit() from the first message the
//                 shutdown sends it (the display mode given back:
//                 WM_DISPLAYCHANGE). Wine's virtual desktops made side by
//                 side may not switch modes: one run at a time
// In the endings below a render thread of the program's own draws such
// frames, each with a swap, on the output the main thread opened on its
// window, and Glide is never shut down but where the ending says:
//   render-exit       the main thread calls exit() while the render thread
//                     draws on
//   render-return     the main thread returns from main meanwhile
//   render-exitprocess  the main thread calls ExitProcess meanwhile
//   render-ends       the render thread calls exit() after its frames while
//                     the main thread pumps its window's messages
//   render-shutdown   the render thread closes the output and shuts Glide
//                     down while the main thread calls exit()
//   render-unhooked   as render-exit, but the main thread reaches
//                     ExitProcess as unhooked does
//   render-hook-removed  as render-exit, but the main thread first takes
//                     every hook out of its own import entry of
//                     ExitProcess, the library's among them, and calls
//                     ExitProcess through it: another end the library does
//                     not hear of
//   render-delay-load  as render-exit, but the main thread reaches
//                     ExitProcess through a library of the program's own
//                     (glide_exit_delay_load.dll) whose import of it is a
//                     delay-load one: another end the library does not
//                     hear of
//   render-two-exits  a second thread of the program's own calls exit()
//                     at the moment the main thread does
//   render-exit-return  as render-two-exits, but the main thread returns
//                     from main
//   render-two-libraries  as a game probing for the API first: the other
//                     Glide library (glide3x.dll, or glide2x.dll when
//                     LIBRARY is that one) is loaded, initialised, shut down
//                     and freed before LIBRARY opens its output; then as
//                     render-exit
// With GLIDE_EXIT_PROBE_HOOKS set it first hooks ExitProcess in its own
// import entry and in the C runtime's, as other modules of a game do, and
// each hook says so when an end reaches it.
// Just before its end it writes the performance counter to STAMPFILE, so
// the test can tell how long the process took to end.
// Exit code 0 when every call answered, 2 on a usage or loading error, 3
// when a freed library was unmapped, 4 when the new output read back wrong,
// 5 when the output opened without a window, 6 when an ending's Glide call
// failed or sent no message; the fuzzer's own codes.
#include <windows.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "glide/glide_exit_foreign_hooks.h"
#include "glide/glide_probe_frames.h"
#include "glide/glide_probe_library.h"
#include "support/wine_virtual_desktop.h"

// The call fuzzer's program, linked in under this name.
int GlideCallFuzzMain(int argc, char** argv);

namespace {

using vexa::test::GlideProbeFrames;
using vexa::test::GlideProbeLibrary;
using vexa::test::GlideVoidFn;
using WinCloseFn = int32_t __stdcall(uintptr_t);
using ClearFn = void __stdcall(uint32_t, uint32_t, uint32_t);
using SwapFn = void __stdcall(int32_t);

constexpr uint32_t kFrames = 5;
constexpr UINT kExitMessage = WM_APP + 1;

// Set while a Glide call runs that must end the process from inside.
std::atomic<bool> g_exitOnAnyMessage = false;

const char* g_stampPath = nullptr;

bool WriteStamp() {
  LARGE_INTEGER now;
  QueryPerformanceCounter(&now);
  FILE* file = std::fopen(g_stampPath, "wb");
  if (!file)
    return false;
  std::fwrite(&now.QuadPart, sizeof(now.QuadPart), 1, file);
  std::fclose(file);
  return true;
}

// A game's crash handler: quits on the first access violation.
LONG CALLBACK ExitOnAccessViolation(EXCEPTION_POINTERS* exception) {
  if (exception->ExceptionRecord->ExceptionCode != EXCEPTION_ACCESS_VIOLATION)
    return EXCEPTION_CONTINUE_SEARCH;
  std::exit(WriteStamp() ? 0 : 2);
}

// The record grTexDownloadMipMap reads.
struct TexInfo {
  int32_t smallLod;
  int32_t largeLod;
  int32_t aspectRatio;
  int32_t format;
  const void* data;
};

// With the crash handler in place, a call that faults on a page the
// program can neither read nor write: a triangle whose last vertex lies
// there, a read of the back buffer's pixels into it, or a download of an
// 8 x 8 texture in 565 from it.
void CallFaulting(const GlideProbeLibrary& glide, const std::string& library, const std::string& ending) {
  using TriangleFn = void __stdcall(const void*, const void*, const void*);
  using ReadRegionFn = int32_t __stdcall(uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, void*);
  using DownloadFn = void __stdcall(int32_t, uint32_t, uint32_t, const TexInfo*);
  // Larger than any vertex, and zero: a point at the origin.
  static const float vertex[32] = {};
  void* unusable = VirtualAlloc(nullptr, 4096, MEM_COMMIT | MEM_RESERVE, PAGE_NOACCESS);
  if (!unusable || !AddVectoredExceptionHandler(1, ExitOnAccessViolation))
    return;
  if (ending == "exit-in-draw") {
    glide.Entry<TriangleFn>("grDrawTriangle")(vertex, vertex, unusable);
  } else if (ending == "exit-in-lfb-read") {
    glide.Entry<ReadRegionFn>("grLfbReadRegion")(1, 0, 0, 16, 16, 32, unusable);
  } else {
    // 3.x codes the LOD as its log2, 1.x and 2.x 8 as 5; square; 565.
    const int32_t lod = library == "glide3x.dll" ? 3 : 5;
    const TexInfo info = {lod, lod, library == "glide3x.dll" ? 0 : 3, 0xA, unusable};
    glide.Entry<DownloadFn>("grTexDownloadMipMap")(0, 0, 3, &info);
  }
}

// ExitProcess as a program reaches it without its import entry, where the
// library cannot take it.
[[noreturn]] void ExitProcessUnhooked() {
  using ExitProcessFn = void WINAPI(UINT);
  // Through the function type GCC keeps for casts to any other.
  const auto entry = reinterpret_cast<void (*)()>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "ExitProcess"));
  reinterpret_cast<ExitProcessFn*>(entry)(0);
  std::abort();
}

LRESULT CALLBACK ExitingWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == kExitMessage || g_exitOnAnyMessage.load()) {
    if (message != kExitMessage)
      std::printf("exit() from message 0x%04x\n", message);
    // As a game that quits from its message handler, frames still queued.
    std::exit(WriteStamp() ? 0 : 2);
  }
  return DefWindowProcW(window, message, wParam, lParam);
}

HWND ExitingWindow() { return vexa::test::createGameWindow(L"glide exit probe, exit()", ExitingWindowProc); }

void PumpMessages() {
  MSG message;
  while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
}

void Close(const GlideProbeLibrary& glide, const std::string& library) {
  // The context handle of 3.x is 1.
  if (library == "glide2x.dll")
    glide.Entry<GlideVoidFn>("grSstWinClose")();
  else if (library == "glide3x.dll")
    glide.Entry<WinCloseFn>("grSstWinClose")(1);
}

// Five frames of one state each.
void DrawPlainFrames(const GlideProbeLibrary& glide) {
  for (uint32_t frame = 0; frame < kFrames; frame++) {
    glide.Entry<ClearFn>("grBufferClear")(0xFF000000u | frame * 0x203040u, 0xFF, 0xFFFF);
    glide.Entry<SwapFn>("grBufferSwap")(1);
  }
}

// Five frames of new states and textures; an exiting window is posted its
// last message before the last swap.
void DrawNewStates(const GlideProbeLibrary& glide, const std::string& library, HWND exitingWindow) {
  GlideProbeFrames frames(glide, library);
  frames.UseVertexLayout();
  for (uint32_t frame = 0; frame < kFrames; frame++) {
    frames.Draw(frame);
    if (exitingWindow && frame + 1 == kFrames)
      PostMessageW(exitingWindow, kExitMessage, 0, 0);
    glide.Entry<SwapFn>("grBufferSwap")(1);
    PumpMessages();
  }
}

int RunWindowed(const GlideProbeLibrary& glide, const std::string& library, const std::string& ending) {
  const bool exits = ending.starts_with("exit-in-");
  const HWND window = exits ? ExitingWindow() : vexa::test::GlideProbeWindow(L"glide exit probe");
  if (!window)
    return 2;
  glide.Entry<GlideVoidFn>("grGlideInit")();
  if (ending == "exit-in-first-open") {
    if (!WriteStamp())
      return 2;
    g_exitOnAnyMessage = true;
    glide.Open(window);
    return 6;  // the open sent the window no message
  }
  if (!glide.Open(window))
    return 2;
  if (ending == "return" || ending == "free" || ending == "window-first")
    DrawPlainFrames(glide);
  else
    DrawNewStates(glide, library, ending == "exit-in-wndproc" ? window : nullptr);
  if (ending == "exit-in-export") {
    if (!WriteStamp())
      return 2;
    g_exitOnAnyMessage = true;
    glide.Open(window);
    return 6;  // the open sent the window no message
  }
  if (ending == "exit-in-draw" || ending == "exit-in-lfb-read" || ending == "exit-in-download") {
    CallFaulting(glide, library, ending);
    return 6;  // the call did not fault, or there was no handler
  }
  if (ending == "exit-in-shutdown") {
    if (!WriteStamp())
      return 2;
    g_exitOnAnyMessage = true;
    glide.Entry<GlideVoidFn>("grGlideShutdown")();
    return 6;  // the shutdown sent the window no message
  }
  if (exits)
    return 2;  // the window procedure ended the process
  if (ending == "no-shutdown")
    return 0;
  if (ending == "window-first")
    DestroyWindow(window);
  Close(glide, library);
  glide.Entry<GlideVoidFn>("grGlideShutdown")();
  if (ending == "window-first") {
    const HWND second = vexa::test::GlideProbeWindow(L"glide exit probe, second window");
    if (!second)
      return 2;
    if (!glide.ReopenClearsAndReadsBack(second))
      return 4;
    DestroyWindow(second);
  }
  return 0;
}

// Starts Glide and opens the output on a new window of that title.
bool InitAndOpen(const GlideProbeLibrary& glide, const wchar_t* title) {
  const HWND window = vexa::test::GlideProbeWindow(title);
  if (!window)
    return false;
  glide.Entry<GlideVoidFn>("grGlideInit")();
  return glide.Open(window);
}

// The other library a game probing for the API tries first.
const char* OtherLibrary(const std::string& library) {
  return library == "glide3x.dll" ? "glide2x.dll" : "glide3x.dll";
}

// Loads, initialises, shuts down and frees the other library; its device
// stays behind under glide.deviceReset, and its hook with it.
bool ProbeOtherLibrary(const std::string& library) {
  const char* other = OtherLibrary(library);
  const HMODULE module = LoadLibraryA(other);
  if (!module)
    return false;
  const GlideProbeLibrary probe(module, other);
  probe.Entry<GlideVoidFn>("grGlideInit")();
  probe.Entry<GlideVoidFn>("grGlideShutdown")();
  FreeLibrary(module);
  return true;
}

// The render thread's frames, counted for the main thread.
std::atomic<uint32_t> g_renderedFrames = 0;

// Frames of new states, each shown, from the render thread: without end,
// or kFrames of them and then the ending's last act.
void Render(const GlideProbeLibrary& glide, const std::string& library, const std::string& ending) {
  GlideProbeFrames frames(glide, library);
  frames.UseVertexLayout();
  for (uint32_t frame = 0;; frame++) {
    if (frame == kFrames && ending == "render-ends")
      std::exit(WriteStamp() ? 0 : 2);
    if (frame == kFrames && ending == "render-shutdown") {
      Close(glide, library);
      glide.Entry<GlideVoidFn>("grGlideShutdown")();
      return;
    }
    frames.Draw(frame);
    glide.Entry<SwapFn>("grBufferSwap")(1);
    g_renderedFrames.fetch_add(1);
  }
}

// Pumps the window's messages until `done` or 60 s have passed.
template <typename Done>
bool PumpUntil(Done&& done) {
  const ULONGLONG deadline = GetTickCount64() + 60000;
  while (!done()) {
    if (GetTickCount64() > deadline)
      return false;
    PumpMessages();
    Sleep(1);
  }
  return true;
}

std::atomic<bool> g_secondEndReady = false;
std::atomic<bool> g_endTogether = false;

// Two threads end the process at once: a second one calls exit() as soon
// as the main thread lets it, spinning for it, and the main thread calls
// exit() or returns from main just after.
int EndOnTwoThreads(bool mainReturns) {
  std::thread([] {
    g_secondEndReady = true;
    while (!g_endTogether.load()) {
    }
    std::exit(0);
  }).detach();
  while (!g_secondEndReady.load())
    SwitchToThread();
  g_endTogether = true;
  if (mainReturns)
    return 0;
  std::exit(0);
}

int RunWithRenderThread(const GlideProbeLibrary& glide, const std::string& library, const std::string& ending) {
  if (ending == "render-two-libraries" && !ProbeOtherLibrary(library))
    return 2;
  if (!InitAndOpen(glide, L"glide exit probe, render thread"))
    return 2;
  // Copies: the render thread draws on while main's locals go.
  std::thread render([glide, library, ending] { Render(glide, library, ending); });
  render.detach();
  if (ending == "render-ends") {
    PumpUntil([] { return false; });
    return 2;  // the render thread ends the process
  }
  // The last frames are drawn while the process ends; before the shutdown,
  // the render thread is about to shut down.
  if (!PumpUntil([] { return g_renderedFrames.load() >= (kFrames - 1); }))
    return 2;
  if (!WriteStamp())
    return 2;
  if (ending == "render-return")
    return 0;
  if (ending == "render-two-exits" || ending == "render-exit-return")
    return EndOnTwoThreads(ending == "render-exit-return");
  if (ending == "render-exitprocess")
    ExitProcess(0);
  if (ending == "render-unhooked")
    ExitProcessUnhooked();
  if (ending == "render-hook-removed") {
    if (!vexa::test::RestoreExitProcessImport())
      return 6;  // the library took no hook there
    ExitProcess(0);
  }
  if (ending == "render-delay-load") {
    using EndFn = void(UINT);
    const HMODULE helper = LoadLibraryA("glide_exit_delay_load.dll");
    const auto end = helper ? reinterpret_cast<EndFn*>(reinterpret_cast<void (*)()>(
                                  GetProcAddress(helper, "GlideExitThroughDelayLoad")))
                            : nullptr;
    if (!end)
      return 2;
    end(0);
  }
  std::exit(0);
}

// The record grLfbLock fills.
struct LfbInfo {
  int32_t size;
  void* lfbPtr;
  uint32_t strideInBytes;
  int32_t writeMode;
  int32_t origin;
};

// The back buffer's pixels for writing in 565 from the upper left, and the
// bytes the game may write there; null when the lock failed.
uint8_t* LockBackBuffer(const GlideProbeLibrary& glide, const std::string& library, size_t* bytes) {
  constexpr uint32_t kWriteOnly = 1;
  constexpr uint32_t kBackBuffer = 1;
  constexpr size_t kRows = 480;
  if (library == "glide.dll") {
    using GetWritePtrFn = void* __stdcall(uint32_t);
    glide.Entry<GlideVoidFn>("grLfbBegin")();
    // Rows of 1,024 pixels in 1.x.
    *bytes = size_t(1024) * 2 * kRows;
    return static_cast<uint8_t*>(glide.Entry<GetWritePtrFn>("grLfbGetWritePtr")(kBackBuffer));
  }
  using LockFn = int32_t __stdcall(uint32_t, uint32_t, uint32_t, uint32_t, int32_t, LfbInfo*);
  LfbInfo info = {};
  info.size = sizeof(info);
  if (!glide.Entry<LockFn>("grLfbLock")(kWriteOnly, kBackBuffer, 0, 0, 0, &info))
    return nullptr;
  *bytes = size_t(info.strideInBytes) * kRows;
  return static_cast<uint8_t*>(info.lfbPtr);
}

std::atomic<uint64_t> g_lfbWrites = 0;

int RunWithLfbWriter(const GlideProbeLibrary& glide, const std::string& library) {
  if (!InitAndOpen(glide, L"glide exit probe, LFB writer"))
    return 2;
  DrawPlainFrames(glide);
  size_t bytes = 0;
  uint8_t* pixels = LockBackBuffer(glide, library, &bytes);
  if (!pixels)
    return 6;
  std::thread([pixels, bytes] {
    for (uint32_t value = 0;; value++) {
      std::memset(pixels, int(value & 0xFF), bytes);
      g_lfbWrites.fetch_add(1);
    }
  }).detach();
  if (!PumpUntil([] { return g_lfbWrites.load() >= 2; }) || !WriteStamp())
    return 2;
  std::exit(0);
}

int RunWithoutWindow(const GlideProbeLibrary& glide, const std::string& library) {
  glide.Entry<GlideVoidFn>("grGlideInit")();
  if (glide.Open(nullptr))
    return 5;
  DrawNewStates(glide, library, nullptr);
  return 0;
}

// Moves the calling thread, before it has a window, onto a desktop of its
// own that Wine shows as a virtual desktop (the flag is Wine's): there a
// mode switch takes effect, and giving the mode back sends the program's
// windows WM_DISPLAYCHANGE, as on Windows, where the thread stays where it
// is.
void UseVirtualDesktop() {
  if (const HDESK desktop = vexa::test::createVirtualDesktop(L"glide exit probe"))
    SetThreadDesktop(desktop);
}

int RunFuzzFirst(const GlideProbeLibrary& glide, const std::string& library, const std::string& seed) {
  std::string program = "glide_call_fuzz";
  std::string libraryArgument = library;
  std::string seedArgument = seed;
  std::string calls = "2000";
  char* arguments[] = {program.data(), libraryArgument.data(), seedArgument.data(), calls.data(), nullptr};
  if (const int code = GlideCallFuzzMain(4, arguments))
    return code;
  return RunWindowed(glide, library, "states");
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4 && argc != 5)
    return 2;
  const std::string library = argv[1];
  const std::string ending = argv[2];
  g_stampPath = argv[3];
  const std::string seed = argc == 5 ? argv[4] : "1";
  if (ending == "exit-in-shutdown")
    UseVirtualDesktop();
  if (GetEnvironmentVariableA("GLIDE_EXIT_PROBE_HOOKS", nullptr, 0) && !vexa::test::InstallForeignExitHooks())
    return 2;
  const HMODULE module = LoadLibraryA(library.c_str());
  if (!module)
    return 2;
  const GlideProbeLibrary glide(module, library);
  int code = 2;
  if (ending == "return" || ending == "free" || ending == "window-first" || ending == "states" ||
      ending == "no-shutdown" || ending == "unhooked" || ending.starts_with("exit-in-"))
    code = RunWindowed(glide, library, ending);
  else if (ending == "lfb-writer")
    return RunWithLfbWriter(glide, library);
  else if (ending == "no-window")
    code = RunWithoutWindow(glide, library);
  else if (ending == "fuzz")
    code = RunFuzzFirst(glide, library, seed);
  else if (ending.starts_with("render-"))
    return RunWithRenderThread(glide, library, ending);
  if (code != 0)
    return code;
  if (ending == "free") {
    FreeLibrary(module);
    if (!GetModuleHandleA(library.c_str()))
      return 3;
  }
  if (!WriteStamp())
    return 2;
  if (ending == "unhooked")
    ExitProcessUnhooked();
  return 0;
}
