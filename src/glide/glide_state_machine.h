#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <tuple>
#include <unordered_map>
#include <vector>

#include "glide/glide_state.h"

namespace vexa {

// The Glide state of one device: the state record, the per-TMU records, the
// dirty word and the saved states and vertex layouts. Setters compare,
// store and mark; they record nothing, and the next draw re-records what
// the dirty word names. No setter locks: the device adds its lock around
// the operations that need one.
class GlideStateMachine {
public:
  // The size the Glide 3.x layer reports for a saved vertex layout.
  static constexpr uint32_t kVertexLayoutSize = 56;
  // What games set aside for a saved state: a Glide 2.x GrState (the Glide
  // 1.x library shares its exports), and the size the 3.x layer reports.
  static constexpr uint32_t kStateSize2x = 312;
  static constexpr uint32_t kStateSize3x = 684;

  explicit GlideStateMachine(uint32_t numTMUs);

  GlideStateMachine(const GlideStateMachine&) = delete;
  GlideStateMachine& operator=(const GlideStateMachine&) = delete;

  const GlideState& State() const { return m_state; }
  uint32_t NumTMUs() const { return m_numTMUs; }

  // Each GlideTMU keeps its settings here, in the record of its index.
  GlideTMUState& TMUState(uint32_t index) { return m_tmus[index]; }
  const GlideTMUState& TMUState(uint32_t index) const { return m_tmus[index]; }

  uint32_t Dirty() const { return m_dirty; }
  void ClearDirty(uint32_t bits) { m_dirty &= ~bits; }
  void MarkDirty(uint32_t bits) { m_dirty |= bits; }

  // Every value back to its default except fog colour and fog table; the
  // vertex layout becomes empty (stride 0) until a parameter is set again.
  void ResetState();

  void SetBlendFunction(FxI32 rgbSource, FxI32 rgbDestination, FxI32 alphaSource, FxI32 alphaDestination);
  void SetAlphaCombine(FxI32 function, FxI32 factor, FxI32 local, FxI32 other, FxI32 invert);
  void SetAlphaControlsITRGBLighting(FxI32 enable);
  void SetAlphaTestFunction(FxI32 function);
  void SetAlphaTestReference(FxU32 value);
  void SetChromakeyMode(FxI32 mode);
  void SetChromakeyValue(GrColor_t color);
  void SetColorCombine(FxI32 function, FxI32 factor, FxI32 local, FxI32 other, FxI32 invert);
  void SetColorMask(FxI32 rgb, FxI32 alpha);
  void SetConstantColor(GrColor_t color);
  // Components 0..255, packed in the current colour format.
  void SetConstantColor4(float alpha, float red, float green, float blue);
  void SetCullMode(FxI32 mode);
  void SetDepthBiasLevel(FxI32 level);
  void SetDepthFunction(FxI32 function);
  void SetDepthBufferMode(FxI32 mode);
  void SetDepthMask(FxI32 enable);
  void SetDepthRange(float nearValue, float farValue);
  void SetDitherMode(FxI32 mode);
  void SetGamma(float red, float green, float blue);
  void SetFogColor(GrColor_t color);
  void SetFogMode(FxI32 mode);
  // Reads the 64 entries of a Glide fog table.
  void SetFogTable(const FxU8* table);
  void SetStippleMode(FxI32 mode);
  void SetStipplePattern(FxU32 pattern);
  void SetViewport(FxI32 x, FxI32 y, FxI32 width, FxI32 height);
  void SetClipWindow(FxI32 minX, FxI32 minY, FxI32 maxX, FxI32 maxY);
  void SetCoordinateSpace(FxI32 space);
  void SetOrigin(FxI32 origin);
  // The colour format of grSstWinOpen, which the shaders' shared data carries.
  void SetColorFormat(GrColorFormat_t format) { Update(m_state.colorFormat, format, GlideDirtyFlag::SharedPushData); }
  // 1 when the layout changed.
  uint32_t SetVertexLayoutParam(FxU32 code, FxU32 enable, FxI32 offset);

  // Per-TMU setters; an index outside the board's TMUs does nothing.
  void SetTexCombine(FxI32 tmu, FxI32 rgbFunction, FxI32 rgbFactor, FxI32 alphaFunction, FxI32 alphaFactor,
                     FxI32 rgbInvert, FxI32 alphaInvert);
  void SetTexClampMode(FxI32 tmu, FxI32 clampS, FxI32 clampT);
  void SetTexDetailControl(FxI32 tmu, FxI32 lodBias, FxU32 scale, float detailMax);
  void SetTexFilterMode(FxI32 tmu, FxI32 minFilter, FxI32 magFilter);
  void SetTexLodBias(FxI32 tmu, float bias);
  void SetTexMipMapMode(FxI32 tmu, FxI32 mode, FxI32 lodBlend);
  // LODs and aspect in log2 form. Marks nothing: the draw finds out itself
  // whether the texture changed.
  void SetTexSource(FxI32 tmu, FxU32 startAddress, FxU32 evenOdd, FxI32 smallLod, FxI32 largeLod, FxI32 aspect,
                    FxU32 format);

  // Whole combine units from the Glide 2.x preset numbers.
  void SetColorCombineFunction(FxU32 preset);
  void SetAlphaSource(FxU32 preset);
  void SetTexCombineFunction(FxI32 tmu, FxU32 preset);
  void SetHint(FxU32 type, FxU32 value);
  void SetRenderBuffer(FxU32 buffer);

  // A saved state is written into the game's buffer of `size` bytes, whole
  // where it fits, and so is a saved vertex layout into its 56; restoring a
  // buffer this library never filled does nothing. Null buffers do nothing.
  void GetState(void* buffer, uint32_t size);
  void SetState(const void* buffer, uint32_t size);
  void SaveVertexLayout(void* buffer);
  // False when the buffer is not a saved layout (or null).
  bool RestoreVertexLayout(const void* buffer);

  // The saved states and layouts too large for the game's buffer that are
  // kept here: what the saves of a game cost in memory.
  size_t KeptStates() const { return m_savedStates.entries.size(); }
  size_t KeptLayouts() const { return m_savedLayouts.entries.size(); }

private:
  bool ValidTMU(FxI32 tmu) const { return tmu >= 0 && uint32_t(tmu) < m_numTMUs; }

  // Stores value when it differs and adds bits to the dirty word.
  template <typename T>
  void Update(T& stored, const T& value, uint32_t bits) {
    if (stored == value)
      return;
    stored = value;
    m_dirty |= bits;
  }

  // The same for several fields that change as one: std::tie(fields...).
  template <typename... T>
  void UpdateAll(std::tuple<T&...> stored, const std::tuple<T...>& values, uint32_t bits) {
    if (stored == values)
      return;
    stored = values;
    m_dirty |= bits;
  }

  // The saved records of one kind, states or layouts, framed in the game's
  // buffer under the kind's own magic words. Those whose encoding outgrows
  // the buffer are kept here for the device's life, each content once in
  // the order first saved, and the buffer refers to one by its index: the
  // game may hold a copy of the buffer anywhere.
  struct SavedRecords {
    // 'S' for states, 'L' for layouts.
    explicit SavedRecords(char kind);

    // `encoded` into the buffer of `size` bytes, or a reference to it.
    void Write(void* buffer, uint32_t size, const std::string& encoded);
    // The encoding a buffer of `size` bytes holds or refers to, read no
    // further than that; false for a buffer this library never filled with
    // a record of this kind.
    bool Read(const void* buffer, uint32_t size, std::string_view& encoded) const;

    const uint32_t inBuffer;
    const uint32_t kept;
    const uint32_t id;
    std::unordered_map<std::string, uint32_t> byEncoding;
    std::vector<const std::string*> entries;
  };

  const uint32_t m_numTMUs;
  uint32_t m_dirty = 0;
  GlideState m_state;
  std::array<GlideTMUState, kGlideMaxTMUs> m_tmus = {};
  SavedRecords m_savedStates{'S'};
  SavedRecords m_savedLayouts{'L'};
};

// grDepthBiasLevel of Glide 2.x passes the low 16 bits of its argument,
// sign-extended.
constexpr FxI32 GlideDepthBiasFrom2x(FxI32 level) { return int16_t(uint16_t(uint32_t(level))); }

}  // namespace vexa
