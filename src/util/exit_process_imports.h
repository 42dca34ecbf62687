#pragma once

#include <array>
#include <cstdint>
#include <vector>

namespace vexa {

// Every address an import of ExitProcess may have been bound to: the
// export itself, or what it forwards to. Zero where a module is missing.
using ExitProcessAddresses = std::array<uintptr_t, 3>;
ExitProcessAddresses exitProcessAddresses() noexcept;

// An import entry through which a module reaches ExitProcess, and what it
// held when it was found: ExitProcess itself or another module's hook.
struct ExitProcessImport {
  uintptr_t* slot;
  uintptr_t held;
};

// The entries of the loaded module's imports that lead to ExitProcess: one
// that holds an address of it, and one that holds something else but
// imports ExitProcess by name from a library whose ExitProcess is one of
// those addresses (kernel32, or an API set forwarding to it), as another
// module's hook leaves it. A function of that name from any other library
// is that library's own and is left alone.
std::vector<ExitProcessImport> exitProcessImports(const void* module, const ExitProcessAddresses& addresses);

}  // namespace vexa
