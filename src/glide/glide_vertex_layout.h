#pragma once

#include <array>
#include <cstdint>
#include <unordered_map>

namespace vexa {

// Where each Glide vertex parameter lies in the game's vertices, with the
// packed attribute words and the stride derived from that. A parameter
// counts as present only when its enabled value is exactly 1, and is read
// only when its code is known and its offset fits an attribute word; the
// stride ends with the farthest parameter read (below 2048 bytes, the
// least stride every Vulkan device binds).
//
// Every shader input is declared, so that a new layout can link a pipeline
// from libraries: the present parameters first, read from the game's
// vertices in binding 0, then the others from binding 1, which never has a
// buffer and so reads zeros, as an input left out of the shader would.
struct GlideVertexLayout {
  static constexpr uint32_t kMaxAttributes = 14;
  static constexpr uint32_t kVertexBinding = 0;
  static constexpr uint32_t kZeroBinding = 1;
  // Binding words of the two bindings: per-vertex, strides set at bind time.
  static constexpr std::array<uint32_t, 2> kBindings = {kVertexBinding, kZeroBinding};

  // Both maps only grow: a code once set keeps its entry.
  std::unordered_map<uint32_t, uint32_t> enabled;
  std::unordered_map<uint32_t, int32_t> offsets;
  uint32_t stride = 0;
  uint32_t attributeCount = 0;
  std::array<uint32_t, kMaxAttributes> attributes = {};

  // 1 when the layout changed (and was rebuilt), 0 when both maps already
  // held these values.
  uint32_t SetParam(uint32_t code, uint32_t enable, int32_t offset);
  void Rebuild();
  bool IsEnabled(uint32_t code) const;
  // The API's parameter code read at each attribute location.
  static uint32_t CodeAt(uint32_t location);

  bool operator==(const GlideVertexLayout& other) const = default;
};

}  // namespace vexa
