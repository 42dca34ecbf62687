#version 460
// Fills up to twelve levels of a 2D (array) image below the dispatch's
// source level. Each workgroup reduces a 64 x 64 tile of the source through
// six levels: up to three levels at a time in subgroup registers, the rest
// through a packed tile in workgroup memory. The last workgroup of each
// layer to finish, found through a per-layer counter in device memory,
// goes on alone from level 6. Every intermediate value is quantised to the
// format's precision before it is reduced further, so each level matches
// what a level-by-level chain of the format would hold.

#extension GL_EXT_shader_explicit_arithmetic_types : require
#extension GL_EXT_shader_explicit_arithmetic_types_float16 : require
#extension GL_EXT_shader_explicit_arithmetic_types_int8 : require
#extension GL_EXT_shader_explicit_arithmetic_types_int16 : require
#extension GL_KHR_shader_subgroup_basic : require
#extension GL_KHR_shader_subgroup_ballot : require
#extension GL_KHR_shader_subgroup_shuffle : require
#extension GL_KHR_memory_scope_semantics : require
#extension GL_EXT_buffer_reference : require
#extension GL_EXT_nonuniform_qualifier : require
#extension GL_EXT_shader_image_load_formatted : require
#extension GL_EXT_subgroup_uniform_control_flow : require

layout(local_size_x = 512, local_size_y = 1, local_size_z = 1) in;

layout(constant_id = 0) const uint c_format = 0;
layout(constant_id = 1) const uint c_format_dwords = 2;

layout(set = 0, binding = 0) uniform sampler s_samplers[];
layout(set = 1, binding = 0) uniform texture2DArray s_base_mip;
layout(set = 1, binding = 1) queuefamilycoherent uniform image2DArray s_dst_mips[12];

layout(buffer_reference, std430, buffer_reference_align = 4) buffer workgroup_ctr_t {
  uint counters[];
};

layout(push_constant) uniform push_data_t {
  workgroup_ctr_t ctr;
  uint sampler_index;
  uint mip_count;
} push_args;

// A 63 x 63 tile of one level in the format's packed form.
shared uint g_pixels[3969 * c_format_dwords];
shared uint g_subgroups_done;
shared uint g_workgroups_done;

// Per-level tables: invocation k of a subgroup holds level k's values.
u16vec2 g_per_mip_base_area;
u16vec2 g_per_mip_write_area;
u16vec2 g_per_mip_read_area;
uint g_per_mip_block_info;

// VkFormat values the shader handles.
const uint FMT_R8_UNORM = 9;
const uint FMT_R8_SNORM = 10;
const uint FMT_R8G8_UNORM = 16;
const uint FMT_R8G8_SNORM = 17;
const uint FMT_R8G8B8A8_UNORM = 37;
const uint FMT_R8G8B8A8_SNORM = 38;
const uint FMT_B8G8R8A8_UNORM = 44;
const uint FMT_B8G8R8A8_SNORM = 45;
const uint FMT_A8B8G8R8_UNORM = 51;
const uint FMT_A8B8G8R8_SNORM = 52;
const uint FMT_A2R10G10B10_UNORM = 58;
const uint FMT_A2R10G10B10_SNORM = 59;
const uint FMT_A2B10G10R10_UNORM = 64;
const uint FMT_A2B10G10R10_SNORM = 65;
const uint FMT_R16_UNORM = 70;
const uint FMT_R16_SNORM = 71;
const uint FMT_R16_SFLOAT = 76;
const uint FMT_R16G16_UNORM = 77;
const uint FMT_R16G16_SNORM = 78;
const uint FMT_R16G16_SFLOAT = 83;
const uint FMT_R16G16B16A16_UNORM = 91;
const uint FMT_R16G16B16A16_SNORM = 92;
const uint FMT_R16G16B16A16_SFLOAT = 97;
const uint FMT_R32_SFLOAT = 100;
const uint FMT_R32G32_SFLOAT = 103;
const uint FMT_B10G11R11_UFLOAT = 122;

// ---- Pixel values in the register form of the format's mode ----

uint determine_format_mode() {
  switch (c_format) {
    case FMT_R8_UNORM: case FMT_R8_SNORM: case FMT_R8G8_UNORM: case FMT_R8G8_SNORM:
    case FMT_R16_SFLOAT: case FMT_R16G16_SFLOAT:
      return 1;
    case FMT_R8G8B8A8_UNORM: case FMT_B8G8R8A8_UNORM: case FMT_A8B8G8R8_UNORM:
    case FMT_R8G8B8A8_SNORM: case FMT_B8G8R8A8_SNORM: case FMT_A8B8G8R8_SNORM:
    case FMT_A2R10G10B10_UNORM: case FMT_A2B10G10R10_UNORM:
    case FMT_A2R10G10B10_SNORM: case FMT_A2B10G10R10_SNORM:
    case FMT_B10G11R11_UFLOAT: case FMT_R16G16B16A16_SFLOAT:
      return 2;
    case FMT_R16_UNORM: case FMT_R16_SNORM: case FMT_R32_SFLOAT:
      return 3;
    case FMT_R16G16_UNORM: case FMT_R16G16_SNORM: case FMT_R32G32_SFLOAT:
      return 4;
    case FMT_R16G16B16A16_UNORM: case FMT_R16G16B16A16_SNORM:
      return 5;
    default:
      return 0;
  }
}

bool px_is_f16() {
  uint mode = determine_format_mode();
  return mode == 1 || mode == 2;
}

uvec4 px_set_f16(f16vec4 v) {
  switch (determine_format_mode()) {
    case 1: return uvec4(packFloat2x16(v.xy), 0, 0, 0);
    case 2: return uvec4(packFloat2x16(v.xy), packFloat2x16(v.zw), 0, 0);
    default: return uvec4(0);
  }
}

f16vec4 px_as_f16(uvec4 px) {
  switch (determine_format_mode()) {
    case 1: return f16vec4(unpackFloat2x16(px.x), 0.0hf, 0.0hf);
    case 2: return f16vec4(unpackFloat2x16(px.x), unpackFloat2x16(px.y));
    default: return f16vec4(0.0hf);
  }
}

uvec4 px_set_f32(vec4 v) {
  switch (determine_format_mode()) {
    case 1: case 2: return px_set_f16(f16vec4(v));
    case 3: return uvec4(floatBitsToUint(v.x), 0, 0, 0);
    case 4: return uvec4(floatBitsToUint(v.xy), 0, 0);
    case 5: return floatBitsToUint(v);
    default: return uvec4(0);
  }
}

vec4 px_as_f32(uvec4 px) {
  switch (determine_format_mode()) {
    case 1: case 2: return vec4(px_as_f16(px));
    case 3: return vec4(uintBitsToFloat(px.x), 0.0, 0.0, 0.0);
    case 4: return vec4(uintBitsToFloat(px.xy), 0.0, 0.0);
    case 5: return uintBitsToFloat(px);
    default: return vec4(0.0);
  }
}

uvec4 px_fadd(uvec4 a, uvec4 b) {
  if (px_is_f16())
    return px_set_f16(px_as_f16(a) + px_as_f16(b));
  return px_set_f32(px_as_f32(a) + px_as_f32(b));
}

uvec4 px_fscale(uvec4 a, vec4 b) {
  if (px_is_f16())
    return px_set_f16(px_as_f16(a) * f16vec4(b));
  return px_set_f32(px_as_f32(a) * b);
}

uvec4 px_fmix(uvec4 a, uvec4 b, float x) {
  if (px_is_f16())
    return px_set_f16(mix(px_as_f16(a), px_as_f16(b), float16_t(x)));
  return px_set_f32(mix(px_as_f32(a), px_as_f32(b), x));
}

uvec4 px_quantize(uvec4 a, vec4 b) {
  if (px_is_f16()) {
    f16vec4 scale = f16vec4(b);
    return px_set_f16(roundEven(px_as_f16(a) * scale) / scale);
  }
  return px_set_f32(roundEven(px_as_f32(a) * b) / b);
}

// ---- Per-format precision and workgroup-memory form ----

// Zero where the format is not quantised.
vec4 quantize_scale() {
  switch (c_format) {
    case FMT_R8_UNORM: case FMT_R8G8_UNORM: case FMT_R8G8B8A8_UNORM: case FMT_B8G8R8A8_UNORM:
    case FMT_A8B8G8R8_UNORM:
      return vec4(255.0);
    case FMT_R8_SNORM: case FMT_R8G8_SNORM: case FMT_R8G8B8A8_SNORM: case FMT_B8G8R8A8_SNORM:
    case FMT_A8B8G8R8_SNORM:
      return vec4(127.0);
    case FMT_A2R10G10B10_UNORM: case FMT_A2B10G10R10_UNORM:
      return vec4(1023.0, 1023.0, 1023.0, 3.0);
    case FMT_A2R10G10B10_SNORM: case FMT_A2B10G10R10_SNORM:
      return vec4(511.0, 511.0, 511.0, 1.0);
    case FMT_R16_UNORM: case FMT_R16G16_UNORM: case FMT_R16G16B16A16_UNORM:
      return vec4(65535.0);
    case FMT_R16_SNORM: case FMT_R16G16_SNORM: case FMT_R16G16B16A16_SNORM:
      return vec4(32767.0);
    default:
      return vec4(0.0);
  }
}

uvec4 quantize_pixel(uvec4 px) {
  vec4 scale = quantize_scale();
  return scale.x == 0.0 ? px : px_quantize(px, scale);
}

bool format_is_snorm() {
  switch (c_format) {
    case FMT_R8_SNORM: case FMT_R8G8_SNORM: case FMT_R8G8B8A8_SNORM: case FMT_B8G8R8A8_SNORM:
    case FMT_A8B8G8R8_SNORM: case FMT_A2R10G10B10_SNORM: case FMT_A2B10G10R10_SNORM:
    case FMT_R16_SNORM: case FMT_R16G16_SNORM: case FMT_R16G16B16A16_SNORM:
      return true;
    default:
      return false;
  }
}

// Number of components the packed form keeps.
uint stored_components() {
  switch (c_format) {
    case FMT_R8_UNORM: case FMT_R8_SNORM: case FMT_R16_UNORM: case FMT_R16_SNORM: case FMT_R32_SFLOAT:
      return 1;
    case FMT_R8G8_UNORM: case FMT_R8G8_SNORM: case FMT_R16G16_UNORM: case FMT_R16G16_SNORM:
    case FMT_R32G32_SFLOAT: case FMT_R16_SFLOAT: case FMT_R16G16_SFLOAT:
      return 2;
    case FMT_B10G11R11_UFLOAT:
      return 3;
    default:
      return 4;
  }
}

// Fixed-point fields of the normalised formats: bits per component.
uvec4 field_bits() {
  switch (c_format) {
    case FMT_A2R10G10B10_UNORM: case FMT_A2B10G10R10_UNORM:
    case FMT_A2R10G10B10_SNORM: case FMT_A2B10G10R10_SNORM:
      return uvec4(10, 10, 10, 2);
    case FMT_R16_UNORM: case FMT_R16G16_UNORM: case FMT_R16G16B16A16_UNORM:
    case FMT_R16_SNORM: case FMT_R16G16_SNORM: case FMT_R16G16B16A16_SNORM:
      return uvec4(16);
    default:
      return uvec4(8);
  }
}

bool format_is_float() {
  switch (c_format) {
    case FMT_R16_SFLOAT: case FMT_R16G16_SFLOAT: case FMT_R16G16B16A16_SFLOAT:
    case FMT_R32_SFLOAT: case FMT_R32G32_SFLOAT:
      return true;
    default:
      return false;
  }
}

uint lds_index(uvec2 coord) {
  return (63u * min(coord.y, 62u) + min(coord.x, 62u)) * c_format_dwords;
}

uint pack_b10g11r11(f16vec4 v) {
  uvec4 bits = uvec4(float16BitsToUint16(max(v, f16vec4(0.0hf))));
  return ((bits.x >> 4) & 0x7ffu) | (((bits.y >> 4) & 0x7ffu) << 11) | (((bits.z >> 5) & 0x3ffu) << 22);
}

f16vec4 unpack_b10g11r11(uint word) {
  u16vec3 bits = u16vec3((word & 0x7ffu) << 4, ((word >> 11) & 0x7ffu) << 4, ((word >> 22) & 0x3ffu) << 5);
  return f16vec4(uint16BitsToFloat16(bits), 0.0hf);
}

void store_pixel_to_lds(uvec2 coord, uvec4 px) {
  uint index = lds_index(coord);
  if (c_format == FMT_B10G11R11_UFLOAT) {
    g_pixels[index] = pack_b10g11r11(px_as_f16(px));
    return;
  }
  if (format_is_float()) {
    // The register form of these formats is their stored form.
    for (uint i = 0; i < c_format_dwords; i++)
      g_pixels[index + i] = px[i];
    return;
  }
  vec4 scale = quantize_scale();
  uvec4 bits = field_bits();
  vec4 v = px_as_f32(px);
  ivec4 fixed_value = format_is_snorm() ? ivec4(roundEven(clamp(v, -1.0, 1.0) * scale))
                                        : ivec4(roundEven(clamp(v, 0.0, 1.0) * scale));
  uvec4 fields = uvec4(fixed_value) & ((uvec4(1) << bits) - 1u);
  uint count = stored_components();
  uint words[2] = uint[2](0, 0);
  uint shift = 0;
  for (uint i = 0; i < count; i++) {
    uint word = shift >> 5;
    words[word] |= fields[i] << (shift & 31u);
    shift += bits[i];
  }
  g_pixels[index] = words[0];
  if (c_format_dwords > 1)
    g_pixels[index + 1] = words[1];
}

uvec4 load_pixel_from_lds(uvec2 coord) {
  uint index = lds_index(coord);
  if (c_format == FMT_B10G11R11_UFLOAT)
    return px_set_f16(unpack_b10g11r11(g_pixels[index]));
  if (format_is_float()) {
    uvec4 px = uvec4(0);
    for (uint i = 0; i < c_format_dwords; i++)
      px[i] = g_pixels[index + i];
    return px;
  }
  vec4 scale = quantize_scale();
  uvec4 bits = field_bits();
  uint words[2] = uint[2](g_pixels[index], c_format_dwords > 1 ? g_pixels[index + 1] : 0u);
  uint count = stored_components();
  vec4 v = vec4(0.0);
  uint shift = 0;
  for (uint i = 0; i < count; i++) {
    uint field = bitfieldExtract(words[shift >> 5], int(shift & 31u), int(bits[i]));
    if (format_is_snorm()) {
      int value = bits[i] == 8u ? int(int8_t(field)) : bitfieldExtract(int(field), 0, int(bits[i]));
      v[i] = float(value) / scale[i];
    } else {
      v[i] = float(field) / scale[i];
    }
    shift += bits[i];
  }
  return px_set_f32(v);
}

void store_pixel_to_mip(uint level, uvec2 coord, uint layer, uvec4 px) {
  imageStore(s_dst_mips[level - 1], ivec3(coord, layer), px_as_f32(px));
}

// ---- Geometry of the levels ----

struct quad_t {
  uvec4 px00;
  uvec4 px01;
  uvec4 px10;
  uvec4 px11;
};

struct rect_t {
  uvec2 origin;
  uvec2 end;
};

struct block_t {
  uint edge;
  uint pixels;
  uint log;
};

uvec2 g_mip0;
uvec2 g_groups;
uint g_odd_mask;

uvec2 mip_size(uint k) {
  return max(g_mip0 >> min(k, 31u), uvec2(1));
}

block_t determine_block_size() {
  uint s = gl_SubgroupSize;
  if (s < 4)
    return block_t(1, 1, 0);
  if (s < 16)
    return block_t(2, 4, 1);
  if (s < 64)
    return block_t(4, 16, 2);
  return block_t(8, 64, 3);
}

uvec2 decode_morton_2d(uint index) {
  uint x = (index & 1u) | ((index >> 1) & 2u) | ((index >> 2) & 4u);
  uint y = ((index >> 1) & 1u) | ((index >> 2) & 2u) | ((index >> 3) & 4u);
  return uvec2(x, y);
}

uint compute_odd_mip_mask_flat(uvec2 mip0) {
  uint m = uint(min(findMSB(mip0.x), findMSB(mip0.y)));
  uint low = m >= 32u ? ~0u : (1u << m) - 1u;
  return ((mip0.x | mip0.y) & low) | ~low;
}

rect_t compute_write_rect(uint k) {
  if (k > 6)
    return rect_t(uvec2(0), mip_size(k));
  uvec2 w = gl_WorkGroupID.xy;
  uint shift = 6 - k;
  uvec2 end = (w + 1u) << shift;
  end = mix(end, mip_size(k), equal(w + 1u, g_groups));
  return rect_t(w << shift, end);
}

rect_t compute_read_rect(uint k) {
  if (k > 6)
    return rect_t(uvec2(0), mip_size(k));
  uvec2 w = gl_WorkGroupID.xy;
  uint shift = 6 - k;
  uvec2 tail = (g_mip0 >> k) & ((1u << shift) - 1u);
  return rect_t(w << shift, ((w + 1u) << shift) + tail);
}

// Blocks in x and y, and blocks per pass.
uvec3 compute_block_properties(rect_t r) {
  block_t b = determine_block_size();
  uvec2 blocks = (r.end - r.origin + b.edge - 1u) / b.edge;
  return uvec3(blocks, 512u / b.pixels);
}

bool per_mip_tables() {
  return gl_SubgroupSize > 12;
}

void setup_per_mip_properties() {
  if (!per_mip_tables())
    return;
  uint k = gl_SubgroupInvocationID;
  rect_t w = compute_write_rect(k);
  rect_t r = compute_read_rect(k);
  uvec3 blocks = compute_block_properties(r);
  g_per_mip_base_area = u16vec2(w.origin);
  g_per_mip_write_area = u16vec2(w.end);
  g_per_mip_read_area = u16vec2(r.end);
  g_per_mip_block_info = (blocks.x & 0xffu) | ((blocks.y & 0xffu) << 8) | (blocks.z << 16);
}

// Moved as one word: subgroup operations on 16-bit types need a feature
// of their own.
uvec2 shuffle_u16x2(u16vec2 value, uint k) {
  return uvec2(unpack16(subgroupShuffle(pack32(value), k)));
}

rect_t get_write_rect(uint k) {
  if (!per_mip_tables())
    return compute_write_rect(k);
  return rect_t(shuffle_u16x2(g_per_mip_base_area, k), shuffle_u16x2(g_per_mip_write_area, k));
}

rect_t get_read_rect(uint k) {
  if (!per_mip_tables())
    return compute_read_rect(k);
  return rect_t(shuffle_u16x2(g_per_mip_base_area, k), shuffle_u16x2(g_per_mip_read_area, k));
}

uvec3 get_block_properties(uint k) {
  if (!per_mip_tables())
    return compute_block_properties(compute_read_rect(k));
  uint info = subgroupShuffle(g_per_mip_block_info, k);
  return uvec3(info & 0xffu, (info >> 8) & 0xffu, info >> 16);
}

uint tid() {
  return gl_SubgroupID * gl_SubgroupSize + gl_SubgroupInvocationID;
}

// Block coordinate and the invocation's local pixel coordinate.
void compute_block_coord(uvec2 blocks, uint first, out uvec2 block, out uvec2 local_coord) {
  block_t b = determine_block_size();
  uint index = tid() / b.pixels + first;
  uvec2 pixel = decode_morton_2d(tid() % b.pixels);
  uint by = uint((float(index) + 0.5) / float(blocks.x));
  block = uvec2(index - by * blocks.x, by);
  local_coord = b.edge * block + pixel;
}

// ---- Filters ----

uvec4 filter_base_mip(uvec2 dst) {
  vec2 uv = (vec2(dst) + 0.5) / vec2(mip_size(1));
  vec4 v = textureLod(sampler2DArray(s_base_mip, s_samplers[push_args.sampler_index]),
                      vec3(uv, float(gl_GlobalInvocationID.z)), 0.0);
  return px_set_f32(v);
}

// A zero weight takes the texel as it is: its neighbour may lie past what
// the tile holds, and garbage there could be a NaN that a product with zero
// would keep.
uvec4 interpolate_quad_at(quad_t q, vec2 c, uvec2 size) {
  uvec4 r0 = q.px00;
  uvec4 r1 = q.px01;
  vec2 t = fract(c);
  if (size.x > 1 && t.x != 0.0) {
    r0 = px_fmix(q.px00, q.px10, t.x);
    r1 = px_fmix(q.px01, q.px11, t.x);
  }
  if (size.y > 1 && t.y != 0.0)
    r0 = px_fmix(r0, r1, t.y);
  return r0;
}

vec2 source_coord(uvec2 dst, uvec2 s) {
  uvec2 d = max(s >> 1, uvec2(1));
  return vec2(dst) / vec2(d) * vec2(s) + 0.5;
}

uvec4 load_level6(uvec2 coord, uvec2 s) {
  // Texels past the level only meet a zero weight; clamping keeps the read
  // inside the image.
  ivec3 p = ivec3(min(coord, s - 1u), gl_GlobalInvocationID.z);
  return px_set_f32(imageLoad(s_dst_mips[5], p));
}

uvec4 filter_shared_mip(uvec2 dst) {
  uvec2 s = mip_size(6);
  vec2 c = source_coord(dst, s);
  uvec2 base = uvec2(c);
  quad_t q;
  q.px00 = load_level6(base, s);
  q.px10 = load_level6(base + uvec2(1, 0), s);
  q.px01 = load_level6(base + uvec2(0, 1), s);
  q.px11 = load_level6(base + uvec2(1, 1), s);
  return interpolate_quad_at(q, c, s);
}

uvec4 filter_lds_mip(uint b, uvec2 origin, uvec2 local_coord) {
  uvec2 dst = origin + local_coord;
  uvec2 s = mip_size(b);
  vec2 c = source_coord(dst, s);
  uvec2 base = uvec2(c) - 2u * origin;
  quad_t q;
  q.px00 = load_pixel_from_lds(base);
  q.px10 = load_pixel_from_lds(base + uvec2(1, 0));
  q.px01 = load_pixel_from_lds(base + uvec2(0, 1));
  q.px11 = load_pixel_from_lds(base + uvec2(1, 1));
  return interpolate_quad_at(q, c, s);
}

// ---- Reductions ----

uvec4 process_even_mips(uint level, uint last, uvec2 coord, uvec2 write_end, uvec4 px) {
  uint z = gl_GlobalInvocationID.z;
  if (all(lessThan(coord, write_end)))
    store_pixel_to_mip(level, coord, z, px);
  uint lane = gl_SubgroupInvocationID;
  uint s = gl_SubgroupSize;
  for (uint j = 1; j <= 3 && level < last; j++) {
    uint step_x = 1u << (2u * (j - 1u));
    uint step_y = 2u * step_x;
    px = px_fscale(quantize_pixel(px), vec4(0.25));
    px = px_fadd(px, subgroupShuffleXor(px, step_x));
    // Only invocations at multiples of 4^j keep the sum: where the block
    // fills the subgroup, that is the one invocation a broadcast serves.
    uvec4 other = s == 4u * step_x ? subgroupShuffle(px, step_y) : subgroupShuffleXor(px, step_y);
    px = px_fadd(px, other);
    level++;
    if (all(lessThan(coord >> j, write_end >> j)) && (lane & (4u * step_x - 1u)) == 0u)
      store_pixel_to_mip(level, coord >> j, z, px);
  }
  return px;
}

void process_lds_writeback(uvec2 local_coord, rect_t r, uint e, uvec4 px) {
  uint lane_mask = (1u << (2u * e)) - 1u;
  if (all(lessThan(r.origin + local_coord, r.end)) && (gl_SubgroupInvocationID & lane_mask) == 0u)
    store_pixel_to_lds(local_coord >> e, px);
}

// Levels the registers reduce below `level`: while the levels stay even,
// as deep as a block reaches, and never past the dispatch's last level,
// whose storage image may stand in for levels it does not write.
uint reduction_depth(uint level, uint last) {
  return min(min(uint(findLSB(g_odd_mask >> level)), determine_block_size().log), last - level);
}

uint process_base_mip(uint b, uint last) {
  uint level = b + 1;
  rect_t r = get_read_rect(level);
  rect_t w = get_write_rect(level);
  uvec3 blocks = get_block_properties(level);
  uint e = reduction_depth(level, last);
  for (uint i = 0; i < blocks.x * blocks.y; i += blocks.z) {
    uvec2 block;
    uvec2 local_coord;
    compute_block_coord(blocks.xy, i, block, local_coord);
    if (block.y >= blocks.y)
      continue;
    uvec2 p = r.origin + local_coord;
    uvec4 px = b == 0 ? filter_base_mip(p) : filter_shared_mip(p);
    px = process_even_mips(level, level + e, p, w.end, px);
    if (level + e < last)
      process_lds_writeback(local_coord, r, e, px);
  }
  return level + e;
}

uint process_lds_mip(uint b, uint last) {
  uint level = b + 1;
  rect_t r = get_read_rect(level);
  rect_t w = get_write_rect(level);
  uvec3 blocks = get_block_properties(level);
  uint e = reduction_depth(level, last);
  uint count = blocks.x * blocks.y;
  uint per_subgroup = gl_SubgroupSize / determine_block_size().pixels;
  if (count > per_subgroup) {
    for (uint i = 0; i < count; i += blocks.z) {
      uvec2 block;
      uvec2 local_coord;
      compute_block_coord(blocks.xy, i, block, local_coord);
      uvec4 px = uvec4(0);
      if (block.y < blocks.y) {
        px = filter_lds_mip(b, w.origin, local_coord);
        px = process_even_mips(level, level + e, w.origin + local_coord, w.end, px);
      }
      if (level + e < last) {
        barrier();
        if (block.y < blocks.y)
          process_lds_writeback(local_coord, r, e, px);
      }
    }
  } else {
    uvec2 block;
    uvec2 local_coord;
    compute_block_coord(blocks.xy, 0, block, local_coord);
    uvec4 px = uvec4(0);
    if (block.y < blocks.y) {
      px = filter_lds_mip(b, w.origin, local_coord);
      px = process_even_mips(level, level + e, w.origin + local_coord, w.end, px);
    }
    subgroupBarrier();
    if (block.y < blocks.y && level + e < last)
      process_lds_writeback(local_coord, r, e, px);
  }
  return level + e;
}

void process_mips(uint b, uint last) {
  uint level = process_base_mip(b, last);
  while (level < last) {
    barrier();
    level = process_lds_mip(level, last);
  }
}

bool finalize_group() {
  controlBarrier(gl_ScopeSubgroup, gl_ScopeQueueFamily, gl_StorageSemanticsImage, gl_SemanticsRelease);
  if (subgroupElect()) {
    uint done = atomicAdd(g_subgroups_done, 1u, gl_ScopeWorkgroup,
                          gl_StorageSemanticsShared | gl_StorageSemanticsImage, gl_SemanticsAcquireRelease) + 1u;
    if (done == 512u / gl_SubgroupSize) {
      g_workgroups_done = atomicAdd(push_args.ctr.counters[gl_GlobalInvocationID.z], 1u, gl_ScopeQueueFamily,
                                    gl_StorageSemanticsBuffer | gl_StorageSemanticsImage,
                                    gl_SemanticsAcquireRelease) + 1u;
    }
  }
  barrier();
  if (g_workgroups_done != g_groups.x * g_groups.y)
    return false;
  memoryBarrier(gl_ScopeQueueFamily, gl_StorageSemanticsImage, gl_SemanticsAcquire);
  return true;
}

void main() [[subgroup_uniform_control_flow]] {
  if (tid() == 0) {
    g_subgroups_done = 0;
    g_workgroups_done = 0;
  }
  g_mip0 = uvec2(textureSize(sampler2DArray(s_base_mip, s_samplers[push_args.sampler_index]), 0).xy);
  g_groups = mip_size(6);
  g_odd_mask = compute_odd_mip_mask_flat(g_mip0);
  barrier();

  setup_per_mip_properties();
  process_mips(0, min(push_args.mip_count, 6u));
  if (push_args.mip_count <= 6u)
    return;
  if (finalize_group())
    process_mips(6, push_args.mip_count);
}
