#pragma once

#include <chrono>

namespace vexa {

struct ExitProcessImport;

// Calls `callback(context)` once, on the thread that ends the process,
// before the process's other threads are cut off. Windows and Wine end
// those threads first and only then tell the libraries; a library whose
// threads may be inside a driver by then needs the word earlier.
//
// It takes the ExitProcess entries that the program and the C runtimes
// loaded by then import, which is where exit(), a return from main and a
// direct ExitProcess go. An entry another module took first (a second
// Glide library, a crash reporter's hook) is taken too: each entry keeps
// what it held, and an end through it calls that after the callback, so
// every hook the end met before still runs, once, the last to ask first.
// An entry of a function named ExitProcess from a library other than
// kernel32 (or its API sets) is that library's own and is left alone. A
// program that reaches ExitProcess in some other way ends as before. One
// callback per module: a later call is ignored. Answers whether an entry
// was taken. Pins the calling module, whose code the entries then point
// to, so a FreeLibrary leaves no entry pointing to unmapped code.
//
// Not called when the process ends from one of the library's own threads
// (vexa::thread): the callback may wait for them. Another thread that ends
// the process while the callback runs waits for it, and then for the first
// thread's end to end the process, `longest` at most in all, before it
// goes on to ExitProcess.
bool callBeforeProcessExit(void (*callback)(void*), void* context, std::chrono::milliseconds longest) noexcept;

// Points one found entry to a hook of its own, going on to what the entry
// holds when it is taken, which may no longer be what it held when found.
// callBeforeProcessExit's step for each entry; apart for tests.
bool takeExitProcessEntry(const ExitProcessImport& entry) noexcept;

// Drops the callback, for an end on the calling thread that cannot wait
// for anything, not even for the callback another thread runs.
void forgoProcessExitCallback() noexcept;

}  // namespace vexa
