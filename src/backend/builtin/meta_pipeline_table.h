#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <type_traits>
#include <unordered_map>

#include "util/error.h"
#include "util/format.h"

namespace vexa {

// FNV-1a over whole 32-bit words, one word at a time.
uint32_t hashMetaKeyWords(const uint32_t* words, size_t count);

// Keys of the built-in caches are records of whole 32-bit words without
// padding, so hashing and comparing their bytes sees every field and
// nothing else.
template <typename Key>
struct VexaMetaKeyHash {
  static_assert(std::has_unique_object_representations_v<Key> && sizeof(Key) % sizeof(uint32_t) == 0);

  size_t operator()(const Key& key) const {
    uint32_t words[sizeof(Key) / sizeof(uint32_t)];
    std::memcpy(words, &key, sizeof(Key));
    return hashMetaKeyWords(words, sizeof(Key) / sizeof(uint32_t));
  }
};

template <typename Key>
struct VexaMetaKeyEqual {
  bool operator()(const Key& a, const Key& b) const { return std::memcmp(&a, &b, sizeof(Key)) == 0; }
};

// The pipelines of one kind in a built-in cache, created on first use and
// kept for the device's lifetime. Not locked: the owning object holds its
// one lock across get, so a key is generated and created once. A key whose
// creation failed keeps the empty value: the failure is logged once and
// later requests answer the empty value at once, so a caller skips its
// operation instead of ending the command stream. The error log is passed
// in (Logger::err in the libraries) so the table builds everywhere.
template <typename Key, typename Value>
class VexaMetaPipelineTable {
public:
  using LogError = void (*)(const std::string& message);

  VexaMetaPipelineTable(const char* owner, LogError logError) : m_owner(owner), m_logError(logError) {}

  VexaMetaPipelineTable(const VexaMetaPipelineTable&) = delete;
  VexaMetaPipelineTable& operator=(const VexaMetaPipelineTable&) = delete;

  // create(key) returns the value or throws VexaError; name(key) names what
  // failed in the log line.
  template <typename Create, typename Name>
  Value get(const Key& key, Create&& create, Name&& name) {
    auto [entry, inserted] = m_entries.try_emplace(key);
    if (inserted) {
      try {
        entry->second = create(key);
      } catch (const VexaError& e) {
        m_logError(str::format(m_owner, ": Failed to create ", name(key), ": ", e.message()));
      }
    }
    return entry->second;
  }

  template <typename Fn>
  void forEach(Fn&& fn) const {
    for (const auto& entry : m_entries)
      fn(entry.second);
  }

private:
  const char* m_owner;
  LogError m_logError;
  std::unordered_map<Key, Value, VexaMetaKeyHash<Key>, VexaMetaKeyEqual<Key>> m_entries;
};

}  // namespace vexa
