/*
 * Computes on the CPU what each level of a generated mip chain should hold. runMipGenModel runs a
 * WorkgroupModel once per layer and workgroup for levels up to 6, then once more per layer for the
 * levels beyond. A run repeats processLevel, which filters from the base image, from level 6 or
 * from modelled workgroup memory, stores the results and writes back what the next step reads.
 * PixelOps imitates register precision, quantisation and packing. Level 6 has to be complete for a
 * layer before its final run reads it. Values made from unwritten memory and writes to missing
 * levels are counted in the result.
 */
#include "meta_mip_gen_model.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

namespace vexa::test {

namespace {

using Px = MipModelTexel;

float half(float value) {
  return float(_Float16(value));
}

// Ties go to the even integer under the default rounding mode: 2.5 gives 2 and 3.5 gives 4.
// mipModelStore uses std::round instead, where 2.5 gives 3.
float roundEven(float value) {
  return std::nearbyint(value);
}

// The shader's per-format tables.
struct FormatModel {
  // Selects the register layout. Mode 0 is a format the first switch does not list; it leaves
  // registerComponents at 0, and PixelOps::set then returns zeros.
  uint32_t mode = 0;
  bool f16 = false;
  uint32_t registerComponents = 0;
  bool quantised = false;
  // The largest integer code of each component. All zeros mean a format without integer codes,
  // which is how quantised is decided.
  std::array<float, 4> scale = {};
  bool snorm = false;
  bool isFloat = false;
  bool b10g11r11 = false;
  uint32_t storedComponents = 4;
  uint32_t imageComponents = 4;
};

// Three switches sort the format by mode, by encoding and by component count. A new format has to
// be added to each switch whose default does not fit it; the defaults are mode 0, float and four
// components.
FormatModel describe(VkFormat format) {
  FormatModel m;
  switch (format) {
    case VK_FORMAT_R8_UNORM: case VK_FORMAT_R8_SNORM: case VK_FORMAT_R8G8_UNORM: case VK_FORMAT_R8G8_SNORM:
    case VK_FORMAT_R16_SFLOAT: case VK_FORMAT_R16G16_SFLOAT:
      m.mode = 1;
      break;
    case VK_FORMAT_R8G8B8A8_UNORM: case VK_FORMAT_B8G8R8A8_UNORM: case VK_FORMAT_A8B8G8R8_UNORM_PACK32:
    case VK_FORMAT_R8G8B8A8_SNORM: case VK_FORMAT_B8G8R8A8_SNORM: case VK_FORMAT_A8B8G8R8_SNORM_PACK32:
    case VK_FORMAT_A2R10G10B10_UNORM_PACK32: case VK_FORMAT_A2B10G10R10_UNORM_PACK32:
    case VK_FORMAT_A2R10G10B10_SNORM_PACK32: case VK_FORMAT_A2B10G10R10_SNORM_PACK32:
    case VK_FORMAT_B10G11R11_UFLOAT_PACK32: case VK_FORMAT_R16G16B16A16_SFLOAT:
      m.mode = 2;
      break;
    case VK_FORMAT_R16_UNORM: case VK_FORMAT_R16_SNORM: case VK_FORMAT_R32_SFLOAT:
      m.mode = 3;
      break;
    case VK_FORMAT_R16G16_UNORM: case VK_FORMAT_R16G16_SNORM: case VK_FORMAT_R32G32_SFLOAT:
      m.mode = 4;
      break;
    case VK_FORMAT_R16G16B16A16_UNORM: case VK_FORMAT_R16G16B16A16_SNORM:
      m.mode = 5;
      break;
    default:
      break;
  }
  // Modes 1 and 2 calculate in half floats, modes 3 to 5 in 32-bit floats. The register count can
  // exceed the image's: R8_UNORM is mode 1, with two register components for one in the image.
  m.f16 = m.mode == 1 || m.mode == 2;
  constexpr uint32_t Components[6] = {0, 2, 4, 1, 2, 4};
  m.registerComponents = Components[m.mode];

  switch (format) {
    case VK_FORMAT_R8_UNORM: case VK_FORMAT_R8G8_UNORM: case VK_FORMAT_R8G8B8A8_UNORM:
    case VK_FORMAT_B8G8R8A8_UNORM: case VK_FORMAT_A8B8G8R8_UNORM_PACK32:
      m.scale = {255, 255, 255, 255};
      break;
    case VK_FORMAT_R8_SNORM: case VK_FORMAT_R8G8_SNORM: case VK_FORMAT_R8G8B8A8_SNORM:
    case VK_FORMAT_B8G8R8A8_SNORM: case VK_FORMAT_A8B8G8R8_SNORM_PACK32:
      m.scale = {127, 127, 127, 127};
      m.snorm = true;
      break;
    case VK_FORMAT_A2R10G10B10_UNORM_PACK32: case VK_FORMAT_A2B10G10R10_UNORM_PACK32:
      m.scale = {1023, 1023, 1023, 3};
      break;
    case VK_FORMAT_A2R10G10B10_SNORM_PACK32: case VK_FORMAT_A2B10G10R10_SNORM_PACK32:
      // A signed 2-bit alpha reaches only 1 at the top, hence the scale of 1 beside 511.
      m.scale = {511, 511, 511, 1};
      m.snorm = true;
      break;
    case VK_FORMAT_R16_UNORM: case VK_FORMAT_R16G16_UNORM: case VK_FORMAT_R16G16B16A16_UNORM:
      m.scale = {65535, 65535, 65535, 65535};
      break;
    case VK_FORMAT_R16_SNORM: case VK_FORMAT_R16G16_SNORM: case VK_FORMAT_R16G16B16A16_SNORM:
      m.scale = {32767, 32767, 32767, 32767};
      m.snorm = true;
      break;
    case VK_FORMAT_B10G11R11_UFLOAT_PACK32:
      m.b10g11r11 = true;
      break;
    default:
      m.isFloat = true;
      break;
  }
  m.quantised = m.scale[0] != 0;

  switch (format) {
    case VK_FORMAT_R8_UNORM: case VK_FORMAT_R8_SNORM: case VK_FORMAT_R16_UNORM: case VK_FORMAT_R16_SNORM:
    case VK_FORMAT_R16_SFLOAT: case VK_FORMAT_R32_SFLOAT:
      m.imageComponents = 1;
      break;
    case VK_FORMAT_R8G8_UNORM: case VK_FORMAT_R8G8_SNORM: case VK_FORMAT_R16G16_UNORM:
    case VK_FORMAT_R16G16_SNORM: case VK_FORMAT_R16G16_SFLOAT: case VK_FORMAT_R32G32_SFLOAT:
      m.imageComponents = 2;
      break;
    case VK_FORMAT_B10G11R11_UFLOAT_PACK32:
      m.imageComponents = 3;
      break;
    default:
      break;
  }
  // Workgroup memory keeps the image's components; the two 16-bit floats
  // of R16 travel as one word.
  m.storedComponents = format == VK_FORMAT_R16_SFLOAT ? 2 : m.imageComponents;
  return m;
}

// The shift stops at 31, because shifting a 32-bit value by 32 or more is undefined. The size
// never falls below 1: 100 at k = 3 gives 12, and at k = 7 gives 1.
uint32_t sizeAt(uint32_t size, uint32_t k) {
  return std::max(1u, size >> std::min(k, 31u));
}

// One workgroup stands for 64 x 64 base texels, or one texel of level 6. The count rounds down:
// 200 gives 3 groups, and the last one also takes the 8 texels left over.
uint32_t groupsOf(uint32_t size) {
  return sizeAt(size, 6);
}

// The shader's register arithmetic.
class PixelOps {
public:
  explicit PixelOps(const FormatModel& format) : m_format(format) {}

  // Results go through here after each operation, so rounding errors build up step by step as in
  // half registers. Components the registers do not have become 0.
  Px set(const Px& v) const {
    Px r = {};
    for (uint32_t i = 0; i < m_format.registerComponents; i++)
      r[i] = m_format.f16 ? half(v[i]) : v[i];
    return r;
  }

  Px add(const Px& a, const Px& b) const { return set({a[0] + b[0], a[1] + b[1], a[2] + b[2], a[3] + b[3]}); }

  Px scale(const Px& a, float s) const { return set({a[0] * s, a[1] * s, a[2] * s, a[3] * s}); }

  Px mix(const Px& a, const Px& b, float x) const {
    // The weight is rounded to half too, while the products are summed in 32 bits and rounded once
    // at the end.
    const float t = m_format.f16 ? half(x) : x;
    Px r;
    for (uint32_t i = 0; i < 4; i++)
      r[i] = a[i] * (1.0f - t) + b[i] * t;
    return set(r);
  }

  // Snaps a value to the nearest code of the format. For R8_UNORM, 0.5 * 255 = 127.5 goes to the
  // even 128, so the result is 128 / 255. There is no clamp to the format's range here, unlike in
  // packed().
  Px quantize(const Px& a) const {
    if (!m_format.quantised)
      return a;
    Px r;
    for (uint32_t i = 0; i < 4; i++) {
      // Half floats end at 65504, so a scale of 65535 would become infinite. The 16-bit UNORM
      // formats avoid this because their modes calculate in 32 bits.
      const float s = m_format.f16 ? half(m_format.scale[i]) : m_format.scale[i];
      const float scaled = m_format.f16 ? half(a[i] * s) : a[i] * s;
      r[i] = roundEven(scaled) / s;
    }
    return set(r);
  }

  // What a value is after a trip through workgroup memory.
  Px packed(const Px& a) const {
    Px r = {};
    if (m_format.isFloat) {
      r = a;
    } else if (m_format.b10g11r11) {
      // A half has 10 mantissa bits, an 11-bit float has 6 and a 10-bit float 5. Clearing the low
      // 4 or 5 bits therefore cuts the value down instead of rounding it. Negative values were
      // raised to 0 before, and the 0x7fff mask drops a remaining sign bit.
      constexpr uint16_t Keep[3] = {0xfff0, 0xfff0, 0xffe0};
      for (uint32_t i = 0; i < 3; i++) {
        const _Float16 value = _Float16(std::max(a[i], 0.0f));
        const uint16_t bits = std::bit_cast<uint16_t>(value) & Keep[i] & 0x7fff;
        r[i] = float(std::bit_cast<_Float16>(bits));
      }
    } else {
      for (uint32_t i = 0; i < m_format.storedComponents; i++) {
        const float low = m_format.snorm ? -1.0f : 0.0f;
        // std::clamp hands a NaN back unchanged, so the mark of an unwritten texel survives the
        // packing.
        r[i] = roundEven(std::clamp(a[i], low, 1.0f) * m_format.scale[i]) / m_format.scale[i];
      }
    }
    return set(r);
  }

private:
  const FormatModel& m_format;
};

// Never-written texels hold NaN, which shows in every level made from them.
struct Lds {
  // 63 is the widest tile that can be read: 32 texels of level 1 plus a tail of at most 31, as
  // mipModelReadRect works it out.
  std::vector<Px> pixels = std::vector<Px>(63 * 63, Px{NAN, NAN, NAN, NAN});

  // Coordinates past the array land on its last column or row instead of outside the vector.
  static size_t index(uint32_t x, uint32_t y) { return size_t(std::min(y, 62u)) * 63 + std::min(x, 62u); }
};

// Where a step reads level b: Base is the source image or a given level 1, Shared is level 6 in
// the result, and Lds is what the previous step wrote back.
enum class Source { Base, Shared, Lds };

class WorkgroupModel {
public:
  WorkgroupModel(VkFormat format, const MipModelImage& source, uint32_t subgroupSize, const MipModelImage* level1,
                 MipModelResult& result)
      : m_vkFormat(format),
        m_format(describe(format)),
        m_ops(m_format),
        m_source(source),
        m_level1(level1),
        m_result(result) {
    // The edge is the largest power of two, up to 8, whose square fits the subgroup: 32
    // invocations give blocks of 4 x 4.
    m_edge = subgroupSize < 4 ? 1 : subgroupSize < 16 ? 2 : subgroupSize < 64 ? 4 : 8;
    m_log = uint32_t(std::countr_zero(m_edge));
    const uint32_t w = source.width;
    const uint32_t h = source.height;
    const uint32_t m = uint32_t(std::min(std::bit_width(w), std::bit_width(h)) - 1);
    const uint32_t low = m >= 32 ? ~0u : (1u << m) - 1;
    // Bit k is set when level k has an odd side, and from the level where the shorter side reaches
    // 1 onwards. The zeros above a level's bit tell how often it halves exactly. For 100 x 60 the
    // low five bits are 11100, so level 1, 50 x 30, halves once more to 25 x 15.
    m_oddMask = ((w | h) & low) | ~low;
  }

  void run(uint32_t wx, uint32_t wy, uint32_t layer, uint32_t first, uint32_t last) {
    m_wx = wx;
    m_wy = wy;
    m_layer = layer;
    // Starts each run with NaN texels, so nothing left by another workgroup can be read unnoticed.
    m_lds = Lds();
    uint32_t level = processLevel(first, last, first == 0 ? Source::Base : Source::Shared);
    // processLevel returns the last level it made, at least one further than before and capped at
    // last, so the loop ends exactly there.
    while (level < last)
      level = processLevel(level, last, Source::Lds);
  }

private:
  uint32_t size(uint32_t axis, uint32_t k) const {
    return sizeAt(axis ? m_source.height : m_source.width, k);
  }

  // A given level 1 replaces the filtering. Its coordinates are clamped because blocks are filled
  // whole and the read tile of a small image can run past the level's edge.
  Px filterBase(uint32_t x, uint32_t y) const {
    if (m_level1)
      return m_ops.set(m_level1->at(std::min(x, m_level1->width - 1), std::min(y, m_level1->height - 1), m_layer));
    // Bilinear filtering with clamp to edge, at the centre of level 1's texel.
    const float u = (float(x) + 0.5f) / float(size(0, 1)) * float(m_source.width) - 0.5f;
    const float v = (float(y) + 0.5f) / float(size(1, 1)) * float(m_source.height) - 0.5f;
    // The whole part picks the left or upper texel and the fraction weights its neighbour. At
    // width 5, texel 0 of the 2 in level 1 gives u = 0.5 / 2 * 5 - 0.5 = 0.75, so texel 1 counts
    // three quarters.
    const float fu = std::floor(u);
    const float fv = std::floor(v);
    const float tu = u - fu;
    const float tv = v - fv;
    auto texel = [&](int32_t px, int32_t py) {
      px = std::clamp(px, 0, int32_t(m_source.width) - 1);
      py = std::clamp(py, 0, int32_t(m_source.height) - 1);
      return m_source.at(uint32_t(px), uint32_t(py), m_layer);
    };
    const Px a = texel(int32_t(fu), int32_t(fv));
    const Px b = texel(int32_t(fu) + 1, int32_t(fv));
    const Px c = texel(int32_t(fu), int32_t(fv) + 1);
    const Px d = texel(int32_t(fu) + 1, int32_t(fv) + 1);
    Px r;
    for (uint32_t i = 0; i < 4; i++)
      r[i] = (a[i] * (1 - tu) + b[i] * tu) * (1 - tv) + (c[i] * (1 - tu) + d[i] * tu) * tv;
    return m_ops.set(r);
  }

  // Maps a texel to a position in the level above, of size s: the whole part is the first texel
  // and the fraction the weight of the second. At s = 8, texel 3 gives 3 / 4 * 8 + 0.5 = 6.5, an
  // even blend of 6 and 7. At s = 5, texel 1 gives 3.0, texel 3 alone.
  static float coord(uint32_t dst, uint32_t s) {
    const uint32_t d = std::max(s >> 1, 1u);
    return float(dst) / float(d) * float(s) + 0.5f;
  }

  Px interpolate(const Px (&q)[4], float cx, float cy, uint32_t sx, uint32_t sy) const {
    // q: px00, px10, px01, px11.
    // A zero weight leaves the texel as it is, which keeps a texel past
    // the written tile out of the value.
    Px r0 = q[0];
    Px r1 = q[2];
    const float tx = cx - std::floor(cx);
    const float ty = cy - std::floor(cy);
    // At size 1 coord() still gives 0.5, so without the size test the only column would blend with
    // one that does not exist.
    if (sx > 1 && tx != 0) {
      r0 = m_ops.mix(q[0], q[1], tx);
      r1 = m_ops.mix(q[2], q[3], tx);
    }
    if (sy > 1 && ty != 0)
      r0 = m_ops.mix(r0, r1, ty);
    return r0;
  }

  Px filterShared(uint32_t x, uint32_t y) const {
    const uint32_t sx = size(0, 6);
    const uint32_t sy = size(1, 6);
    const float cx = coord(x, sx);
    const float cy = coord(y, sy);
    // Levels are stored from level 1 on, so index 5 is level 6.
    const MipModelImage& level6 = m_result.levels[5];
    Px q[4];
    // i % 2 steps in x and i / 2 in y, which gives the order that interpolate() expects.
    for (uint32_t i = 0; i < 4; i++) {
      const uint32_t px = std::min(uint32_t(cx) + i % 2, sx - 1);
      const uint32_t py = std::min(uint32_t(cy) + i / 2, sy - 1);
      q[i] = m_ops.set(level6.at(px, py, m_layer));
    }
    return interpolate(q, cx, cy, sx, sy);
  }

  Px filterLds(uint32_t b, const uint32_t (&origin)[2], uint32_t lx, uint32_t ly) {
    const uint32_t sx = size(0, b);
    const uint32_t sy = size(1, b);
    const float cx = coord(origin[0] + lx, sx);
    const float cy = coord(origin[1] + ly, sy);
    // Turns an image position into one within the tile. The tile of level b starts at twice the
    // origin of level b + 1: for workgroup 1 and b = 1 these are 32 and 16.
    const uint32_t bx = uint32_t(cx) - 2 * origin[0];
    const uint32_t by = uint32_t(cy) - 2 * origin[1];
    Px q[4];
    for (uint32_t i = 0; i < 4; i++)
      q[i] = m_lds.pixels[Lds::index(bx + i % 2, by + i / 2)];
    return interpolate(q, cx, cy, sx, sy);
  }

  void store(uint32_t level, uint32_t x, uint32_t y, const Px& px) {
    // A write past the requested levels is counted and dropped, since there is no image to take
    // it.
    if (level > m_result.levels.size()) {
      m_result.strayWrites++;
      return;
    }
    MipModelImage& image = m_result.levels[level - 1];
    // A NaN shows that the value was made from workgroup memory nobody wrote. It is counted per
    // stored texel, and the store still goes ahead.
    if (std::isnan(px[0]) || std::isnan(px[1]) || std::isnan(px[2]) || std::isnan(px[3]))
      m_result.uninitialisedReads++;
    image.at(x, y, m_layer) = mipModelStore(m_vkFormat, px);
  }

  // Makes level b + 1 by filtering, then e more levels by averaging 2 x 2 within each block, and
  // returns the last level made. Blocks cover the read tile, which may be wider than the write
  // tile, because the next step needs texels beyond its own border.
  uint32_t processLevel(uint32_t b, uint32_t last, Source source) {
    const uint32_t level = b + 1;
    const MipModelRect read = mipModelReadRect(m_source.width, m_source.height, m_wx, m_wy, level);
    const MipModelRect write = mipModelWriteRect(m_source.width, m_source.height, m_wx, m_wy, level);
    const uint32_t blocksX = (read.end[0] - read.origin[0] + m_edge - 1) / m_edge;
    const uint32_t blocksY = (read.end[1] - read.origin[1] + m_edge - 1) / m_edge;
    // A pass handles 512 pixels, so blocks of 4 x 4 go 32 at a time.
    const uint32_t perPass = 512 / (m_edge * m_edge);
    // The extra levels end at the first odd side, at a block of one pixel, or at the last level
    // asked for. For 100 x 60 with 4 x 4 blocks and last = 5, level 1 gives min(1, 2, 4) = 1.
    const uint32_t e = std::min({uint32_t(std::countr_zero(m_oddMask >> level)), m_log, last - level});
    const uint32_t count = blocksX * blocksY;

    // The write-backs of a pass go into the same memory the next pass reads from, so the split
    // into passes can affect the result.
    for (uint32_t i = 0; i < count; i += perPass) {
      struct Writeback {
        uint32_t x, y;
        Px px;
      };
      std::vector<Writeback> writebacks;
      for (uint32_t index = i; index < i + perPass; index++) {
        // The half keeps the quotient away from whole numbers, where float rounding could pick the
        // wrong row: index 6 with 3 blocks per row gives 6.5 / 3 = 2.17, row 2. Indices past the
        // last block give a row that is skipped below.
        const uint32_t blockY = uint32_t((float(index) + 0.5f) / float(blocksX));
        const uint32_t blockX = index - blockY * blocksX;
        if (blockY >= blocksY)
          continue;
        // The block's pixels, reduced in place 2 x 2 at a time.
        std::vector<Px> values(m_edge * m_edge);
        for (uint32_t y = 0; y < m_edge; y++) {
          for (uint32_t x = 0; x < m_edge; x++) {
            const uint32_t lx = blockX * m_edge + x;
            const uint32_t ly = blockY * m_edge + y;
            const uint32_t px = read.origin[0] + lx;
            const uint32_t py = read.origin[1] + ly;
            Px& value = values[y * m_edge + x];
            value = source == Source::Base     ? filterBase(px, py)
                    : source == Source::Shared ? filterShared(px, py)
                                               : filterLds(b, write.origin, lx, ly);
            // Texels in the wider read tile are computed for workgroup memory but stored only
            // inside the write tile, so no two workgroups store the same texel.
            if (px < write.end[0] && py < write.end[1])
              store(level, px, py, value);
          }
        }
        uint32_t edge = m_edge;
        for (uint32_t j = 1; j <= e; j++) {
          edge /= 2;
          std::vector<Px> next(edge * edge);
          const uint32_t stride = edge * 2;
          for (uint32_t y = 0; y < edge; y++) {
            for (uint32_t x = 0; x < edge; x++) {
              auto term = [&](uint32_t dx, uint32_t dy) {
                return m_ops.scale(m_ops.quantize(values[(2 * y + dy) * stride + 2 * x + dx]), 0.25f);
              };
              // Each add rounds to register precision, so the grouping matters: first across each
              // row, then the two row sums. Another order could differ in the last bit.
              const Px sum = m_ops.add(m_ops.add(term(0, 0), term(1, 0)), m_ops.add(term(0, 1), term(1, 1)));
              next[y * edge + x] = sum;
              // Takes the pixel's position in the filtered level and shifts it down j levels. With
              // origin 32, block 1, edge 4, x = 1 and j = 1 this is (32 + 4 + 2) >> 1 = 19.
              const uint32_t px = (read.origin[0] + blockX * m_edge + (x << j)) >> j;
              const uint32_t py = (read.origin[1] + blockY * m_edge + (y << j)) >> j;
              if (px < write.end[0] >> j && py < write.end[1] >> j)
                store(level + j, px, py, sum);
            }
          }
          values = std::move(next);
        }
        // After the last level nothing reads workgroup memory again, so the write-back is left
        // out.
        if (level + e >= last)
          continue;
        for (uint32_t y = 0; y < edge; y++) {
          for (uint32_t x = 0; x < edge; x++) {
            const uint32_t lx = blockX * m_edge + (x << e);
            const uint32_t ly = blockY * m_edge + (y << e);
            // Kept by position within the tile of level + e, the layout filterLds reads in the
            // next step. Pixels that start outside the read tile are dropped.
            if (read.origin[0] + lx < read.end[0] && read.origin[1] + ly < read.end[1])
              writebacks.push_back({lx >> e, ly >> e, m_ops.packed(values[y * edge + x])});
          }
        }
      }
      // Reads of one pass come before its write-backs: the barrier between.
      for (const Writeback& w : writebacks) {
        const size_t index = Lds::index(w.x, w.y);
        m_lds.pixels[index] = w.px;
      }
    }
    return level + e;
  }

  VkFormat m_vkFormat;
  FormatModel m_format;
  // Refers to m_format, which therefore has to be declared, and so constructed, before it.
  PixelOps m_ops;
  const MipModelImage& m_source;
  const MipModelImage* m_level1;
  // Input as well as output: filterShared reads level 6 back from it.
  MipModelResult& m_result;
  uint32_t m_edge = 1;
  uint32_t m_log = 0;
  uint32_t m_oddMask = 0;
  uint32_t m_wx = 0;
  uint32_t m_wy = 0;
  uint32_t m_layer = 0;
  Lds m_lds;
};

}  // namespace

// The tile of level k that one workgroup stores. Tiles are 64 >> k wide, and the last group on an
// axis runs on to the edge, so together they cover the level without overlap. At width 200 and k =
// 2 the size is 50, and group 2 of 0 to 2 takes 32 to 50.
MipModelRect mipModelWriteRect(uint32_t w, uint32_t h, uint32_t wx, uint32_t wy, uint32_t k) {
  const uint32_t size[2] = {sizeAt(w, k), sizeAt(h, k)};
  // Levels beyond 6 are made by a single workgroup, and 6 - k would no longer be a valid shift.
  if (k > 6)
    return {{0, 0}, {size[0], size[1]}};
  const uint32_t group[2] = {wx, wy};
  const uint32_t groups[2] = {groupsOf(w), groupsOf(h)};
  MipModelRect rect;
  for (uint32_t axis = 0; axis < 2; axis++) {
    rect.origin[axis] = group[axis] << (6 - k);
    rect.end[axis] = group[axis] + 1 == groups[axis] ? size[axis] : (group[axis] + 1) << (6 - k);
  }
  return rect;
}

MipModelRect mipModelReadRect(uint32_t w, uint32_t h, uint32_t wx, uint32_t wy, uint32_t k) {
  if (k > 6)
    return mipModelWriteRect(w, h, wx, wy, k);
  const uint32_t group[2] = {wx, wy};
  const uint32_t source[2] = {w, h};
  MipModelRect rect;
  for (uint32_t axis = 0; axis < 2; axis++) {
    // The texels left over after whole tiles, added to each group's tile because filtering odd
    // sizes reaches past it. At width 200 and k = 1, 100 & 31 = 4, so group 0 reads 0 to 36 but
    // writes only 0 to 32.
    const uint32_t tail = (source[axis] >> k) & ((1u << (6 - k)) - 1);
    rect.origin[axis] = group[axis] << (6 - k);
    rect.end[axis] = ((group[axis] + 1) << (6 - k)) + tail;
  }
  return rect;
}

MipModelTexel mipModelStore(VkFormat format, const MipModelTexel& value) {
  const FormatModel m = describe(format);
  // Components the image lacks read back as 0, and alpha as 1.
  Px r = {0, 0, 0, 1};
  for (uint32_t i = 0; i < m.imageComponents; i++) {
    if (m.quantised) {
      const float low = m.snorm ? -1.0f : 0.0f;
      // Clamped first, then rounded with ties away from zero, so a value outside the range becomes
      // the format's end value.
      r[i] = std::round(std::clamp(value[i], low, 1.0f) * m.scale[i]) / m.scale[i];
    } else if (m.f16) {
      r[i] = half(value[i]);
    } else {
      r[i] = value[i];
    }
  }
  return r;
}

// A null level1 means that level 1 is filtered from the source. In the result, levels[k - 1] holds
// level k with all its layers.
MipModelResult runMipGenModel(VkFormat format, const MipModelImage& source, uint32_t mipCount,
                              uint32_t subgroupSize, const MipModelImage* level1) {
  MipModelResult result;
  for (uint32_t k = 1; k <= mipCount; k++)
    result.levels.emplace_back(sizeAt(source.width, k), sizeAt(source.height, k), source.layers);
  // One model serves all workgroups, since run() resets the state kept per workgroup. It refers to
  // result, so the levels have to exist before the first run.
  WorkgroupModel model(format, source, subgroupSize, level1, result);
  for (uint32_t layer = 0; layer < source.layers; layer++) {
    for (uint32_t wy = 0; wy < groupsOf(source.height); wy++) {
      for (uint32_t wx = 0; wx < groupsOf(source.width); wx++)
        model.run(wx, wy, layer, 0, std::min(mipCount, 6u));
    }
    // The last workgroup of the layer goes on from level 6 alone.
    if (mipCount > 6)
      model.run(0, 0, layer, 6, mipCount);
  }
  return result;
}

}  // namespace vexa::test
