#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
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
  // The size the Glide 3.x layer reports for a saved vertex layout; the
  // game's buffer only ever receives a handle.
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
  // where it fits; restoring a buffer this library never filled does
  // nothing. Null buffers do nothing. A saved vertex layout is a handle in
  // the first 32-bit word that stands for a copy kept here.
  void GetState(void* buffer, uint32_t size);
  void SetState(const void* buffer, uint32_t size);
  void SaveVertexLayout(void* buffer);
  // False when the handle is unknown (or the buffer null).
  bool RestoreVertexLayout(const void* buffer);

  // The saved states too large for the game's buffer that are kept here,
  // and the distinct saved layouts and the runs of handles that stand for
  // them: what the saves of a game cost in memory.
  size_t KeptStates() const { return m_keptStates.entries.size(); }
  size_t SavedLayoutBodies() const { return m_savedLayouts.byContent.size(); }
  size_t SavedLayoutRuns() const { return m_savedLayouts.runs.size(); }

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

  // The saved vertex layouts. Saves of an equal layout share one stored
  // body, and consecutive handles of one body one run, so a game that saves
  // an unchanged layout every frame does not grow the store. Every handle
  // handed out stays restorable: the game may have copied its buffer
  // anywhere.
  template <typename T>
  struct SavedStore {
    // The handles from `first` up to the next run's first, or to the last
    // handle, stand for `body`.
    struct Run {
      uint32_t first;
      const T* body;
    };

    std::atomic<uint32_t> lastHandle{0};
    // In handle order: each save extends the last run or starts one.
    std::vector<Run> runs;
    std::unordered_map<std::string, std::unique_ptr<const T>> byContent;

    uint32_t Save(const T& value, const std::string& contentKey);
    const T* Find(uint32_t handle) const;
  };

  // The encodings of saved states larger than the game's buffer, each
  // content once, in the order first saved; the buffer holds the index.
  struct StateStore {
    StateStore();

    const uint32_t id;
    std::unordered_map<std::string, uint32_t> byEncoding;
    std::vector<const std::string*> entries;
  };

  const uint32_t m_numTMUs;
  uint32_t m_dirty = 0;
  GlideState m_state;
  std::array<GlideTMUState, kGlideMaxTMUs> m_tmus = {};
  StateStore m_keptStates;
  SavedStore<GlideVertexLayout> m_savedLayouts;
};

// grDepthBiasLevel of Glide 2.x passes the low 16 bits of its argument,
// sign-extended.
constexpr FxI32 GlideDepthBiasFrom2x(FxI32 level) { return int16_t(uint16_t(uint32_t(level))); }

}  // namespace vexa
