#pragma once

// glide2x.dll loaded the way a game loads it, with its entry points looked
// up by their plain x86-64 names.

#include <windows.h>

#include <cstdint>

namespace vexa::test {

class Glide2xLibrary {
public:
  Glide2xLibrary() : m_module(LoadLibraryW(L"glide2x.dll")) {}
  ~Glide2xLibrary() {
    if (m_module)
      FreeLibrary(m_module);
  }

  Glide2xLibrary(const Glide2xLibrary&) = delete;
  Glide2xLibrary& operator=(const Glide2xLibrary&) = delete;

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
