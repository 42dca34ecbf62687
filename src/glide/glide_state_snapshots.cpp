#include <algorithm>
#include <cstring>
#include <iterator>
#include <type_traits>
#include <utility>
#include <vector>

#include "glide/glide_state_machine.h"

// grGlideGetState and grGlideSetState, and the saved vertex layouts of the
// Glide 3.x layer: the game's buffer receives a handle, the copy stays here.
namespace vexa {

namespace {

// Content keys compare bits, so a saved -0.0 or NaN comes back exactly as it
// was and never merges with a state that only compares equal.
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

// Every field of GlideState; a field left out here would let two different
// states share one saved body.
std::string StateKey(const GlideState& s) {
  std::string key = LayoutKey(s.vertexLayout);
  AppendBits(key, s.constantColor);
  AppendBits(key, s.cullMode);
  AppendBits(key, s.ditherMode);
  AppendBits(key, s.texSource);
  AppendBits(key, s.viewport);
  AppendBits(key, s.clipWindow);
  AppendBits(key, s.alphaTestFunction);
  AppendBits(key, s.alphaTestReference);
  AppendBits(key, s.gamma);
  AppendBits(key, s.alphaCombine);
  AppendBits(key, s.blendFunction);
  AppendBits(key, s.rgbMask);
  AppendBits(key, s.alphaMask);
  AppendBits(key, s.colorCombine);
  AppendBits(key, s.chromakeyMode);
  AppendBits(key, s.chromaRange);
  AppendBits(key, s.colorFormat);
  AppendBits(key, s.coordinateSpace);
  AppendBits(key, s.depthBias);
  AppendBits(key, s.depthFunction);
  AppendBits(key, s.depthMask);
  AppendBits(key, s.depthRange);
  AppendBits(key, s.fogMode);
  AppendBits(key, s.fogColor);
  AppendBits(key, s.fogTable);
  AppendBits(key, s.alphaControlsITRGBLighting);
  AppendBits(key, s.depthBufferMode);
  AppendBits(key, s.origin);
  AppendBits(key, s.renderBuffer);
  AppendBits(key, s.stippleMode);
  AppendBits(key, s.stipplePattern);
  AppendBits(key, s.stwHint);
  AppendBits(key, s.delta0Color);
  AppendBits(key, s.delta0Mode);
  return key;
}

// Field by field: the record has padding after detailScale.
void AppendTMUState(std::string& key, const GlideTMUState& t) {
  AppendBits(key, t.alphaFunction);
  AppendBits(key, t.alphaFactor);
  AppendBits(key, t.alphaInvert);
  AppendBits(key, t.rgbFunction);
  AppendBits(key, t.rgbFactor);
  AppendBits(key, t.rgbInvert);
  AppendBits(key, t.detailLodBias);
  AppendBits(key, t.detailScale);
  AppendBits(key, t.detailMax);
  AppendBits(key, t.minFilter);
  AppendBits(key, t.magFilter);
  AppendBits(key, t.mipMapMode);
  AppendBits(key, t.lodBlend);
  AppendBits(key, t.clampS);
  AppendBits(key, t.clampT);
  AppendBits(key, t.lodBias);
}

std::string SnapshotKey(const GlideStateSnapshot& snapshot) {
  std::string key = StateKey(snapshot.state);
  for (const GlideTMUState& tmu : snapshot.tmus)
    AppendTMUState(key, tmu);
  return key;
}

uint32_t ReadHandle(const void* buffer) {
  uint32_t handle = 0;
  std::memcpy(&handle, buffer, sizeof(handle));
  return handle;
}

void WriteHandle(void* buffer, uint32_t handle) { std::memcpy(buffer, &handle, sizeof(handle)); }

}  // namespace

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

void GlideStateMachine::GetState(void* buffer) {
  if (!buffer)
    return;
  const GlideStateSnapshot snapshot = {m_state, m_tmus};
  WriteHandle(buffer, m_savedStates.Save(snapshot, SnapshotKey(snapshot)));
}

void GlideStateMachine::SetState(const void* buffer) {
  if (!buffer)
    return;
  const GlideStateSnapshot* saved = m_savedStates.Find(ReadHandle(buffer));
  if (!saved)
    return;
  // The layout comes back with its attribute list and stride as saved.
  m_state = saved->state;
  m_tmus = saved->tmus;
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
