// The saved state of grGlideGetState, and the saved vertex layout of the
// 3.x layer, in forms that fit the game's buffer.
// Each scalar of the snapshot is a unit; a unit equal to the reference (the
// board just after a reset) costs nothing but its bit in a two-level
// bitmap, a differing one its bits XOR the reference's as a LEB128 number,
// one raw byte for the fog table's bytes. The vertex layout's parameters
// follow in the form a saved layout of the 3.x layer has alone; its
// attribute words and stride are rebuilt from them.
#include "glide/glide_state_encoding.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <map>
#include <type_traits>
#include <utility>
#include <vector>

namespace vexa {

namespace {

// Every scalar of the snapshot, in one fixed order. A field left out here
// would not come back from a saved state.
template <typename Snapshot, typename F>
void VisitUnits(Snapshot& snapshot, F&& unit) {
  auto& s = snapshot.state;
  const auto each = [&](auto& values) {
    for (auto& value : values)
      unit(value);
  };
  unit(s.constantColor);
  unit(s.cullMode);
  unit(s.ditherMode);
  for (auto& source : s.texSource) {
    unit(source.startAddress);
    unit(source.smallLod);
    unit(source.largeLod);
    unit(source.aspect);
    unit(source.format);
    unit(source.evenOdd);
  }
  each(s.viewport);
  each(s.clipWindow);
  unit(s.alphaTestFunction);
  unit(s.alphaTestReference);
  each(s.gamma);
  for (auto* combine : {&s.alphaCombine, &s.colorCombine}) {
    unit(combine->function);
    unit(combine->factor);
    unit(combine->local);
    unit(combine->other);
    unit(combine->invert);
  }
  each(s.blendFunction);
  unit(s.rgbMask);
  unit(s.alphaMask);
  unit(s.chromakeyMode);
  each(s.chromaRange);
  unit(s.colorFormat);
  unit(s.coordinateSpace);
  unit(s.depthBias);
  unit(s.depthFunction);
  unit(s.depthMask);
  each(s.depthRange);
  unit(s.fogMode);
  unit(s.fogColor);
  each(s.fogTable);
  unit(s.alphaControlsITRGBLighting);
  unit(s.depthBufferMode);
  unit(s.origin);
  unit(s.renderBuffer);
  unit(s.stippleMode);
  unit(s.stipplePattern);
  unit(s.stwHint);
  unit(s.delta0Color);
  unit(s.delta0Mode);
  for (auto& t : snapshot.tmus) {
    unit(t.alphaFunction);
    unit(t.alphaFactor);
    unit(t.alphaInvert);
    unit(t.rgbFunction);
    unit(t.rgbFactor);
    unit(t.rgbInvert);
    unit(t.detailLodBias);
    unit(t.detailScale);
    unit(t.detailMax);
    unit(t.minFilter);
    unit(t.magFilter);
    unit(t.mipMapMode);
    unit(t.lodBlend);
    unit(t.clampS);
    unit(t.clampT);
    unit(t.lodBias);
  }
}

constexpr size_t kMaxUnits = 512;

// The units of a snapshot as bits, and which of them are single bytes.
struct Units {
  std::array<uint32_t, kMaxUnits> bits = {};
  std::array<bool, kMaxUnits> isByte = {};
  size_t count = 0;
};

Units Flatten(const GlideStateSnapshot& snapshot) {
  Units units;
  VisitUnits(snapshot, [&](const auto& field) {
    using T = std::remove_cvref_t<decltype(field)>;
    static_assert(sizeof(T) == 1 || sizeof(T) == 4);
    uint32_t bits = 0;
    if constexpr (sizeof(T) == 1)
      bits = field;
    else
      std::memcpy(&bits, &field, sizeof(bits));
    units.isByte[units.count] = sizeof(T) == 1;
    units.bits[units.count++] = bits;
  });
  return units;
}

// The board after a reset, whose TMUs' sources point at no texture: what
// most of a game's state still is.
const Units& Reference() {
  static const Units reference = [] {
    GlideStateSnapshot snapshot;
    for (GlideTMUMetadata& source : snapshot.state.texSource)
      source.startAddress = GlideTMUMetadata::kNoTexture;
    return Flatten(snapshot);
  }();
  return reference;
}

void PutVarint(std::string& out, uint32_t value) {
  while (value >= 0x80) {
    out.push_back(char((value & 0x7F) | 0x80));
    value >>= 7;
  }
  out.push_back(char(value));
}

uint32_t ZigZag(int32_t value) { return (uint32_t(value) << 1) ^ uint32_t(value >> 31); }
int32_t UnZigZag(uint32_t value) { return int32_t(value >> 1) ^ -int32_t(value & 1); }

// Whether a map entry is one of the API's parameters set through the
// layout's setter, which fills both maps: the common case, written without
// its code.
bool IsApiParam(const GlideVertexLayout& layout, uint32_t code) {
  for (uint32_t location = 0; location < GlideVertexLayout::kMaxAttributes; location++) {
    if (GlideVertexLayout::CodeAt(location) == code)
      return layout.enabled.contains(code) && layout.offsets.contains(code);
  }
  return false;
}

// Which maps an entry written with its code is in.
constexpr uint8_t kInEnabled = 1;
constexpr uint8_t kInOffsets = 2;

// The layout's parameters: a bitmap over the API's codes, by attribute
// location, then each of those parameters' enable and offset; then every
// other entry (a code outside the API's, or one in a single map), sorted,
// with its code and the maps it is in. The API's 14, each enabled or
// disabled at an offset below 8192, take at most 45 bytes.
void PutLayout(std::string& out, const GlideVertexLayout& layout) {
  uint32_t api = 0;
  std::string values;
  for (uint32_t location = 0; location < GlideVertexLayout::kMaxAttributes; location++) {
    const uint32_t code = GlideVertexLayout::CodeAt(location);
    if (!IsApiParam(layout, code))
      continue;
    api |= 1u << location;
    PutVarint(values, layout.enabled.at(code));
    PutVarint(values, ZigZag(layout.offsets.at(code)));
  }
  std::map<uint32_t, std::pair<const uint32_t*, const int32_t*>> others;
  for (const auto& [code, enable] : layout.enabled) {
    if (!IsApiParam(layout, code))
      others[code].first = &enable;
  }
  for (const auto& [code, offset] : layout.offsets) {
    if (!IsApiParam(layout, code))
      others[code].second = &offset;
  }
  PutVarint(out, api);
  out.append(values);
  PutVarint(out, uint32_t(others.size()));
  for (const auto& [code, entry] : others) {
    const auto& [enable, offset] = entry;
    PutVarint(out, code);
    out.push_back(char((enable ? kInEnabled : 0) | (offset ? kInOffsets : 0)));
    if (enable)
      PutVarint(out, *enable);
    if (offset)
      PutVarint(out, ZigZag(*offset));
  }
}

class Reader {
public:
  explicit Reader(std::string_view bytes) : m_bytes(bytes) {}

  bool Byte(uint8_t& value) {
    if (m_at >= m_bytes.size())
      return false;
    value = uint8_t(m_bytes[m_at++]);
    return true;
  }

  // At most five bytes, and nothing above 32 bits.
  bool Varint(uint32_t& value) {
    value = 0;
    for (uint32_t shift = 0; shift < 35; shift += 7) {
      uint8_t byte = 0;
      if (!Byte(byte))
        return false;
      if (shift == 28 && byte > 0x0F)
        return false;
      value |= uint32_t(byte & 0x7F) << shift;
      if (!(byte & 0x80))
        return true;
    }
    return false;
  }

  size_t Left() const { return m_bytes.size() - m_at; }

private:
  std::string_view m_bytes;
  size_t m_at = 0;
};

// The layout, with its attribute words and stride rebuilt; false when the
// bytes are not a layout PutLayout wrote.
bool GetLayout(Reader& in, GlideVertexLayout& layout) {
  GlideVertexLayout decoded;
  uint32_t api = 0;
  if (!in.Varint(api) || api >> GlideVertexLayout::kMaxAttributes)
    return false;
  for (uint32_t location = 0; location < GlideVertexLayout::kMaxAttributes; location++) {
    if (!(api & 1u << location))
      continue;
    const uint32_t code = GlideVertexLayout::CodeAt(location);
    uint32_t enable = 0, offset = 0;
    if (!in.Varint(enable) || !in.Varint(offset))
      return false;
    decoded.enabled.emplace(code, enable);
    decoded.offsets.emplace(code, UnZigZag(offset));
  }
  uint32_t count = 0;
  // Each at least a code and its maps.
  if (!in.Varint(count) || count > in.Left() / 2)
    return false;
  for (uint32_t i = 0; i < count; i++) {
    uint32_t code = 0, value = 0;
    uint8_t maps = 0;
    if (!in.Varint(code) || !in.Byte(maps) || !maps || maps > (kInEnabled | kInOffsets))
      return false;
    if (maps & kInEnabled && (!in.Varint(value) || !decoded.enabled.emplace(code, value).second))
      return false;
    if (maps & kInOffsets && (!in.Varint(value) || !decoded.offsets.emplace(code, UnZigZag(value)).second))
      return false;
  }
  // A layout no parameter was ever set in keeps the reset's empty words;
  // any other was built from its maps when it was set.
  if (!decoded.enabled.empty() || !decoded.offsets.empty())
    decoded.Rebuild();
  layout = std::move(decoded);
  return true;
}

}  // namespace

std::string EncodeGlideSnapshot(const GlideStateSnapshot& snapshot) {
  const Units units = Flatten(snapshot);
  const Units& reference = Reference();
  const size_t groups = (units.count + 7) / 8;
  std::string out(std::string::size_type((groups + 7) / 8), '\0');
  for (size_t group = 0; group < groups; group++) {
    uint8_t mask = 0;
    for (size_t i = group * 8; i < std::min(units.count, group * 8 + 8); i++)
      mask |= uint8_t((units.bits[i] != reference.bits[i]) << (i % 8));
    if (!mask)
      continue;
    out[group / 8] = char(uint8_t(out[group / 8]) | 1 << (group % 8));
    out.push_back(char(mask));
    for (size_t i = group * 8; i < group * 8 + 8; i++) {
      if (!(mask & 1 << (i % 8)))
        continue;
      const uint32_t delta = units.bits[i] ^ reference.bits[i];
      if (units.isByte[i])
        out.push_back(char(delta));
      else
        PutVarint(out, delta);
    }
  }
  PutLayout(out, snapshot.state.vertexLayout);
  return out;
}

bool DecodeGlideSnapshot(std::string_view bytes, GlideStateSnapshot& snapshot) {
  const Units& reference = Reference();
  Units units = reference;
  const size_t groups = (units.count + 7) / 8;
  Reader in(bytes);
  std::array<uint8_t, (kMaxUnits / 8 + 7) / 8> present = {};
  const size_t presentBytes = (groups + 7) / 8;
  for (size_t i = 0; i < presentBytes; i++) {
    if (!in.Byte(present[i]))
      return false;
  }
  // Bits past the last group or unit are never written.
  if (groups % 8 && present[presentBytes - 1] >> (groups % 8))
    return false;
  for (size_t group = 0; group < groups; group++) {
    if (!(present[group / 8] & 1 << (group % 8)))
      continue;
    uint8_t mask = 0;
    if (!in.Byte(mask) || !mask)
      return false;
    const size_t first = group * 8;
    if (first + 8 > units.count && mask >> (units.count - first))
      return false;
    for (size_t i = first; i < first + 8; i++) {
      if (!(mask & 1 << (i % 8)))
        continue;
      uint32_t delta = 0;
      if (units.isByte[i]) {
        uint8_t byte = 0;
        if (!in.Byte(byte))
          return false;
        delta = byte;
      } else if (!in.Varint(delta)) {
        return false;
      }
      units.bits[i] ^= delta;
    }
  }
  GlideStateSnapshot decoded;
  size_t next = 0;
  VisitUnits(decoded, [&](auto& field) {
    using T = std::remove_cvref_t<decltype(field)>;
    const uint32_t bits = units.bits[next++];
    if constexpr (sizeof(T) == 1)
      field = T(bits);
    else
      std::memcpy(&field, &bits, sizeof(field));
  });
  if (!GetLayout(in, decoded.state.vertexLayout) || in.Left())
    return false;
  snapshot = std::move(decoded);
  return true;
}

std::string EncodeGlideLayout(const GlideVertexLayout& layout) {
  std::string out;
  PutLayout(out, layout);
  return out;
}

bool DecodeGlideLayout(std::string_view bytes, GlideVertexLayout& layout) {
  Reader in(bytes);
  GlideVertexLayout decoded;
  if (!GetLayout(in, decoded) || in.Left())
    return false;
  layout = std::move(decoded);
  return true;
}

}  // namespace vexa
