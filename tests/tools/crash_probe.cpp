// Calls through a null function pointer, as a game does that calls an
// extension it never got: the program must end at once with its fault
// line, not wait for a debugger.

#include <cstdio>

namespace {

using Entry = void (*)();

// Volatile, so the compiler cannot see the call is through null.
volatile Entry missingExtension = nullptr;

}  // namespace

int main() {
  std::printf("crash_probe: calling a missing extension\n");
  std::fflush(stdout);
  missingExtension();
  return 0;
}
