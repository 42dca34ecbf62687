#pragma once

namespace vexa::test {

// Hooks ExitProcess the way a crash reporter or an overlay does, before any
// Glide library loads: in the program's import entry and in the C
// runtime's, each hook going on to what its entry held. A hook reached
// prints "the <program's|C runtime's> hook ran after N releases", N being
// the library logs in TESK_LOG_PATH that say their device was released by
// then. Answers whether both entries were found.
bool InstallForeignExitHooks();

// Takes every hook out of the program's own import entry of ExitProcess,
// as a module that unhooks by writing back what kernel32 exports: the
// library's hook among them. Answers whether the entry held a hook.
bool RestoreExitProcessImport();

}  // namespace vexa::test
