#include <algorithm>
#include <atomic>
#include <cstring>
#include <iterator>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "glide/glide_state_encoding.h"
#include "glide/glide_state_machine.h"

// grGlideGetState and grGlideSetState, and the saved vertex layouts of the
// Glide 3.x layer. A saved state lives in the game's buffer, as on the
// board: the library keeps nothing per save, so a game that saves every
// frame for hours costs no memory, and a buffer the game copied, or kept
// across a million newer saves, restores as it was. A state whose encoding
// outgrows the buffer is kept here once per content, and the buffer refers
// to it.
namespace vexa {

namespace {

// The first word of a buffer this library filled: the state itself, or a
// reference to one it keeps. Any other word is a buffer it never filled.
constexpr uint32_t kStateInBuffer = 0x31534B54;  // "TKS1"
constexpr uint32_t kStateKept = 0x52534B54;      // "TKSR"
// Magic, checksum of what follows it, length of the body.
constexpr uint32_t kHeaderSize = 10;

// A reference holds the keeping store's id, so a buffer saved by an earlier
// device is refused by the next one, whose entries are others.
std::atomic<uint32_t> g_lastStoreId{0};

template <typename T>
void AppendBits(std::string& key, const T& value) {
  static_assert(std::is_trivially_copyable_v<T>);
  key.append(reinterpret_cast<const char*>(&value), sizeof(value));
}

// Map entries in key order: maps of equal content give one key whatever
// order they were filled in.
template <typename Map>
void AppendSortedMap(std::string& key, const Map& map) {
  std::vector<std::pair<typename Map::key_type, typename Map::mapped_type>> entries(map.begin(), map.end());
  std::sort(entries.begin(), entries.end());
  AppendBits(key, uint32_t(entries.size()));
  for (const auto& [code, value] : entries) {
    AppendBits(key, code);
    AppendBits(key, value);
  }
}

std::string LayoutKey(const GlideVertexLayout& layout) {
  std::string key;
  AppendSortedMap(key, layout.enabled);
  AppendSortedMap(key, layout.offsets);
  AppendBits(key, layout.stride);
  AppendBits(key, layout.attributeCount);
  AppendBits(key, layout.attributes);
  return key;
}

uint32_t ReadHandle(const void* buffer) {
  uint32_t handle = 0;
  std::memcpy(&handle, buffer, sizeof(handle));
  return handle;
}

void WriteHandle(void* buffer, uint32_t handle) { std::memcpy(buffer, &handle, sizeof(handle)); }

// FNV-1a: a buffer that only starts like one of ours is refused.
uint32_t Checksum(std::string_view bytes) {
  uint32_t hash = 2166136261u;
  for (const char byte : bytes)
    hash = (hash ^ uint8_t(byte)) * 16777619u;
  return hash;
}

void WriteSaved(void* buffer, uint32_t magic, std::string_view body) {
  auto* out = static_cast<uint8_t*>(buffer);
  const uint16_t length = uint16_t(body.size());
  std::string checked(reinterpret_cast<const char*>(&length), sizeof(length));
  checked.append(body);
  const uint32_t checksum = Checksum(checked);
  std::memcpy(out, &magic, sizeof(magic));
  std::memcpy(out + 4, &checksum, sizeof(checksum));
  std::memcpy(out + 8, checked.data(), checked.size());
}

// The body of a buffer this library filled, read no further than `size`
// bytes; false for any other buffer.
bool ReadSaved(const void* buffer, uint32_t size, uint32_t& magic, std::string_view& body) {
  const auto* in = static_cast<const uint8_t*>(buffer);
  std::memcpy(&magic, in, sizeof(magic));
  if ((magic != kStateInBuffer && magic != kStateKept) || size < kHeaderSize)
    return false;
  uint32_t checksum = 0;
  uint16_t length = 0;
  std::memcpy(&checksum, in + 4, sizeof(checksum));
  std::memcpy(&length, in + 8, sizeof(length));
  if (length > size - kHeaderSize)
    return false;
  const std::string_view checked(reinterpret_cast<const char*>(in + 8), sizeof(length) + length);
  if (Checksum(checked) != checksum)
    return false;
  body = checked.substr(sizeof(length));
  return true;
}

}  // namespace

GlideStateMachine::StateStore::StateStore() : id(g_lastStoreId.fetch_add(1) + 1) {}

template <typename T>
uint32_t GlideStateMachine::SavedStore<T>::Save(const T& value, const std::string& contentKey) {
  std::unique_ptr<const T>& body = byContent[contentKey];
  if (!body)
    body = std::make_unique<const T>(value);
  const uint32_t handle = lastHandle.fetch_add(1) + 1;
  if (runs.empty() || runs.back().body != body.get())
    runs.push_back({handle, body.get()});
  return handle;
}

template <typename T>
const T* GlideStateMachine::SavedStore<T>::Find(uint32_t handle) const {
  if (handle == 0 || handle > lastHandle.load())
    return nullptr;
  auto after = std::upper_bound(runs.begin(), runs.end(), handle,
                                [](uint32_t h, const Run& run) { return h < run.first; });
  return after == runs.begin() ? nullptr : std::prev(after)->body;
}

void GlideStateMachine::GetState(void* buffer, uint32_t size) {
  if (!buffer || size < kHeaderSize + 2 * sizeof(uint32_t))
    return;
  const std::string encoded = EncodeGlideSnapshot({m_state, m_tmus});
  if (encoded.size() <= size - kHeaderSize) {
    WriteSaved(buffer, kStateInBuffer, encoded);
    return;
  }
  // Kept for the device's life: the game may hold a copy of this buffer
  // anywhere. Only states no reset board is near (enumerations far outside
  // the API's, a 3.x layout of many unknown parameters) come here, each
  // content once however often it is saved.
  const auto [entry, added] = m_keptStates.byEncoding.try_emplace(encoded, uint32_t(m_keptStates.entries.size()));
  if (added)
    m_keptStates.entries.push_back(&entry->first);
  std::string reference;
  AppendBits(reference, m_keptStates.id);
  AppendBits(reference, entry->second);
  WriteSaved(buffer, kStateKept, reference);
}

void GlideStateMachine::SetState(const void* buffer, uint32_t size) {
  uint32_t magic = 0;
  std::string_view body;
  if (!buffer || size < kHeaderSize || !ReadSaved(buffer, size, magic, body))
    return;
  if (magic == kStateKept) {
    uint32_t storeId = 0, index = 0;
    if (body.size() != sizeof(storeId) + sizeof(index))
      return;
    std::memcpy(&storeId, body.data(), sizeof(storeId));
    std::memcpy(&index, body.data() + sizeof(storeId), sizeof(index));
    if (storeId != m_keptStates.id || index >= m_keptStates.entries.size())
      return;
    body = *m_keptStates.entries[index];
  }
  GlideStateSnapshot saved;
  if (!DecodeGlideSnapshot(body, saved))
    return;
  m_state = std::move(saved.state);
  m_tmus = saved.tmus;
  m_dirty |= GlideDirtyFlag::All;
}

void GlideStateMachine::SaveVertexLayout(void* buffer) {
  if (!buffer)
    return;
  const GlideVertexLayout& layout = m_state.vertexLayout;
  WriteHandle(buffer, m_savedLayouts.Save(layout, LayoutKey(layout)));
  m_dirty |= GlideDirtyFlag::VertexLayout | GlideDirtyFlag::SharedPushData;
}

bool GlideStateMachine::RestoreVertexLayout(const void* buffer) {
  if (!buffer)
    return false;
  const GlideVertexLayout* saved = m_savedLayouts.Find(ReadHandle(buffer));
  if (!saved)
    return false;
  Update(m_state.vertexLayout, *saved, GlideDirtyFlag::VertexLayout | GlideDirtyFlag::SharedPushData);
  return true;
}

}  // namespace vexa
