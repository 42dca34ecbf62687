#pragma once

// A loaded module's image as far as the import walk reads it, built in
// memory: its headers, one import descriptor per row, each with one entry.

#include <windows.h>

#include <cstdint>
#include <cstring>
#include <vector>

namespace vexa::test {

inline void WINAPI ForeignExitHook(UINT) {}

struct ImportRow {
  const char* library;
  // Null for an import by ordinal.
  const char* function;
  // Else the entry holds ForeignExitHook.
  bool holdsExitProcess;
  bool taken;
};

class ImageWithImports {
 public:
  explicit ImageWithImports(const std::vector<ImportRow>& rows, uintptr_t exitProcess) : m_bytes(0x4000) {
    auto* dos = At<IMAGE_DOS_HEADER>(0);
    dos->e_magic = IMAGE_DOS_SIGNATURE;
    dos->e_lfanew = 0x40;
    auto* headers = At<IMAGE_NT_HEADERS>(0x40);
    headers->Signature = IMAGE_NT_SIGNATURE;
    headers->OptionalHeader.NumberOfRvaAndSizes = IMAGE_NUMBEROF_DIRECTORY_ENTRIES;
    constexpr DWORD kDescriptors = 0x400;
    headers->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT] = {
        kDescriptors, DWORD((rows.size() + 1) * sizeof(IMAGE_IMPORT_DESCRIPTOR))};
    DWORD free = 0x1000;
    const auto place = [&](size_t size) {
      const DWORD at = free;
      free += DWORD((size + 15) & ~size_t(15));
      return at;
    };
    for (size_t row = 0; row < rows.size(); row++) {
      auto* descriptor = At<IMAGE_IMPORT_DESCRIPTOR>(kDescriptors + row * sizeof(IMAGE_IMPORT_DESCRIPTOR));
      descriptor->Name = place(std::strlen(rows[row].library) + 1);
      std::strcpy(At<char>(descriptor->Name), rows[row].library);
      descriptor->OriginalFirstThunk = place(2 * sizeof(uintptr_t));
      descriptor->FirstThunk = place(2 * sizeof(uintptr_t));
      uintptr_t lookup = IMAGE_ORDINAL_FLAG | 1;
      if (rows[row].function) {
        lookup = place(sizeof(WORD) + std::strlen(rows[row].function) + 1);
        std::strcpy(reinterpret_cast<char*>(At<IMAGE_IMPORT_BY_NAME>(DWORD(lookup))->Name), rows[row].function);
      }
      *At<uintptr_t>(descriptor->OriginalFirstThunk) = lookup;
      m_slots.push_back(At<uintptr_t>(descriptor->FirstThunk));
      *m_slots.back() = rows[row].holdsExitProcess ? exitProcess : reinterpret_cast<uintptr_t>(&ForeignExitHook);
    }
  }

  const void* Base() const { return m_bytes.data(); }
  uintptr_t* Slot(size_t row) const { return m_slots[row]; }

 private:
  template <typename T>
  T* At(size_t offset) {
    return reinterpret_cast<T*>(m_bytes.data() + offset);
  }

  std::vector<uint8_t> m_bytes;
  std::vector<uintptr_t*> m_slots;
};

}  // namespace vexa::test
