#pragma once

// A Glide library loaded the way a game loads it, from the program's
// folder, with its entry points looked up by their plain x86-64 names.

#include <windows.h>

#include <cstdint>

namespace vexa::test {

class GlideLibrary {
public:
  explicit GlideLibrary(const wchar_t* file = L"glide2x.dll") : m_module(LoadLibraryW(file)) {}
  ~GlideLibrary() {
    if (m_module)
      FreeLibrary(m_module);
  }

  GlideLibrary(const GlideLibrary&) = delete;
  GlideLibrary& operator=(const GlideLibrary&) = delete;

  bool loaded() const { return m_module != nullptr; }

  // The entry point as a function of type Fn; null when it is missing.
  template <typename Fn>
  Fn* get(const char* name) const {
    return reinterpret_cast<Fn*>(reinterpret_cast<void*>(GetProcAddress(m_module, name)));
  }

private:
  HMODULE m_module;
};

}  // namespace vexa::test
