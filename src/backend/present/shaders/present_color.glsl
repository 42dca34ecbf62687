// Colour conversions shared by the presentation shaders. The working space
// is linear scRGB (1.0 = 80 nits); SDR white sits at 203 nits.

const uint VK_COLOR_SPACE_SRGB_NONLINEAR_KHR = 0u;
const uint VK_COLOR_SPACE_EXTENDED_SRGB_LINEAR_EXT = 1000104002u;
const uint VK_COLOR_SPACE_HDR10_ST2084_EXT = 1000104008u;
const uint VK_COLOR_SPACE_PASS_THROUGH_EXT = 1000104013u;

// Values other than the three converted spaces are taken as they are.
bool is_pass_through(uint space) {
  return space != VK_COLOR_SPACE_SRGB_NONLINEAR_KHR && space != VK_COLOR_SPACE_EXTENDED_SRGB_LINEAR_EXT &&
         space != VK_COLOR_SPACE_HDR10_ST2084_EXT;
}

const float SDR_WHITE_NITS = 203.0;
const float SC_RGB_WHITE_NITS = 80.0;

vec3 linear_to_srgb(vec3 c) {
  return mix(1.055 * pow(c, vec3(1.0 / 2.4)) - 0.055, 12.92 * c, lessThanEqual(c, vec3(0.0031308)));
}

vec3 srgb_to_linear(vec3 c) {
  return mix(pow((c + 0.055) / 1.055, vec3(2.4)), c / 12.92, lessThanEqual(c, vec3(0.04045)));
}

const float PQ_M1 = 0.1593017578125;
const float PQ_M2 = 78.84375;
const float PQ_C1 = 0.8359375;
const float PQ_C2 = 18.8515625;
const float PQ_C3 = 18.6875;

vec3 nits_to_pq(vec3 nits) {
  vec3 ym = pow(clamp(nits / 10000.0, 0.0, 1.0), vec3(PQ_M1));
  return pow((PQ_C1 + PQ_C2 * ym) / (1.0 + PQ_C3 * ym), vec3(PQ_M2));
}

vec3 pq_to_nits(vec3 pq) {
  vec3 p = pow(pq, vec3(1.0 / PQ_M2));
  return 10000.0 * pow(max(p - PQ_C1, 0.0) / (PQ_C2 - PQ_C3 * p), vec3(1.0 / PQ_M1));
}

vec3 nits_to_sc_rgb(vec3 nits) {
  return nits / SC_RGB_WHITE_NITS;
}

vec3 sc_rgb_to_nits(vec3 value) {
  return value * SC_RGB_WHITE_NITS;
}

// BT.709 to BT.2020 primaries (ITU-R BT.2087), column by column.
const mat3 rec709_to_rec2020 = mat3(
    vec3(0.6274039, 0.0690973, 0.0163914),
    vec3(0.3292829, 0.9195404, 0.0880134),
    vec3(0.0433131, 0.0113622, 0.8955953));

mat3 rec2020_to_rec709() {
  return inverse(rec709_to_rec2020);
}
