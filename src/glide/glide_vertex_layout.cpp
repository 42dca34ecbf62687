#include "glide/glide_vertex_layout.h"

#include <algorithm>

#include <vulkan/vulkan.h>

#include "glide/glide_log.h"
#include "glide/glide_types.h"
#include "util/format.h"

namespace vexa {

namespace {

struct ParamRow {
  uint32_t code;
  VkFormat format;
  uint32_t size;
};

// Indexed by attribute location.
constexpr std::array<ParamRow, GlideVertexLayout::kMaxAttributes> kParams = {{
    {GR_PARAM_XY, VK_FORMAT_R32G32_SFLOAT, 8},
    {GR_PARAM_Z, VK_FORMAT_R32_SFLOAT, 4},
    {GR_PARAM_W, VK_FORMAT_R32_SFLOAT, 4},
    {GR_PARAM_Q, VK_FORMAT_R32_SFLOAT, 4},
    {GR_PARAM_A, VK_FORMAT_R32_SFLOAT, 4},
    {GR_PARAM_RGB, VK_FORMAT_R32G32B32_SFLOAT, 12},
    {GR_PARAM_PARGB, VK_FORMAT_R8G8B8A8_UINT, 4},
    {GR_PARAM_ST0, VK_FORMAT_R32G32_SFLOAT, 8},
    {GR_PARAM_ST1, VK_FORMAT_R32G32_SFLOAT, 8},
    {GR_PARAM_ST2, VK_FORMAT_R32G32_SFLOAT, 8},
    {GR_PARAM_Q0, VK_FORMAT_R32_SFLOAT, 4},
    {GR_PARAM_Q1, VK_FORMAT_R32_SFLOAT, 4},
    {GR_PARAM_Q2, VK_FORMAT_R32_SFLOAT, 4},
    {GR_PARAM_FOG_EXT, VK_FORMAT_R32_SFLOAT, 4},
}};

// The attribute word keeps 11 bits of offset.
constexpr int32_t kMaxAttributeEnd = 2047;

// Attribute word fields: location, binding, Vulkan format, byte offset.
constexpr uint32_t kBindingShift = 5;
constexpr uint32_t kFormatShift = 10;
constexpr uint32_t kOffsetShift = 17;

const ParamRow* FindParam(uint32_t code) {
  for (const ParamRow& row : kParams) {
    if (row.code == code)
      return &row;
  }
  return nullptr;
}

// An offset the attribute word cannot hold would wrap to another place in
// the vertex, so such a parameter is read from nowhere instead.
// Vulkan reads float attributes only at 4-byte aligned addresses.
bool FitsAttribute(const ParamRow& param, int32_t offset) {
  return offset >= 0 && offset % 4 == 0 && offset <= kMaxAttributeEnd - int32_t(param.size);
}

}  // namespace

uint32_t GlideVertexLayout::SetParam(uint32_t code, uint32_t enable, int32_t offset) {
  uint32_t& storedEnable = enabled[code];
  int32_t& storedOffset = offsets[code];
  if (storedEnable == enable && storedOffset == offset)
    return 0;
  storedEnable = enable;
  storedOffset = offset;
  const ParamRow* param = FindParam(code);
  // Games that set these tend to set them every frame.
  if (enable == GR_PARAM_ENABLE && !param && GlideFirstTime(GlideOnce::UnknownVertexParam))
    GlideLogWarn(str::format("Vertex parameter ", code, " is unknown and is ignored"));
  if (enable == GR_PARAM_ENABLE && param && !FitsAttribute(*param, offset) &&
      GlideFirstTime(GlideOnce::IgnoredVertexOffset)) {
    GlideLogWarn(str::format("Vertex parameter ", code, " at offset ", offset,
                             " lies outside the attribute range or off a 4-byte boundary and is ignored"));
  }
  Rebuild();
  return 1;
}

// The stride is the vertex the draws copy and bind: only the parameters a
// shader reads may size it. An ignored offset or an unknown code counted
// here would make every draw read that far into the game's memory, past
// the end of its vertex, and bind a stride above the device's limit.
void GlideVertexLayout::Rebuild() {
  std::array<uint32_t, kMaxAttributes> absent = {};
  uint32_t absentCount = 0;
  uint32_t presentCount = 0;
  uint32_t end = 0;
  for (uint32_t location = 0; location < kParams.size(); location++) {
    const ParamRow& param = kParams[location];
    const uint32_t format = uint32_t(param.format) << kFormatShift;
    const auto entry = offsets.find(param.code);
    const int32_t offset = entry != offsets.end() ? entry->second : 0;
    if (IsEnabled(param.code) && FitsAttribute(param, offset)) {
      attributes[presentCount++] = location | format | uint32_t(offset) << kOffsetShift;
      end = std::max(end, uint32_t(offset) + param.size);
    } else {
      absent[absentCount++] = location | kZeroBinding << kBindingShift | format;
    }
  }
  std::copy_n(absent.begin(), absentCount, attributes.begin() + presentCount);
  attributeCount = kMaxAttributes;
  // Nothing present: the 8 bytes of an XY at offset 0, as in an empty layout.
  stride = presentCount ? end : kParams[0].size;
}

uint32_t GlideVertexLayout::CodeAt(uint32_t location) { return kParams[location].code; }

bool GlideVertexLayout::IsEnabled(uint32_t code) const {
  auto entry = enabled.find(code);
  return entry != enabled.end() && entry->second == GR_PARAM_ENABLE;
}

}  // namespace vexa
