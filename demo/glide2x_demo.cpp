// A small animated Glide 2.x scene on a 640x480 window, drawn through
// glide2x.dll alone:
//   glide2x_demo [--frames N] [--capture PATH]
// It draws N frames (120 by default), prints how long they took and, under
// tools/screen-test, draws frame N again, asks for a capture once the
// screen shows the scene and copies the raw RGB image to PATH. Frame N
// looks the same on every run: the animation follows the frame number,
// never the clock, and the static objects are the same in every frame.
//
// The static objects are where tests look:
//   the palette-textured square     x 40..200,  y 40..200  (20-pixel texels)
//   the near and far squares        x 40..200 and 120..280, y 260..420 and 300..460
//   the fogged far bar              x 380..600, y 260..320
//   the red bar under the blue veil x 380..600, y 360..420 / 440..540, 340..460
//   the LFB panel                   x 560..623, y 8..39
#include <windows.h>

#include <tesk/glide2x.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr int kWidth = 640;
constexpr int kHeight = 480;
// Games add 3 * 2^18 to window coordinates to snap them to the hardware's
// sixteenth-pixel grid; the static objects do so too.
constexpr float kSnapBias = 786432.0f;

constexpr GrColor_t kClearColor = 0x00182838;
constexpr GrColor_t kFogColor = 0x00607080;
constexpr int kPanelX = 560;
constexpr int kPanelY = 8;
constexpr int kPanelWidth = 64;
constexpr int kPanelHeight = 32;

// The palette and its 8x8 checker of four colours.
constexpr FxU32 kPalette[4] = {0x00FF0000, 0x0000FF00, 0x000000FF, 0x00FFFF00};

struct Options {
  int frames = 120;
  std::string capture;
};

GrVertex Vertex(float x, float y, FxU32 rgb, float ooz, float alpha = 255.0f) {
  GrVertex v = {};
  v.x = x;
  v.y = y;
  v.r = float((rgb >> 16) & 0xFF);
  v.g = float((rgb >> 8) & 0xFF);
  v.b = float(rgb & 0xFF);
  v.a = alpha;
  v.ooz = ooz;
  v.oow = 1.0f;
  return v;
}

// An axis-aligned rectangle as two triangles; `bias` snaps its corners.
void Rectangle(float x0, float y0, float x1, float y1, FxU32 rgb, float ooz, float alpha, float oow, bool bias) {
  const float b = bias ? kSnapBias : 0.0f;
  GrVertex v[4] = {Vertex(x0 + b, y0 + b, rgb, ooz, alpha), Vertex(x1 + b, y0 + b, rgb, ooz, alpha),
                   Vertex(x1 + b, y1 + b, rgb, ooz, alpha), Vertex(x0 + b, y1 + b, rgb, ooz, alpha)};
  // Texture coordinates span the whole texture: 256 along a square's side.
  const float s[4] = {0, 256, 256, 0};
  const float t[4] = {0, 0, 256, 256};
  for (int i = 0; i < 4; ++i) {
    v[i].oow = oow;
    v[i].tmuvtx[0].sow = s[i] * oow;
    v[i].tmuvtx[0].tow = t[i] * oow;
    v[i].tmuvtx[0].oow = oow;
  }
  grDrawTriangle(&v[0], &v[1], &v[2]);
  grDrawTriangle(&v[0], &v[2], &v[3]);
}

// The panel written through the LFB in 8888, so the rest of the frame keeps
// its full colour depth.
std::vector<FxU32> PanelPixels() {
  std::vector<FxU32> pixels(kPanelWidth * kPanelHeight);
  for (int y = 0; y < kPanelHeight; ++y)
    for (int x = 0; x < kPanelWidth; ++x)
      pixels[y * kPanelWidth + x] = 0xFF000000u | FxU32(x * 4) << 16 | FxU32(y * 8) << 8 | ((x / 8 + y / 8) % 2 ? 0xF0 : 0x10);
  return pixels;
}

struct Textures {
  GrTexInfo palette{};
  GrTexInfo rgb565{};
  FxU32 paletteStart = 0;
  FxU32 rgb565Start = 0;
  std::vector<FxU8> paletteTexels;
  std::vector<FxU16> rgb565Texels;
};

void DownloadTextures(Textures& textures) {
  textures.paletteTexels.resize(8 * 8);
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x)
      textures.paletteTexels[y * 8 + x] = FxU8((x + y) % 2 + 2 * ((x / 4 + y / 4) % 2));
  textures.palette = {GR_LOD_8, GR_LOD_8, GR_ASPECT_1x1, GR_TEXFMT_P_8, textures.paletteTexels.data()};

  // Rings of red fading into green, with blue rising towards the corners.
  textures.rgb565Texels.resize(16 * 16);
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 16; ++x) {
      const int ring = int(std::sqrt(float((x - 8) * (x - 8) + (y - 8) * (y - 8))));
      const FxU16 red = FxU16((ring % 2) ? 31 : 8);
      const FxU16 green = FxU16(ring * 5);
      const FxU16 blue = FxU16((x + y) % 32);
      textures.rgb565Texels[y * 16 + x] = FxU16(red << 11 | green << 5 | blue);
    }
  textures.rgb565 = {GR_LOD_16, GR_LOD_16, GR_ASPECT_1x1, GR_TEXFMT_RGB_565, textures.rgb565Texels.data()};

  GuTexPalette palette = {};
  for (int i = 0; i < 4; ++i)
    palette.data[i] = kPalette[i];
  grTexDownloadTable(GR_TMU0, GR_TEXTABLE_PALETTE, &palette);
  textures.paletteStart = grTexMinAddress(GR_TMU0);
  textures.rgb565Start = textures.paletteStart + grTexTextureMemRequired(GR_MIPMAPLEVELMASK_BOTH, &textures.palette);
  grTexDownloadMipMap(GR_TMU0, textures.paletteStart, GR_MIPMAPLEVELMASK_BOTH, &textures.palette);
  grTexDownloadMipMap(GR_TMU0, textures.rgb565Start, GR_MIPMAPLEVELMASK_BOTH, &textures.rgb565);
}

// Vertex colour alone, or the texel scaled by it.
void ShadeWithTexture(bool textured) {
  if (textured)
    grColorCombine(GR_COMBINE_FUNCTION_SCALE_OTHER, GR_COMBINE_FACTOR_LOCAL, GR_COMBINE_LOCAL_ITERATED,
                   GR_COMBINE_OTHER_TEXTURE, FXFALSE);
  else
    grColorCombine(GR_COMBINE_FUNCTION_LOCAL, GR_COMBINE_FACTOR_NONE, GR_COMBINE_LOCAL_ITERATED,
                   GR_COMBINE_OTHER_NONE, FXFALSE);
}

void SetUpState() {
  grDepthBufferMode(GR_DEPTHBUFFER_ZBUFFER);
  grDepthBufferFunction(GR_CMP_LESS);
  grDepthMask(FXTRUE);
  grCullMode(GR_CULL_DISABLE);
  grAlphaCombine(GR_COMBINE_FUNCTION_LOCAL, GR_COMBINE_FACTOR_NONE, GR_COMBINE_LOCAL_ITERATED, GR_COMBINE_OTHER_NONE,
                 FXFALSE);
  grTexCombine(GR_TMU0, GR_COMBINE_FUNCTION_LOCAL, GR_COMBINE_FACTOR_NONE, GR_COMBINE_FUNCTION_LOCAL,
               GR_COMBINE_FACTOR_NONE, FXFALSE, FXFALSE);
  grTexFilterMode(GR_TMU0, GR_TEXTUREFILTER_POINT_SAMPLED, GR_TEXTUREFILTER_POINT_SAMPLED);
  grTexClampMode(GR_TMU0, GR_TEXTURECLAMP_CLAMP, GR_TEXTURECLAMP_CLAMP);
  grTexMipMapMode(GR_TMU0, GR_MIPMAP_DISABLE, FXFALSE);

  GrFog_t fog[GR_FOG_TABLE_SIZE];
  guFogGenerateExp(fog, 0.002f);
  grFogTable(fog);
  grFogColorValue(kFogColor);
}

void DrawFrame(int frame, Textures& textures, const std::vector<FxU32>& panel) {
  grBufferClear(kClearColor, 0, 0xFFFF);

  // The palette checker, point sampled and untinted: its texels reach the
  // screen as the palette holds them.
  ShadeWithTexture(true);
  grTexSource(GR_TMU0, textures.paletteStart, GR_MIPMAPLEVELMASK_BOTH, &textures.palette);
  Rectangle(40, 40, 200, 200, 0xFFFFFF, 20000, 255, 1.0f, true);

  // The 565 rings on a square turning about its centre, tinted by Gouraud
  // colours and cut by a shaded triangle that passes through its depth.
  grTexSource(GR_TMU0, textures.rgb565Start, GR_MIPMAPLEVELMASK_BOTH, &textures.rgb565);
  const float angle = float(frame) * 0.05f;
  const float cx = 400, cy = 130, radius = 90;
  const FxU32 tints[4] = {0xFFFFFF, 0xFFC0C0, 0xC0FFC0, 0xC0C0FF};
  GrVertex quad[4];
  for (int i = 0; i < 4; ++i) {
    const float a = angle + float(i) * 1.5707964f;
    quad[i] = Vertex(cx + radius * std::cos(a), cy + radius * std::sin(a), tints[i], 30000);
    quad[i].tmuvtx[0].sow = (i == 1 || i == 2) ? 256.0f : 0.0f;
    quad[i].tmuvtx[0].tow = (i >= 2) ? 256.0f : 0.0f;
    quad[i].tmuvtx[0].oow = 1.0f;
  }
  grDrawTriangle(&quad[0], &quad[1], &quad[2]);
  grDrawTriangle(&quad[0], &quad[2], &quad[3]);

  ShadeWithTexture(false);
  const float sweep = float(frame % 90) * 2.0f;
  GrVertex tri[3] = {Vertex(300 + sweep, 50, 0xFF4000, 10000), Vertex(420 + sweep, 210, 0x00FF80, 50000),
                     Vertex(260 + sweep, 220, 0x4060FF, 50000)};
  grDrawTriangle(&tri[0], &tri[1], &tri[2]);

  // A near square drawn before a far one it partly hides.
  Rectangle(40, 260, 200, 420, 0xFFE000, 8000, 255, 1.0f, true);
  Rectangle(120, 300, 280, 460, 0x00C040, 40000, 255, 1.0f, true);

  // A white bar so far away that table fog turns it into the fog colour.
  grFogMode(GR_FOG_WITH_TABLE);
  Rectangle(380, 260, 600, 320, 0xFFFFFF, 60000, 255, 1.0f / 4000.0f, false);
  grFogMode(GR_FOG_DISABLE);

  // A half-transparent blue veil over a red bar and the background.
  Rectangle(380, 360, 600, 420, 0xFF0000, 30000, 255, 1.0f, false);
  grAlphaBlendFunction(GR_BLEND_SRC_ALPHA, GR_BLEND_ONE_MINUS_SRC_ALPHA, GR_BLEND_ONE, GR_BLEND_ZERO);
  grDepthMask(FXFALSE);
  Rectangle(440, 340, 540, 460, 0x0000FF, 20000, 128, 1.0f, false);
  grDepthMask(FXTRUE);
  grAlphaBlendFunction(GR_BLEND_ONE, GR_BLEND_ZERO, GR_BLEND_ONE, GR_BLEND_ZERO);

  grLfbWriteRegion(GR_BUFFER_BACKBUFFER, kPanelX, kPanelY, GR_LFB_SRC_FMT_8888, kPanelWidth, kPanelHeight,
                   kPanelWidth * 4, panel.data());
  grBufferSwap(1);
}

// Asks tools/screen-test for `xwd -root` of the display (TESK_SCREEN_DIR
// names the folder of its request and answer files); the answer is raw RGB
// in "capture.rgb".
bool RequestCapture(const std::string& dir) {
  const std::string request = dir + "capture.request";
  const std::string done = dir + "capture.done";
  DeleteFileA(done.c_str());
  CloseHandle(CreateFileA(request.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr));
  for (int wait = 0; GetFileAttributesA(done.c_str()) == INVALID_FILE_ATTRIBUTES; ++wait) {
    if (wait == 3000) {
      std::fprintf(stderr, "glide2x_demo: no capture came\n");
      return false;
    }
    Sleep(20);
  }
  DeleteFileA(request.c_str());
  DeleteFileA(done.c_str());
  return true;
}

// Whether the bottom right pixel of a capture holds the clear colour, which
// no moving object reaches.
bool ShowsClearCorner(const std::string& capture) {
  FILE* file = std::fopen(capture.c_str(), "rb");
  if (!file)
    return false;
  unsigned char rgb[3] = {};
  const bool read = std::fseek(file, long(kWidth * kHeight - 1) * 3, SEEK_SET) == 0 && std::fread(rgb, 1, 3, file) == 3;
  std::fclose(file);
  return read && GrColor_t(rgb[0] << 16 | rgb[1] << 8 | rgb[2]) == kClearColor;
}

// Captures the screen into `path` once it shows a frame. A swap's return
// says the present call was made, not that the X server has the picture:
// on a loaded machine the image reached the screen over a second later. So
// it asks again until the corner shows the clear colour, 30 s at most, and
// keeps the last capture either way for the caller to judge.
bool CaptureScreen(const std::string& path) {
  const char* dirValue = std::getenv("TESK_SCREEN_DIR");
  if (!dirValue) {
    std::fprintf(stderr, "glide2x_demo: --capture needs tools/screen-test\n");
    return false;
  }
  const std::string dir = std::string(dirValue) + "\\";
  const std::string capture = dir + "capture.rgb";
  const ULONGLONG deadline = GetTickCount64() + 30000;
  for (;;) {
    if (!RequestCapture(dir))
      return false;
    if (ShowsClearCorner(capture) || GetTickCount64() >= deadline)
      break;
    Sleep(50);
  }
  return CopyFileA(capture.c_str(), path.c_str(), FALSE);
}

bool ParseOptions(int argc, char** argv, Options& options) {
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::strcmp(argv[i], "--frames") == 0)
      options.frames = std::atoi(argv[i + 1]);
    else if (std::strcmp(argv[i], "--capture") == 0)
      options.capture = argv[i + 1];
    else
      return false;
  }
  return argc % 2 == 1 && options.frames > 0;
}

HWND CreateDemoWindow() {
  WNDCLASSA windowClass = {};
  windowClass.lpfnWndProc = DefWindowProcA;
  windowClass.hInstance = GetModuleHandleA(nullptr);
  windowClass.lpszClassName = "glide2x_demo";
  RegisterClassA(&windowClass);
  return CreateWindowA("glide2x_demo", "Glide 2.x demo", WS_POPUP | WS_VISIBLE, 0, 0, kWidth, kHeight, nullptr,
                       nullptr, windowClass.hInstance, nullptr);
}

void PumpMessages() {
  MSG message;
  while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(&message);
    DispatchMessageA(&message);
  }
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  if (!ParseOptions(argc, argv, options)) {
    std::fprintf(stderr, "usage: glide2x_demo [--frames N] [--capture PATH]\n");
    return 2;
  }
  HWND window = CreateDemoWindow();
  grGlideInit();
  grSstSelect(0);
  if (!window || !grSstWinOpen(uintptr_t(window), GR_RESOLUTION_640x480, GR_REFRESH_60Hz, GR_COLORFORMAT_ARGB,
                               GR_ORIGIN_UPPER_LEFT, 2, 1)) {
    std::fprintf(stderr, "glide2x_demo: grSstWinOpen failed\n");
    grGlideShutdown();
    return 1;
  }
  Textures textures;
  DownloadTextures(textures);
  SetUpState();
  const std::vector<FxU32> panel = PanelPixels();

  LARGE_INTEGER frequency, start, end;
  QueryPerformanceFrequency(&frequency);
  QueryPerformanceCounter(&start);
  for (int frame = 1; frame <= options.frames; ++frame) {
    PumpMessages();
    DrawFrame(frame, textures, panel);
  }
  QueryPerformanceCounter(&end);
  const double seconds = double(end.QuadPart - start.QuadPart) / double(frequency.QuadPart);
  std::printf("frames: %d, seconds: %.2f, frames/s: %.1f\n", options.frames, seconds, options.frames / seconds);

  bool captured = true;
  if (!options.capture.empty()) {
    // Frame N again, a few times: once these swaps return, frame N's own
    // presents are made, a swap presenting the buffer of the one before.
    for (int again = 0; again < 3; ++again)
      DrawFrame(options.frames, textures, panel);
    captured = CaptureScreen(options.capture);
  }
  grSstWinClose();
  grGlideShutdown();
  DestroyWindow(window);
  return captured ? 0 : 1;
}
