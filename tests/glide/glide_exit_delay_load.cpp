// A module of the game that reaches ExitProcess through a delay-load
// import: the delay-load helper binds the entry at the first call, in a
// table of its own that no walk of the import tables finds, so the Glide
// library does not hear of the end.
#include <windows.h>

extern "C" __declspec(dllexport) void GlideExitThroughDelayLoad(UINT code) { ExitProcess(code); }
