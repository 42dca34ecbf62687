// The queries of glide3x.dll as a game sees them before any device exists,
// and the version resources of the three libraries.
#include <gtest/gtest.h>

#include <windows.h>

#include <array>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "glide/glide_library.h"
#include "support/log_watch.h"
#include "support/win32_process.h"

namespace vexa {
namespace {

using GetFn = uint32_t __stdcall(uint32_t, uint32_t, int32_t*);
using GetStringFn = const char* __stdcall(uint32_t);
using SelectContextFn = int32_t __stdcall(uint32_t);
using GetProcFn = void* __stdcall(const char*);
using MemRequiredFn = uint32_t __stdcall(int32_t, int32_t, int32_t, int32_t);
using ChromaRangeFn = void __stdcall(uint32_t, uint32_t, uint32_t);

constexpr int32_t kUntouched = 0x55555555;

class Glide3xNoDevice : public testing::Test {
protected:
  test::GlideLibrary glide{L"glide3x.dll"};
};

// An answer is written whole or not at all; 0 says nothing was written,
// which 3dfx's programs take for a failure.
TEST_F(Glide3xNoDevice, GetWritesOnlyWhatFitsAndAnswersZeroForNothing) {
  ASSERT_TRUE(glide.loaded());
  struct Case {
    uint32_t pname;
    uint32_t plength;
    std::vector<int32_t> written;  // empty: nothing written
  };
  const Case cases[] = {
      {1, 4, {16}},        {1, 3, {}},           {4, 4, {64}},
      // Every word of a multi-word answer, or none (3dfx's SDK test37).
      {2, 16, {5, 6, 5, 0}}, {2, 12, {}},        {3, 8, {0, 0}},    {3, 4, {}},
      {5, 4, {256}},       {6, 4, {684}},        {7, 4, {56}},      {10, 4, {0}},
      {11, 4, {3}},        {12, 4, {}},          {13, 4, {0}},      {14, 4, {0}},
      {15, 4, {1}},        {17, 4, {1}},         {19, 4, {0}},      {23, 4, {0}},
      {36, 4, {8}},        {37, 8, {0, 0}},      {37, 4, {}},       {38, 8, {}},
      {38, 16, {0, 0, 0, 0}}, {39, 8, {0, 65535}}, {40, 8, {65535, 0}}, {42, 4, {8}},
  };
  GetFn* get = glide.get<GetFn>("grGet");
  for (const Case& c : cases) {
    std::array<int32_t, 5> params;
    params.fill(kUntouched);
    EXPECT_EQ(c.written.empty() ? 0 : c.plength, get(c.pname, c.plength, params.data())) << c.pname;
    for (size_t i = 0; i < params.size(); i++) {
      const int32_t expected = i < c.written.size() ? c.written[i] : kUntouched;
      EXPECT_EQ(expected, params[i]) << "pname " << c.pname << " plength " << c.plength << " word " << i;
    }
  }
  // No buffer: nothing to answer into.
  EXPECT_EQ(0u, get(1, 4, nullptr));
}

// Games ask every frame: each pname the library has no answer for is
// logged once. The 3.x header's GR_NUM_SWAP_HISTORY_BUFFER (18) and
// GR_VERTEX_PARAMETER (41) answer 0 where a word fits, as 3dfx's test37
// expects; the others write nothing. Only this test asks them.
TEST_F(Glide3xNoDevice, UnknownPnamesWarnOnce) {
  ASSERT_TRUE(glide.loaded());
  test::LogWatch log("glide3x.log");
  ASSERT_TRUE(log.available()) << "run through tools/wine-test, which sets TESK_LOG_PATH";
  GetFn* get = glide.get<GetFn>("grGet");
  for (int round = 0; round < 3; round++) {
    for (const uint32_t pname : {0u, 43u, 4096u}) {
      int32_t value = kUntouched;
      EXPECT_EQ(0u, get(pname, 4, &value)) << pname;
      EXPECT_EQ(kUntouched, value) << pname;
    }
    for (const uint32_t pname : {18u, 41u}) {
      std::array<int32_t, 2> value = {kUntouched, kUntouched};
      EXPECT_EQ(4u, get(pname, 4, value.data())) << pname;
      EXPECT_EQ((std::array<int32_t, 2>{0, kUntouched}), value) << pname;
      value[0] = kUntouched;
      EXPECT_EQ(0u, get(pname, 3, value.data())) << pname;
      EXPECT_EQ(kUntouched, value[0]) << pname << " with 3 bytes";
    }
  }
  for (const char* pname : {"0", "18", "41", "43", "4096"})
    EXPECT_EQ(1u, log.count(std::string("warn:  Unknown grGet pname: ") + pname + "\n")) << pname;
  EXPECT_EQ(0u, log.count("pname: 1\n"));
}

// No context is valid before a device and its output exist.
TEST_F(Glide3xNoDevice, SelectContextAnswersFalse) {
  ASSERT_TRUE(glide.loaded());
  for (const uint32_t context : {0u, 1u, 2u})
    EXPECT_EQ(0, glide.get<SelectContextFn>("grSelectContext")(context)) << context;
}

TEST_F(Glide3xNoDevice, Strings) {
  ASSERT_TRUE(glide.loaded());
  GetStringFn* getString = glide.get<GetStringFn>("grGetString");
  EXPECT_STREQ("FOGCOORD TEXMIRROR ", getString(0xA0));
  EXPECT_STREQ("TESK", getString(0xA1));
  EXPECT_STREQ("Glide", getString(0xA2));
  EXPECT_STREQ("TESK", getString(0xA3));
  EXPECT_STREQ("3.0", getString(0xA4));
  EXPECT_EQ(nullptr, getString(0xA5));
  EXPECT_EQ(nullptr, getString(0));
}

TEST_F(Glide3xNoDevice, ProcAddressHandsOutTheFourExtensionsByExactName) {
  ASSERT_TRUE(glide.loaded());
  test::LogWatch log("glide3x.log");
  ASSERT_TRUE(log.available()) << "run through tools/wine-test, which sets TESK_LOG_PATH";
  GetProcFn* getProc = glide.get<GetProcFn>("grGetProcAddress");
  std::set<void*> entries;
  for (const char* name : {"grChromaRangeExt", "grChromaRangeModeExt", "grTexChromaModeExt", "grTexChromaRangeExt"}) {
    void* entry = getProc(name);
    EXPECT_NE(nullptr, entry) << name;
    entries.insert(entry);
    // Reached only through grGetProcAddress, never exported.
    EXPECT_EQ(nullptr, glide.get<void()>(name)) << name;
  }
  EXPECT_EQ(4u, entries.size());
  reinterpret_cast<ChromaRangeFn*>(getProc("grChromaRangeExt"))(0x00FF00FF, 0x00101010, 1);

  EXPECT_EQ(nullptr, getProc("grchromarangeext"));
  EXPECT_EQ(nullptr, getProc("grChromaRangeExt "));
  EXPECT_EQ(nullptr, getProc(nullptr));
  EXPECT_EQ(1u, log.count("err:   Unsupported extension: grchromarangeext\n"));
  EXPECT_EQ(1u, log.count("err:   Unsupported extension: grChromaRangeExt \n"));
}

// 3.x codes are log2 values the front end takes as they are; the same chain
// in 2.x codes must need the same memory.
TEST_F(Glide3xNoDevice, TextureMemoryWithoutDeviceInLog2Codes) {
  ASSERT_TRUE(glide.loaded());
  test::GlideLibrary glide2x;
  ASSERT_TRUE(glide2x.loaded());
  constexpr int32_t kRgb565 = 0xA;
  // 256x256 down to 1x1 at two bytes a texel, rounded up to 8.
  EXPECT_EQ(174768u, glide.get<MemRequiredFn>("grTexCalcMemRequired")(0, 8, 0, kRgb565));
  EXPECT_EQ(174768u, glide2x.get<MemRequiredFn>("grTexCalcMemRequired")(8, 0, 3, kRgb565));
  // 8:1 at 256 wide: 256x32 down, the 2.x aspect code 0.
  EXPECT_EQ(glide2x.get<MemRequiredFn>("grTexCalcMemRequired")(8, 0, 0, kRgb565),
            glide.get<MemRequiredFn>("grTexCalcMemRequired")(0, 8, 3, kRgb565));
}

std::wstring VersionString(const std::vector<char>& info, const wchar_t* name) {
  void* value = nullptr;
  UINT length = 0;
  const std::wstring path = std::wstring(L"\\StringFileInfo\\080904b0\\") + name;
  if (!VerQueryValueW(info.data(), path.c_str(), &value, &length) || !length)
    return L"(missing)";
  return std::wstring(static_cast<const wchar_t*>(value));
}

TEST(GlideVersionResource, EachLibraryNamesItself) {
  struct Case {
    const wchar_t* file;
    const wchar_t* description;
  };
  for (const Case& c : {Case{L"glide.dll", L"Glide 1x Runtime"}, Case{L"glide2x.dll", L"Glide 2x Runtime"},
                        Case{L"glide3x.dll", L"Glide 3x Runtime"}}) {
    const std::wstring path = test::exeFolder() + L"\\" + c.file;
    DWORD handle = 0;
    const DWORD size = GetFileVersionInfoSizeW(path.c_str(), &handle);
    ASSERT_NE(0u, size) << str::fromws(c.file);
    std::vector<char> info(size);
    ASSERT_TRUE(GetFileVersionInfoW(path.c_str(), 0, size, info.data()));
    const std::pair<const wchar_t*, std::wstring> fields[] = {
        {L"CompanyName", L"TESK"},
        {L"ProductName", L"TESK"},
        {L"FileDescription", c.description},
        {L"InternalName", c.file},
        {L"OriginalFilename", c.file},
        {L"FileVersion", L"10.0.17763.1 (WinBuild.160101.0800)"},
        {L"ProductVersion", L"10.0.17763.1"},
    };
    for (const auto& [name, expected] : fields)
      EXPECT_EQ(str::fromws(expected.c_str()), str::fromws(VersionString(info, name).c_str()))
          << str::fromws(c.file) << " " << str::fromws(name);
  }
}

}  // namespace
}  // namespace vexa
