// Which import entries of a module lead to ExitProcess: those holding an
// address of it, and those another module's hook holds where the import is
// ExitProcess of kernel32 or of an API set forwarding to it. ExitProcess of
// any other library, an import by ordinal and another function of kernel32
// are left alone. The module is an image built in memory with just its
// headers and import tables.
#include <gtest/gtest.h>

#include <windows.h>

#include <vector>

#include "util/exit_process_imports.h"
#include "util/image_with_imports.h"

namespace vexa {
namespace {

TEST(ExitProcessImports, TakesOnlyEntriesThatEndTheProcess) {
  const std::vector<test::ImportRow> rows = {
      {"KERNEL32.dll", "ExitProcess", true, true},
      {"KERNEL32.dll", "ExitProcess", false, true},
      {"api-ms-win-core-processthreads-l1-1-0.dll", "ExitProcess", false, true},
      // Bound to ExitProcess under another name, as a forward leaves it.
      {"ntdll.dll", "RtlExitUserProcess", true, true},
      {"msvcrt.dll", "ExitProcess", false, false},
      {"exit_decoy.dll", "ExitProcess", false, false},
      {"KERNEL32.dll", nullptr, false, false},
      {"KERNEL32.dll", "ExitThread", false, false},
  };
  const ExitProcessAddresses addresses = exitProcessAddresses();
  ASSERT_NE(0u, addresses[0]);
  const test::ImageWithImports image(rows, addresses[0]);
  std::vector<uintptr_t*> expected;
  for (size_t row = 0; row < rows.size(); row++)
    if (rows[row].taken)
      expected.push_back(image.Slot(row));
  std::vector<uintptr_t*> found;
  for (const ExitProcessImport& entry : exitProcessImports(image.Base(), addresses)) {
    EXPECT_EQ(*entry.slot, entry.held);
    found.push_back(entry.slot);
  }
  EXPECT_EQ(expected, found);
}

}  // namespace
}  // namespace vexa
