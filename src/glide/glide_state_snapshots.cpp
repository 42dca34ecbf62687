#include <atomic>
#include <cstring>
#include <string_view>
#include <utility>

#include "glide/glide_state_encoding.h"
#include "glide/glide_state_machine.h"

// grGlideGetState and grGlideSetState, and the saved vertex layouts of the
// Glide 3.x layer. A saved record lives in the game's buffer, as on the
// board: the library keeps nothing per save, so a game that saves every
// frame for hours costs no memory, and a buffer the game copied, or kept
// across a million newer saves, restores as it was. A record whose
// encoding outgrows the buffer is kept here once per content, and the
// buffer refers to it.
namespace vexa {

namespace {

// The first word of a buffer this library filled: "TK", the kind, and '1'
// for the record itself or 'R' for a reference to one kept here. Any other
// word is a buffer it never filled.
constexpr uint32_t Magic(char kind, char form) {
  return uint32_t('T') | uint32_t('K') << 8 | uint32_t(uint8_t(kind)) << 16 | uint32_t(uint8_t(form)) << 24;
}
// Magic, checksum of what follows it, length of the body.
constexpr uint32_t kHeaderSize = 10;
// A reference: the keeping store's id and the index in it.
constexpr uint32_t kReferenceSize = 2 * sizeof(uint32_t);

// A reference holds the keeping store's id, so a buffer saved by an earlier
// device is refused by the next one, whose entries are others.
std::atomic<uint32_t> g_lastStoreId{0};

// FNV-1a: a buffer that only starts like one of ours is refused.
uint32_t Checksum(std::string_view bytes) {
  uint32_t hash = 2166136261u;
  for (const char byte : bytes)
    hash = (hash ^ uint8_t(byte)) * 16777619u;
  return hash;
}

void WriteFramed(void* buffer, uint32_t magic, std::string_view body) {
  auto* out = static_cast<uint8_t*>(buffer);
  const uint16_t length = uint16_t(body.size());
  std::string checked(reinterpret_cast<const char*>(&length), sizeof(length));
  checked.append(body);
  const uint32_t checksum = Checksum(checked);
  std::memcpy(out, &magic, sizeof(magic));
  std::memcpy(out + 4, &checksum, sizeof(checksum));
  std::memcpy(out + 8, checked.data(), checked.size());
}

// The magic and body of a buffer this library filled, read no further than
// `size` bytes; false for any other buffer.
bool ReadFramed(const void* buffer, uint32_t size, uint32_t& magic, std::string_view& body) {
  if (size < kHeaderSize)
    return false;
  const auto* in = static_cast<const uint8_t*>(buffer);
  uint32_t checksum = 0;
  uint16_t length = 0;
  std::memcpy(&magic, in, sizeof(magic));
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

GlideStateMachine::SavedRecords::SavedRecords(char kind)
    : inBuffer(Magic(kind, '1')), kept(Magic(kind, 'R')), id(g_lastStoreId.fetch_add(1) + 1) {}

void GlideStateMachine::SavedRecords::Write(void* buffer, uint32_t size, const std::string& encoded) {
  if (size < kHeaderSize + kReferenceSize)
    return;
  if (encoded.size() <= size - kHeaderSize) {
    WriteFramed(buffer, inBuffer, encoded);
    return;
  }
  // Only records no game's usual one is near (enumerations far outside the
  // API's, layouts of unknown parameters or of offsets no vertex has) come
  // here, each content once however often it is saved.
  const auto [entry, added] = byEncoding.try_emplace(encoded, uint32_t(entries.size()));
  if (added)
    entries.push_back(&entry->first);
  char reference[kReferenceSize];
  std::memcpy(reference, &id, sizeof(id));
  std::memcpy(reference + sizeof(id), &entry->second, sizeof(entry->second));
  WriteFramed(buffer, kept, std::string_view(reference, sizeof(reference)));
}

bool GlideStateMachine::SavedRecords::Read(const void* buffer, uint32_t size, std::string_view& encoded) const {
  uint32_t magic = 0;
  std::string_view body;
  if (!ReadFramed(buffer, size, magic, body))
    return false;
  if (magic == inBuffer) {
    encoded = body;
    return true;
  }
  uint32_t storeId = 0, index = 0;
  if (magic != kept || body.size() != kReferenceSize)
    return false;
  std::memcpy(&storeId, body.data(), sizeof(storeId));
  std::memcpy(&index, body.data() + sizeof(storeId), sizeof(index));
  if (storeId != id || index >= entries.size())
    return false;
  encoded = *entries[index];
  return true;
}

void GlideStateMachine::GetState(void* buffer, uint32_t size) {
  if (buffer)
    m_savedStates.Write(buffer, size, EncodeGlideSnapshot({m_state, m_tmus}));
}

void GlideStateMachine::SetState(const void* buffer, uint32_t size) {
  std::string_view encoded;
  GlideStateSnapshot saved;
  if (!buffer || !m_savedStates.Read(buffer, size, encoded) || !DecodeGlideSnapshot(encoded, saved))
    return;
  m_state = std::move(saved.state);
  m_tmus = saved.tmus;
  m_dirty |= GlideDirtyFlag::All;
}

void GlideStateMachine::SaveVertexLayout(void* buffer) {
  if (!buffer)
    return;
  m_savedLayouts.Write(buffer, kVertexLayoutSize, EncodeGlideLayout(m_state.vertexLayout));
  m_dirty |= GlideDirtyFlag::VertexLayout | GlideDirtyFlag::SharedPushData;
}

bool GlideStateMachine::RestoreVertexLayout(const void* buffer) {
  std::string_view encoded;
  GlideVertexLayout saved;
  if (!buffer || !m_savedLayouts.Read(buffer, kVertexLayoutSize, encoded) || !DecodeGlideLayout(encoded, saved))
    return false;
  Update(m_state.vertexLayout, saved, GlideDirtyFlag::VertexLayout | GlideDirtyFlag::SharedPushData);
  return true;
}

}  // namespace vexa
