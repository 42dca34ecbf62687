#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <vulkan/vulkan.h>

#include "backend/context/context_blit_draw.h"
#include "backend/context/context_bound_state.h"
#include "backend/context/context_flags.h"
#include "backend/context/context_hazard_checks.h"
#include "backend/context/context_packed_layout.h"
#include "backend/context/context_sampled_draw.h"
#include "backend/context/context_seams.h"
#include "backend/context/context_transfer_faults.h"
#include "backend/context/context_secondary_state.h"
#include "backend/context/context_sparse_pages.h"
#include "backend/context/context_types.h"
#include "backend/device/device.h"
#include "backend/memory/buffer_slice.h"
#include "backend/memory/descriptor_copy_worker.h"
#include "backend/memory/descriptor_set_pool.h"
#include "backend/memory/render_target_info.h"
#include "backend/pipelines/graphics_state.h"
#include "backend/submit/barrier_batch.h"
#include "backend/submit/barrier_tracker.h"
#include "backend/submit/command_list.h"
#include "backend/submit/event.h"
#include "backend/submit/fence.h"
#include "backend/submit/latency_tracker.h"
#include "backend/submit/submission_queue.h"
#include "util/rc.h"
#include "util/signal.h"
#include "util/small_vector.h"

namespace vexa {

// The frames between the capture brackets, end exclusive; 0, 0 is off.
struct VexaCaptureFrames {
  uint64_t first = 0;
  uint64_t end = 0;
};

// VEXA_CAPTURE_FRAMES: "N" brackets frame N, "N:M" M frames from frame N.
VexaCaptureFrames readCaptureFrames();

// Turns the commands the front end records into Vulkan commands in the
// current command list. Only "vexa-cs" calls it, so nothing here locks:
// all bound state lives here with dirty flags, every resource use goes
// through five barrier batches, and every list is numbered, signalled on
// the context's own timeline fence and stamped into the resources it uses.
// The class is split over files by job: context_<job>.cpp.
class alignas(64) VexaContext : public RcObject {
public:
  // Throws VexaError when a member cannot be made (fence, descriptor
  // storage), after destroying those already built.
  explicit VexaContext(const Rc<VexaDevice>& device);
  ~VexaContext();

  VexaContext(const VexaContext&) = delete;
  VexaContext& operator=(const VexaContext&) = delete;

  // --- Recording lifecycle.
  void beginRecording(const Rc<VexaCommandList>& cmdList);
  // Ends the pass, brings shared images back, records every batch: what the
  // list holds is then complete, but the list goes on.
  void endCurrentCommands();
  Rc<VexaCommandList> endRecording(const VkDebugUtilsLabelEXT* reason);
  void flushCommandList(const VkDebugUtilsLabelEXT* reason, VexaSubmitStatus* status);
  // Lends the list to another recorder (the swap-chain blitter); the next
  // draw commits all state again.
  Rc<VexaCommandList> beginExternalRendering();
  void flushSubmissionBatch();
  void endFrame();
  void beginLatencyTracking(const Rc<VexaLatencyTracker>& tracker, uint64_t frameId);
  void endLatencyTracking(const Rc<VexaLatencyTracker>& tracker);
  void queueSignal(const Rc<sync::Signal>& signal, uint64_t value);
  void waitFence(const Rc<VexaFence>& fence, uint64_t value);
  void signalFence(const Rc<VexaFence>& fence, uint64_t value);
  void beginCaptureMarker();
  void endCaptureMarker();

  // The list being recorded; null only inside flushCommandList.
  const Rc<VexaCommandList>& commandList() const { return m_cmdList; }
  const Rc<VexaFence>& fence() const { return m_fence; }
  uint64_t sequence() const { return m_cmdListSequence; }
  const VexaContextFlags& flags() const { return m_flags; }
  const VexaContextFeatures& features() const { return m_features; }
  VexaCaptureFrames captureFrames() const { return m_captureFrames; }

  // --- Barriers. An operation acquires what it uses before it records and
  // releases it after; the barriers wait in the batch of the kind it
  // records into. Graphics accesses are hazard-tracked until the next
  // graphics flush. `group` 0 is no access group.
  VexaBarrierBatch& getBarrierBatch(VexaCmdBuffer kind);
  void accessMemory(VexaCmdBuffer kind, VkPipelineStageFlags2 srcStages, VkAccessFlags2 srcAccess,
                    VkPipelineStageFlags2 dstStages, VkAccessFlags2 dstAccess);
  void accessBuffer(VexaCmdBuffer kind, VexaBuffer& buffer, VkDeviceSize offset, VkDeviceSize length,
                    VkPipelineStageFlags2 srcStages, VkAccessFlags2 srcAccess, VkPipelineStageFlags2 dstStages,
                    VkAccessFlags2 dstAccess, uint16_t group = 0);
  // To the buffer's resting stages and access.
  void accessBuffer(VexaCmdBuffer kind, VexaBuffer& buffer, VkDeviceSize offset, VkDeviceSize length,
                    VkPipelineStageFlags2 srcStages, VkAccessFlags2 srcAccess, uint16_t group = 0);
  void accessBuffer(VexaCmdBuffer kind, const VexaBufferSlice& slice, VkPipelineStageFlags2 srcStages,
                    VkAccessFlags2 srcAccess, uint16_t group = 0);
  void accessImage(VexaCmdBuffer kind, VexaImage& image, const VkImageSubresourceRange& range,
                   VkImageLayout srcLayout, VkPipelineStageFlags2 srcStages, VkAccessFlags2 srcAccess,
                   VkImageLayout dstLayout, VkPipelineStageFlags2 dstStages, VkAccessFlags2 dstAccess,
                   uint16_t group = 0);
  // To the image's resting layout, stages and access.
  void accessImage(VexaCmdBuffer kind, VexaImage& image, const VkImageSubresourceRange& range,
                   VkImageLayout srcLayout, VkPipelineStageFlags2 srcStages, VkAccessFlags2 srcAccess,
                   uint16_t group = 0);
  void accessImage(VexaCmdBuffer kind, VexaImageView& view, VkImageLayout srcLayout,
                   VkPipelineStageFlags2 srcStages, VkAccessFlags2 srcAccess, uint16_t group = 0);
  void accessImageRegion(VexaCmdBuffer kind, VexaImage& image, const VkImageSubresourceLayers& layers,
                         VkOffset3D offset, VkExtent3D extent, VkImageLayout srcLayout,
                         VkPipelineStageFlags2 srcStages, VkAccessFlags2 srcAccess, VkImageLayout dstLayout,
                         VkPipelineStageFlags2 dstStages, VkAccessFlags2 dstAccess, uint16_t group = 0);
  void accessImageRegion(VexaCmdBuffer kind, VexaImage& image, const VkImageSubresourceLayers& layers,
                         VkOffset3D offset, VkExtent3D extent, VkImageLayout srcLayout,
                         VkPipelineStageFlags2 srcStages, VkAccessFlags2 srcAccess, uint16_t group = 0);
  void releaseGraphicsQueueResources(VexaCmdBuffer kind, uint32_t count, const VexaResourceAccess* records);
  void releaseResources(VexaCmdBuffer kind, uint32_t count, const VexaResourceAccess* records);
  void releaseResource(VexaCmdBuffer kind, const VexaResourceAccess& record);
  void releaseBufferUpload(VexaBuffer& buffer, VkPipelineStageFlags2 srcStages, VkAccessFlags2 srcAccess);
  void releaseImageUpload(VexaImage& image, const VkImageSubresourceRange& range, VkImageLayout srcLayout,
                          VkPipelineStageFlags2 srcStages, VkAccessFlags2 srcAccess);
  // `flushClears`: deferred clears of the records' images run first.
  void acquireResources(VexaCmdBuffer kind, uint32_t count, const VexaResourceAccess* records, bool flushClears);
  void acquireResource(VexaCmdBuffer kind, const VexaResourceAccess& record);
  void syncResources(VexaCmdBuffer kind, uint32_t count, const VexaResourceAccess* records, bool flushClears);
  void syncGraphicsResources(uint32_t count, const VexaResourceAccess* records, bool flushClears);
  void flushPendingAccesses();
  VexaCmdBuffer selectCmdBuffer(VexaCmdBuffer preferred, const VexaResourceAccess& record);
  // The preferred kind (Init or Upload) where the records allow it, else
  // Graphics. May rename a buffer that is overwritten whole.
  VexaCmdBuffer selectCmdBufferForAccesses(VexaCmdBuffer preferred, uint32_t count,
                                           const VexaResourceAccess* records);
  VexaCmdBuffer selectBufferCmdBuffer(VexaCmdBuffer kind, VexaBuffer& buffer, VkDeviceSize offset,
                                      VkDeviceSize length, VexaAccess use);
  VexaCmdBuffer selectImageCmdBuffer(VexaCmdBuffer kind, VexaImage& image, const VkImageSubresourceRange& range,
                                     bool discard, VexaAccess use);
  void flushBarriers();
  void emitGraphicsBarrier(VkPipelineStageFlags srcStages, VkAccessFlags srcAccess, VkPipelineStageFlags dstStages,
                           VkAccessFlags dstAccess);
  void acquireExternalResource(VexaPagedResource* resource, VkImageLayout layout);
  void releaseExternalResource(VexaPagedResource* resource, VkImageLayout layout);
  bool resourceHasAccess(VexaBuffer& buffer, VkDeviceSize offset, VkDeviceSize length, VexaAccess op,
                         uint16_t group = 0) const;
  bool resourceHasAccess(VexaImage& image, const VkImageSubresourceRange& range, VexaAccess op,
                         uint16_t group = 0) const;

  // --- Image layouts. Transitions wait in a list until flushed, so the
  // transitions of one operation become one barrier.
  // True when a transition was appended.
  bool transitionImageLayout(VexaCmdBuffer kind, VexaImage& image, const VkImageSubresourceRange& range,
                             VkPipelineStageFlags2 srcStages, VkAccessFlags2 srcAccess, VkImageLayout newLayout,
                             VkPipelineStageFlags2 dstStages, VkAccessFlags2 dstAccess, bool discard = false);
  void flushImageLayoutTransitions(VexaCmdBuffer kind);
  void addNonDefaultLayoutImage(VexaImage& image);
  void changeImageLayout(VexaImage& image, const VkImageSubresourceRange& range, VkImageLayout oldLayout,
                         VkImageLayout newLayout);

  // --- Render passes: dynamic rendering begun lazily before the first
  // draw and ended by every other operation that needs the buffer.
  void updateFramebuffer();
  void startRenderPass();
  // `suspend`: the next draw resumes; deferred clears stay pending.
  void endRenderPass(bool suspend);
  void spillRenderPass() { endRenderPass(true); }
  void restoreDefaultLayouts(bool keepAttachments);
  bool isBoundAsAttachment(const VexaImage& image, const VkImageSubresourceRange& range) const;
  // Copies the attachment's buffer view into its image view's subresources.
  void uploadAttachment(const VexaAttachment& attachment);
  // Every attachment of the current render-target info with a buffer view.
  void uploadAttachments();
  void pushDebugRegion(const VkDebugUtilsLabelEXT& label, VexaDebugRegionKind kind);
  void popDebugRegion(VexaDebugRegionKind kind);
  // Marks where the barrier control lets work go unordered, unless such a
  // region is open; the barrier code closes it. Each region is labelled
  // with the kind's label and a number of its own.
  void beginRelaxedSyncRegion(const char* kind);
  void setBarrierControl(uint32_t control);

  // --- Deferred clears: whole-view clears wait to become load operations.
  void deferClear(const Rc<VexaImageView>& view, VkImageAspectFlags aspects, const VkClearValue& value);
  void deferDiscard(const Rc<VexaImageView>& view, VkImageAspectFlags aspects);
  const VexaDeferredClear* findDeferredClear(const VexaImage& image, const VkImageSubresourceRange& range) const;
  void flushClears(bool fold);
  void flushDeferredClears();
  // True when clears of the image were recorded.
  bool flushClearsForImage(VexaImage& image, const VkImageSubresourceRange& range);
  void flushSharedImages();

  // --- Clears of image views.
  void clearRenderTarget(const VexaAttachment& attachment, VkImageAspectFlags clearAspects,
                         const VkClearValue& value, VkImageAspectFlags discardAspects);
  void clearImageView(const Rc<VexaImageView>& view, VkOffset3D offset, VkExtent3D extent,
                      VkImageAspectFlags aspects, const VkClearValue& value);
  void clearImageViewFb(const Rc<VexaImageView>& view, VkOffset3D offset, VkExtent3D extent,
                        VkImageAspectFlags aspects, const VkClearValue& value, const VkClearValue& requested);
  // A zero-filled buffer of at least `size` bytes, written on first use.
  Rc<VexaBuffer> getZeroBuffer(VkDeviceSize size);

  // --- Built-in compute clears of storage views. A view or region they
  // cannot clear is logged and skipped.
  void clearImageViewCs(const Rc<VexaImageView>& view, VkOffset3D offset, VkExtent3D extent,
                        const VkClearValue& value);
  void clearBufferViewCs(const Rc<VexaBufferView>& view, VkDeviceSize firstElement, VkDeviceSize elementCount,
                         const VkClearValue& value);

  // --- Copies through built-in shaders, for what transfers cannot do.
  // A box of elements between two packed layouts (row length and image
  // height in the sizes' width and height) of one or two buffers.
  void copyPackedBufferImage(const Rc<VexaBuffer>& dstBuffer, VkDeviceSize dstBufferOffset, VkOffset3D dstOffset,
                             VkExtent3D dstSize, const Rc<VexaBuffer>& srcBuffer, VkDeviceSize srcBufferOffset,
                             VkOffset3D srcOffset, VkExtent3D srcSize, VkExtent3D extent, VkDeviceSize elementSize);
  // A colour region out of an attachment of the running pass, read as an
  // input attachment and stored as a storage image, without ending the
  // pass; false, recording nothing of the copy, when the device, the images
  // or the pass do not allow it (a destination is taken from its second
  // copy on), so the caller takes another path.
  bool copyImageInRenderPass(const Rc<VexaImage>& dstImage, const VkImageSubresourceLayers& dstSubresource,
                             VkOffset3D dstOffset, const Rc<VexaImage>& srcImage,
                             const VkImageSubresourceLayers& srcSubresource, VkOffset3D srcOffset,
                             VkExtent3D extent);
  // The first colour slot whose view holds the range; -1 when none does.
  int32_t findColorAttachment(const VexaImage& image, const VkImageSubresourceRange& range) const;
  // Whether an attachment of the pass shares mips and layers with the range.
  bool isRenderTargetBound(const VexaImage& image, const VkImageSubresourceRange& range) const;
  static void appendBufferViewAccess(small_vector<VexaResourceAccess, 2>& records, const VexaBufferView& view,
                                     VkPipelineStageFlags2 stages, VkAccessFlags2 access);
  // Copies between an image region and a buffer in the packed layout for
  // what transfers cannot carry: a compute read-back of depth, stencil and
  // format-converted data, and an upload by drawing into depth, stencil and
  // multisampled images. `bufferFormat` (UNDEFINED: the image's) is the
  // format of the buffer's data. A region outside the mip, a buffer range
  // outside the buffer, 3D, planar and block-compressed images are logged
  // and skipped.
  void copyImageToBufferCs(VexaBuffer& dst, VkDeviceSize dstOffset, VkDeviceSize rowAlignment,
                           VkDeviceSize sliceAlignment, VkFormat bufferFormat, VexaImage& src,
                           const VkImageSubresourceLayers& subresource, VkOffset3D offset, VkExtent3D extent);
  void copyBufferToImageFb(VexaImage& dst, const VkImageSubresourceLayers& subresource, VkOffset3D offset,
                           VkExtent3D extent, VexaBuffer& src, VkDeviceSize srcOffset, VkDeviceSize rowAlignment,
                           VkDeviceSize sliceAlignment, VkFormat bufferFormat);
  // --- Blits and mip generation: the transfer blit where formats, swizzles
  // and sample counts allow it, else draws through the built-in blit
  // pipelines. A destination given from high to low mirrors the source.
  void blitImage(const Rc<VexaImageView>& dstView, const VkOffset3D (&dstOffsets)[2],
                 const Rc<VexaImageView>& srcView, const VkOffset3D (&srcOffsets)[2], VkFilter filter);
  // Fills levels 1 and up of the view from its first level.
  void generateMipmaps(const Rc<VexaImageView>& view, VkFilter filter);
  // Resolves a region of a multisampled image by mode (colour or depth)
  // and stencil mode, VkResolveModeFlagBits values: a whole subresource out
  // of an attachment of a secondary-mode pass waits for the pass's end,
  // other whole subresources resolve in an empty render pass with a resolve
  // attachment where the device resolves so, else by drawing; by transfer
  // when the images cannot take the usage. Both modes 0 record nothing.
  void resolveImage(VexaImage& dstImage, VexaImage& srcImage, const VkImageResolve& region, VkFormat format,
                    VkResolveModeFlagBits mode, VkResolveModeFlagBits stencilMode);

  // --- Buffer clears. The slice's offset and length must be non-zero
  // multiples of 4; anything else is logged and not cleared.
  void clearBuffer(const VexaBufferSlice& slice, uint32_t value);
  // Zero-fills the buffer's storage on the upload command buffer.
  void initBuffer(VexaBuffer& buffer);
  // When the source subresource holds only a pending whole clear and the
  // copy covers the destination's whole mip, the destination is cleared
  // with its value instead; false when the copy must be recorded.
  bool copyImageFromClear(VexaImage& dstImage, const VkImageSubresourceLayers& dstSubresource,
                          VkOffset3D dstOffset, VexaImage& srcImage, const VkImageSubresourceLayers& srcSubresource,
                          VkOffset3D srcOffset, VkExtent3D extent);

  // --- New storage and first contents.
  void initImage(VexaImage& image, VkImageLayout initialLayout);
  void invalidateBuffer(VexaBuffer& buffer, Rc<VexaResourceAllocation> storage);
  // At most 64 KiB.
  VexaScratchSlice takeScratchSlice(VkDeviceSize alignment, VkDeviceSize size);
  bool ensureImageCompatibility(VexaImage& image, const VexaImageUsageInfo& request);
  // Keeps the buffer's storage where it is from now on.
  void pinBufferStorage(VexaBuffer& buffer);
  // The previous storage lives until the list completes; `layout` is what
  // the new storage is in.
  void replaceImageStorage(VexaImage& image, Rc<VexaResourceAllocation> storage, const VexaImageUsageInfo& request,
                           VkImageLayout layout);
  void replaceImageStorage(VexaImage& image, Rc<VexaResourceAllocation> storage, VkImageLayout layout);
  // Copies the initialised contents into the new storages and installs them.
  void moveResourceStorage(uint32_t bufferCount, const VexaBufferRelocation* buffers, uint32_t imageCount,
                           const VexaImageRelocation* images);
  // Moves what the allocator's relocation list holds, a bounded part a list.
  void runMemoryDefrag();
  // The pending resolves the pass that just ended did not fold, each run
  // of marked layers in an empty pass with a resolve attachment.
  void flushAttachmentResolves();

  // --- Transfers. Requests are checked first: ranges outside a resource
  // are skipped, negative image offsets clamped, each fault logged once.
  // The front end renames a buffer's storage before an upload that should
  // not wait for earlier uses.
  void uploadBuffer(VexaBuffer& dst, VkDeviceSize dstOffset, VexaBuffer& src, VkDeviceSize srcOffset,
                    VkDeviceSize size);
  void copyBuffer(VexaBuffer& dst, VkDeviceSize dstOffset, VexaBuffer& src, VkDeviceSize srcOffset,
                  VkDeviceSize size);
  // Overlapping ranges go through a temporary buffer.
  void copyBufferRegion(VexaBuffer& buffer, VkDeviceSize dstOffset, VkDeviceSize srcOffset, VkDeviceSize size);
  // At most 64 KiB, multiples of 4; `data` may be reused on return.
  void updateBuffer(VexaBuffer& buffer, VkDeviceSize offset, VkDeviceSize size, const void* data);
  // Buffers hold image data in the packed layout (context_packed_layout.h).
  // A `bufferFormat` of UNDEFINED is the image's format.
  void copyImageToBuffer(VexaBuffer& dst, VkDeviceSize dstOffset, VkDeviceSize rowAlignment,
                         VkDeviceSize sliceAlignment, VkFormat bufferFormat, VexaImage& src,
                         const VkImageSubresourceLayers& subresource, VkOffset3D offset, VkExtent3D extent);
  void copyBufferToImage(VexaImage& dst, const VkImageSubresourceLayers& subresource, VkOffset3D offset,
                         VkExtent3D extent, VexaBuffer& src, VkDeviceSize srcOffset, VkDeviceSize rowAlignment,
                         VkDeviceSize sliceAlignment, VkFormat bufferFormat);

  // --- Copies between images, whole-image uploads, attachment read-backs
  // and sparse pages (context_copy_image*.cpp, context_readback.cpp,
  // context_sparse_pages.cpp). Regions are checked like the other
  // transfers, on both images. A source holding only a pending clear
  // becomes a clear of the destination; formats the transfer command cannot
  // pair are copied by drawing.
  void copyImage(VexaImage& dst, const VkImageSubresourceLayers& dstSubresource, VkOffset3D dstOffset,
                 VexaImage& src, const VkImageSubresourceLayers& srcSubresource, VkOffset3D srcOffset,
                 VkExtent3D extent);
  // Within one subresource; regions overlapping on all three axes go
  // through a temporary image.
  void copyImageRegion(VexaImage& image, const VkImageSubresourceLayers& subresource, VkOffset3D dstOffset,
                       VkOffset3D srcOffset, VkExtent3D extent);
  // Whether a transfer command may copy between the two formats.
  bool isCopyCompatible(VkFormat dstFormat, VkFormat srcFormat) const;
  // The buffer holds every subresource, mips in order and the layers of
  // each, tightly packed, each starting `alignment` bytes (rounded up) after
  // the previous one. The old contents are dropped.
  void uploadImage(VexaImage& image, VexaBuffer& src, VkDeviceSize srcOffset, VkDeviceSize alignment,
                   VkFormat bufferFormat);
  // The attachment's view into its buffer view's buffer; nothing without
  // a buffer view.
  void readbackAttachment(const VexaAttachment& attachment);
  // Every attachment of the current pass's targets that has a buffer view.
  void readbackAttachments();
  // Page k of the list is the buffer's 64 KiB slot at offset + k * 65536.
  // Indices past the resource's page table, or of the other kind, leave
  // their slot alone; a resource that is not sparse copies nothing.
  void copySparsePagesToBuffer(VexaBuffer& dst, VkDeviceSize dstOffset, VexaPagedResource& sparse,
                               uint32_t pageCount, const uint32_t* pageIndices);
  void copySparsePagesFromBuffer(VexaPagedResource& sparse, uint32_t pageCount, const uint32_t* pageIndices,
                                 VexaBuffer& src, VkDeviceSize srcOffset);
  // Draws through the built-in copy pipelines, into views of the images'
  // formats or of same-size integer formats (block formats a block per
  // texel). A 3D destination takes only 3D sources.
  void copyImageFb(VexaImage& dst, const VkImageSubresourceLayers& dstSubresource, VkOffset3D dstOffset,
                   VexaImage& src, const VkImageSubresourceLayers& srcSubresource, VkOffset3D srcOffset,
                   VkExtent3D extent);
  // uploadImage's layout, subresource by subresource through the buffer
  // copies (which draw into depth, stencil and multisampled images).
  void uploadImageFb(VexaImage& image, VexaBuffer& src, VkDeviceSize srcOffset, VkDeviceSize alignment,
                     VkFormat bufferFormat);

private:
  void copyImageHw(VexaImage& dst, const VkImageSubresourceLayers& dstSubresource, VkOffset3D dstOffset,
                   VexaImage& src, const VkImageSubresourceLayers& srcSubresource, VkOffset3D srcOffset,
                   VkExtent3D extent);
  void uploadImageHw(VexaImage& image, VexaBuffer& src, VkDeviceSize srcOffset, VkDeviceSize alignment);
  // Both regions checked and clamped alike; false when nothing is left.
  bool checkCopyRegions(const char* operation, VexaImage& dst, const VkImageSubresourceLayers& dstSubresource,
                        VkOffset3D& dstOffset, VexaImage& src, const VkImageSubresourceLayers& srcSubresource,
                        VkOffset3D& srcOffset, VkExtent3D& extent);
  // The bytes uploadImage reads; false (logged) when they pass the end.
  bool checkUploadRange(const VexaImage& image, const VexaBuffer& src, VkDeviceSize srcOffset,
                        VkDeviceSize alignment, VkFormat bufferFormat);
  // Depth or stencil on either side of a copy between an image and a
  // buffer needs a shader copy.
  static bool needsShaderCopy(const VexaImage& image, VkFormat bufferFormat);
  void copySparsePages(bool toBuffer, VexaBuffer& buffer, VkDeviceSize bufferOffset, VexaPagedResource& sparse,
                       uint32_t pageCount, const uint32_t* pageIndices);

public:
  // --- End of the image copy block.

  // The query manager and resolve tracker; tests put recorders in.
  void setQueries(std::unique_ptr<VexaContextQueries> queries) { m_queries = std::move(queries); }
  void setResolves(std::unique_ptr<VexaContextResolves> resolves) { m_resolves = std::move(resolves); }
  VexaContextQueries& queries() { return *m_queries; }
  VexaContextResolves& resolves() { return *m_resolves; }

  // ===== Setters, commits and draws: members of the state and draw files
  // go in this block. =====

  // State setters: store and mark dirty; nothing is recorded before a draw.
  // Values out of range are logged once and ignored.
  void setViewports(uint32_t count, const VexaViewportRecord* records);
  void setBlendConstants(const float (&constants)[4]);
  void setDepthBias(const VexaDepthBias& bias);
  void setDepthBiasRepresentation(VkDepthBiasRepresentationEXT representation, bool exact);
  void setDepthBounds(float minDepthBounds, float maxDepthBounds);
  void setStencilReference(uint32_t reference);
  void setInputAssemblyState(VexaInputAssemblyState state);
  void setInputLayout(uint32_t attributeCount, const uint32_t* attributes, uint32_t bindingCount,
                      const uint32_t* bindings);
  void setRasterizerState(VexaRasterizerInfo info);
  void setMultisampleState(VexaMultisampleInfo info);
  void setDepthStencilState(const VexaDepthStencilState& state);
  void setLogicOpState(VexaLogicOpState state);
  void setBlendMode(uint32_t attachment, VexaBlendMode mode);
  void setSpecConstant(uint32_t index, uint32_t value);
  void bindShader(VkShaderStageFlagBits stage, const Rc<VexaShader>& shader);
  // `feedbackLoop`: colour 1, depth 2, read by shaders while bound.
  void bindRenderTargets(const VexaRenderTargets& targets, uint32_t feedbackLoop);
  void setAttachmentFeedbackLoop(uint32_t aspects);
  // The shared block for no stage, else the block of the lowest stage.
  void pushData(VkShaderStageFlags stages, uint32_t size, const void* data);

  // Binding slots the shaders' descriptors and push-data indices read.
  void bindResourceImageView(uint32_t slot, const Rc<VexaImageView>& view);
  void bindResourceSampler(uint32_t slot, const Rc<VexaSampler>& sampler);
  void bindUniformBuffer(VkShaderStageFlags stages, uint32_t slot, const Rc<VexaBuffer>& buffer,
                         VkDeviceSize offset, VkDeviceSize length);
  void bindVertexBuffer(uint32_t binding, const VexaBufferSlice& slice, uint32_t stride);
  void bindIndexBuffer(const VexaBufferSlice& slice, VkIndexType indexType);

  // Records the draws with the bound state; nothing when no pipeline can
  // be had for it.
  void draw(uint32_t count, const VkDrawIndirectCommand* draws);
  void drawIndexed(uint32_t count, const VkDrawIndexedIndirectCommand* draws);

  // The argument and count buffers of indirect draws and dispatches; the
  // count buffer is also the counter buffer of drawIndirectXfb.
  void bindDrawBuffers(const VexaBufferSlice& argumentBuffer, const VexaBufferSlice& countBuffer);
  void bindResourceBufferView(uint32_t slot, const Rc<VexaBufferView>& view);
  // Where a geometry shader's stream `index` is captured, and the counter
  // that carries its write position from one capture to the next.
  void bindXfbBuffer(uint32_t index, const VexaBufferSlice& buffer, const VexaBufferSlice& counter);
  // Records reaching past the argument slice are not drawn: the count is
  // lowered to those that fit, and nothing is drawn when none does.
  // `splittable`: the draws may be recorded one by one.
  void drawIndirect(VkDeviceSize offset, uint32_t count, uint32_t stride, bool splittable);
  void drawIndexedIndirect(VkDeviceSize offset, uint32_t count, uint32_t stride, bool splittable);
  void drawIndirectCount(VkDeviceSize offset, VkDeviceSize countOffset, uint32_t maxCount, uint32_t stride);
  void drawIndexedIndirectCount(VkDeviceSize offset, VkDeviceSize countOffset, uint32_t maxCount, uint32_t stride);
  // The vertex count comes from a transform-feedback counter in the count
  // buffer; nothing is drawn without one.
  void drawIndirectXfb(VkDeviceSize counterOffset, uint32_t vertexStride, uint32_t counterInnerOffset);
  void dispatch(uint32_t x, uint32_t y, uint32_t z);
  void dispatchIndirect(VkDeviceSize offset);

  // Attaches a fresh pooled event to the client event, set once the work
  // recorded so far is done. Nothing is recorded when no event can be had.
  void signalGpuEvent(const Rc<VexaEvent>& event);
  // Client queries go to the query manager, which covers an occlusion or
  // statistics query with pooled queries inside every pass it spans.
  void beginQuery(const Rc<VexaQuery>& query);
  void endQuery(const Rc<VexaQuery>& query);
  void writeTimestamp(const Rc<VexaQuery>& query);
  // Binds the pages the request names into the list's sparse batch and
  // records them in the destination's page table. Without
  // VexaPageTableKeepBatch the binds run after all work recorded before and
  // before all work recorded after. Mappings whose pages do not exist
  // (past either page table, no pool or no source table) are skipped.
  void updatePageTable(const VexaPageTableRequest& request, uint32_t flags);
  // Binds a new sparse image's metadata to the memory its storage set aside
  // and moves the image to its resting layout.
  void initSparseImage(VexaImage& image);
  // Records nothing on a device without VK_NVX_binary_import.
  void launchCuKernel(const VkCuLaunchInfoNVX& launch, uint32_t bufferCount, VexaBuffer* const* buffers,
                      uint32_t imageCount, VexaImage* const* images);

  const VexaContextState& boundState() const { return m_bound.state; }
  const VexaContextBoundState& bound() const { return m_bound; }

private:
  enum class VexaDrawKind : uint32_t { Direct, Indexed, Indirect, IndexedIndirect };
  enum class VexaCommitResult : uint32_t { Committed, Skipped, NeedsNewPass };
  // Which bound resources a binding commit registers for hazards: inside a
  // tracked pass all of them; elsewhere only those a hazard check has seen
  // (images only when they can be written), the others being covered by
  // the barrier at the end of the pass.
  enum class VexaShaderAccessScope : uint32_t { MarkedOnly, All };
  static bool isIndexed(VexaDrawKind kind) {
    return kind == VexaDrawKind::Indexed || kind == VexaDrawKind::IndexedIndirect;
  }
  static bool isIndirect(VexaDrawKind kind) {
    return kind == VexaDrawKind::Indirect || kind == VexaDrawKind::IndexedIndirect;
  }

  bool commitGraphicsState(VexaDrawKind kind);
  VexaCommitResult commitGraphicsStateOnce(VexaDrawKind kind);
  void updateDrawBuffers();
  // Binds the capture buffers and begins capture unless it runs.
  void updateTransformFeedback();
  void updateTransformFeedbackBuffers();
  void resumeTransformFeedback();
  void pauseTransformFeedback();
  void recordIndirectDraws(VexaDrawKind kind, VkDeviceSize offset, uint32_t count, uint32_t stride, bool splittable);
  void recordIndirectCountDraws(VexaDrawKind kind, VkDeviceSize offset, VkDeviceSize countOffset, uint32_t maxCount,
                                uint32_t stride);
  // A draw or dispatch reads `length` bytes of the slice from `first`.
  void trackDrawBufferRead(const VexaBufferSlice& slice, VkDeviceSize first, VkDeviceSize length);
  // `indirectArguments`: a dispatchIndirect's slice, which must not wait on
  // a write.
  bool commitComputeState(const VexaBufferSlice* indirectArguments);
  bool updateComputePipeline();
  bool updateComputeResourceBindings();
  void updateComputePushData();
  bool checkComputeHazards(const VexaBufferSlice* indirectArguments);
  // What the shaders of a draw or dispatch read and write becomes visible
  // to later work, and is tracked for hazards until the next flush: the
  // bindings of the sets in `setMask`, and with `addresses` those reached
  // by address through push data.
  void registerShaderAccesses(const VexaLayoutBindings& bindings, uint32_t setMask, bool addresses,
                              VexaShaderAccessScope scope);
  // One resource's part of that: a barrier from the shader's stages and
  // access to the resource's resting state, and its range in the tracker.
  void releaseShaderAccess(VexaBufferView& view, VkPipelineStageFlags2 srcStages, VkAccessFlags2 srcAccess,
                           uint16_t group);
  void releaseShaderAccess(const VexaBufferSlice& slice, VkPipelineStageFlags2 srcStages, VkAccessFlags2 srcAccess);
  void releaseShaderAccess(VexaImageView& view, VkPipelineStageFlags2 srcStages, VkAccessFlags2 srcAccess,
                           uint16_t group);
  void recordPushData(const VexaPipelineLayout* layout);
  // Colour in 1/255 units.
  void insertPipelineLabel(const char* name, const float (&rgb)[3]);
  bool updateGraphicsShaders();
  // The packed state's part that follows the render targets.
  void updateRenderTargetState();
  bool updateGraphicsPipeline();
  void updateDynamicState();
  void updateViewports(VkCommandBuffer cmd);
  void updatePushData();
  void bindGraphicsSamplerSet(const VexaPipelineLayout& layout);
  // False when the bound strides cannot reach the pipeline.
  bool updateVertexBuffers();
  void updateIndexBuffer();
  // False when the draw cannot get its descriptors.
  bool updateResourceBindings();
  void updateLegacyDescriptorSets(const VexaLayoutBindings& bindings, uint32_t setMask);
  // The specialization data of the bound base pipeline, in a slice of its
  // own bound after the resource sets. Throws VexaError without memory or a set.
  void bindLegacySpecData(const VexaPipelineLayout& layout);
  VexaBufferSliceInfo allocSpecDataSlice(const VexaPipelineLayout& layout);
  void updatePushDataBindings(const VexaLayoutBindings& bindings, uint32_t stages);
  void ensureDescriptorWriteCapacity(uint32_t count);
  // Buffer and heap models. False when no range can be had while a
  // secondary buffer records; throws VexaError for a set no copy batch
  // holds and for a fresh range too small for one draw.
  // `lanes`: the graphics or the compute bits of the dirty mask.
  bool updateDescriptorMemorySets(const VexaLayoutBindings& bindings, uint32_t setMask,
                                  VexaDescriptorDirtyMask lanes);
  bool renewDescriptorRange(const VexaPipelineLayout& layout);
  // The set's bind offset in the heap buffer.
  VkDeviceSize appendDescriptorSet(const VexaPipelineLayout& layout, uint32_t set,
                                   const small_vector<VexaShaderBinding, 32>& bindings);
  // The descriptor of the resolved copy of a multisampled view, tracked as
  // read; null with implicit resolves off or without a view.
  const VexaDescriptor* implicitResolveDescriptor(VexaImageView& view, const VexaShaderBinding& binding);
  const VexaDescriptor* viewSlotDescriptor(const VexaShaderBinding& binding);
  void fillLegacyInfo(const VexaShaderBinding& binding, VexaLegacyDescriptorInfo& info);
  const VexaPipelineLayout* boundGraphicsLayout() const;
  template <typename Record>
  void recordDraws(VexaDrawKind kind, uint32_t count, const Record* draws);
  void recordDraw(const VkDrawIndirectCommand& draw);
  void recordDraw(const VkDrawIndexedIndirectCommand& draw);
  void recordDrawRun(uint32_t count, const VkDrawIndirectCommand* draws);
  void recordDrawRun(uint32_t count, const VkDrawIndexedIndirectCommand* draws);
  // `fault`: one bit per setter in `m_loggedSetterFaults`.
  VexaPendingBarriers pendingGraphicsBarriers() const;
  bool graphicsBatchHasWrites() const;
  void logRefusedSetter(uint32_t fault, const char* setter, VexaSetterResult result, uint32_t value);

  VexaContextBoundState m_bound;
  // Setters already logged as refused, so a game repeating the call logs
  // once.
  uint32_t m_loggedSetterFaults = 0;
  bool m_loggedBindingFailure = false;
  bool m_loggedRepeatedRangeFailure = false;
  bool m_loggedMissingXfb = false;
  bool m_loggedMissingDrawCount = false;
  bool m_loggedEventFailure = false;
  bool m_loggedMissingCuKernels = false;
  // Buffer and heap models: the memory sets are written into, and the
  // worker assembling them; declared so the worker stops first.
  Rc<VexaResourceDescriptorHeap<VexaDevice>> m_resourceDescriptorHeap;
  std::unique_ptr<VexaDescriptorCopyWorker> m_descriptorCopyWorker;
  // Draws of the tracked pass so far.
  uint32_t m_hazardDrawCount = 0;

  bool checkGraphicsHazards(VexaDrawKind kind);
  void collectBindingUses(const VexaShaderBinding& binding, small_vector<VexaHazardUse, 32>& uses);

public:
  // Descriptor storage of the buffer and heap models, made at construction.
  void createDescriptorStorage();
  // At the end of a list: the batch being filled goes to the worker, and
  // the list's submission waits until the worker is done with it.
  void handOverDescriptorBatches();

  // ===== End of the setters, commits and draws block. =====

private:
  // --- Lifecycle helpers.
  void resetCommandListState();
  void writeCaptureBeginLabel();
  void writeCaptureEndLabel();
  void releaseZeroBufferIfIdle();
  bool hasDebugLabels() const { return m_features.test(VexaContextFeature::DebugLabels); }
  // Built-in operations bind pipelines and push data of their own: the
  // next draw or dispatch binds its state again.
  void invalidateBuiltInPipelineState();
  // "<prefix><dst name>, <src name>)" or "<prefix><dst name>)" when the
  // source is null; unnamed resources read "unknown".
  void beginBuiltInLabel(VexaCmdBuffer kind, const char* prefix, const VexaPagedResource* dst,
                         const VexaPagedResource* src);
  // Picks the buffer of a compute clear, makes it ready for the built-in
  // pipeline and opens its label.
  VexaCmdBuffer beginComputeClear(const VexaResourceAccess& record, const VexaPagedResource* cleared);
  void insertLabel(VexaCmdBuffer kind, const char* name);
  void reopenDebugRegions();
  void closeDebugRegions();

  // --- Barrier helpers.
  VkImageMemoryBarrier2 imageBarrierFor(const VexaImage& image, const VkImageSubresourceRange& range,
                                        VkImageLayout oldLayout, VkPipelineStageFlags2 srcStages,
                                        VkAccessFlags2 srcAccess, VkImageLayout newLayout,
                                        VkPipelineStageFlags2 dstStages, VkAccessFlags2 dstAccess);
  void trackAccess(const VexaAddressRange& range, VkAccessFlags2 access, bool transition);
  bool recordHasHazard(const VexaResourceAccess& record) const;
  bool separateTransferQueue() const;
  static VexaResourceAccess wholeResourceAccess(VexaPagedResource* resource, VkImageLayout layout);
  static VkImageSubresourceRange wholeImageRange(const VexaImage& image);

  // --- Render-pass helpers.
  void prepareAttachmentLayouts(VexaRenderPassOps& ops);
  void beginRendering();
  void endRendering();
  // Secondary mode: the pass content goes into a secondary buffer, and the
  // pass begins on the primary when it ends, with what it turned out to need.
  void beginSecondaryRendering(const VkCommandBufferInheritanceRenderingInfo& rendering);
  void endSecondaryRendering();
  // Pending resolves that cover every layer of the pass become its
  // resolve attachments.
  void foldPendingResolves();
  // Whether a pending resolve writes mips and layers of the range.
  bool hasPendingResolveInto(const VexaImage& image, const VkImageSubresourceRange& range) const;
  void dropOverwrittenStores();
  void trimAttachmentOps();
  // True when the whole range went back to the resting layout.
  bool restoreImageLayout(VexaImage& image, const VkImageSubresourceRange& range, bool keep);
  void beginRenderPassDebugRegion();
  void beginRegionLabel(const VexaDebugRegion& region);
  void endRegionLabel();
  // A label outside the region stack, ended by the caller.
  void beginLabel(VexaCmdBuffer kind, const char* name, float red, float green, float blue);

  // --- Deferred-clear helpers. False when the entry needs no pass of its
  // own (folded into the next pass, or a discard that cannot be recorded).
  bool planDeferredClear(const VexaDeferredClear& entry, int32_t index, VexaClearPass& pass);
  void performClearPasses(uint32_t count, const VexaClearPass* passes);
  void initImageFromZeroBuffer(VexaImage& image, const VkImageSubresourceRange& range);

  // --- Relocation helpers.
  void recordRelocationBarrier(const VkMemoryBarrier2& memory, const std::vector<VkImageMemoryBarrier2>& images);
  bool barrierBatchesEmpty() const;

  // --- Command-buffer choice helpers.
  bool isUntouchedInList(const VexaPagedResource& resource, VexaAccess use) const;
  // A resource last used by a submitted list: the next submission waits
  // for that list, so the transfer queue may write it. False otherwise.
  bool waitForEarlierLists(const VexaPagedResource& resource);

  // --- Transfer helpers.
  static bool isDeviceLocal(const VexaBuffer& buffer);
  static VexaResourceAccess bufferAccess(VexaBuffer& buffer, VkDeviceSize offset, VkDeviceSize length,
                                         VkAccessFlags2 access);
  static VexaResourceAccess imageRegionAccess(VexaImage& image, const VkImageSubresourceLayers& subresource,
                                              VkOffset3D offset, VkExtent3D extent, VkAccessFlags2 access,
                                              VkImageLayout layout, bool discard);
  // The copy's aspects and extent cover the whole mip.
  static bool isWholeSubresource(const VexaImage& image, VkImageAspectFlags aspects, uint32_t mip,
                                 VkExtent3D extent);
  void logTransferFault(VexaTransferFault fault, const std::string& message);
  bool checkBufferRange(const char* operation, const VexaBuffer& buffer, VkDeviceSize offset, VkDeviceSize size);
  // False when nothing is left to copy.
  bool checkImageRegion(const char* operation, const VexaImage& image, const VkImageSubresourceLayers& subresource,
                        VkOffset3D& offset, VkExtent3D& extent);
  VexaPackedRegions packedRegions(const VexaImage& image, const VkImageSubresourceLayers& subresource,
                                  VkOffset3D offset, VkExtent3D extent, VkDeviceSize bufferOffset,
                                  VkDeviceSize rowAlignment, VkDeviceSize sliceAlignment) const;
  void recordBufferCopy(VexaCmdBuffer kind, VexaBuffer& dst, VkDeviceSize dstOffset, VexaBuffer& src,
                        VkDeviceSize srcOffset, VkDeviceSize size);
  void copyBufferOn(VexaCmdBuffer kind, VexaBuffer& dst, VkDeviceSize dstOffset, VexaBuffer& src,
                    VkDeviceSize srcOffset, VkDeviceSize size);
  void copyImageToBufferHw(VexaBuffer& dst, VkDeviceSize dstOffset, VkDeviceSize rowAlignment,
                           VkDeviceSize sliceAlignment, VexaImage& src, const VkImageSubresourceLayers& subresource,
                           VkOffset3D offset, VkExtent3D extent);
  void copyBufferToImageHw(VexaImage& dst, const VkImageSubresourceLayers& subresource, VkOffset3D offset,
                           VkExtent3D extent, VexaBuffer& src, VkDeviceSize srcOffset, VkDeviceSize rowAlignment,
                           VkDeviceSize sliceAlignment);
  void recordBufferImageCopies(VexaCmdBuffer kind, VexaImage& dst, VkImageLayout layout, VexaBuffer& src,
                               const VexaPackedRegions& walk);
  // --- Blit and mip-generation paths.
  void blitImageHw(const Rc<VexaImageView>& dstView, const VkOffset3D (&dstOffsets)[2],
                   const Rc<VexaImageView>& srcView, const VkOffset3D (&srcOffsets)[2], VkFilter filter);
  void blitImageFb(Rc<VexaImageView> dstView, const VkOffset3D (&dstOffsets)[2], Rc<VexaImageView> srcView,
                   const VkOffset3D (&srcOffsets)[2], VkFilter filter);
  // The view with that usage, widening the image when it lacks it; null
  // when the image cannot have it.
  Rc<VexaImageView> ensureViewUsage(const Rc<VexaImageView>& view, VkImageUsageFlagBits usage);
  // Built-in passes bind pipelines, layouts and push data of their own:
  // the next draw or dispatch binds everything again.
  void forgetBoundPipelines();
  // A clamp-to-edge sampler of the filter, kept alive by the list.
  Rc<VexaSampler> createBlitSampler(VkFilter filter);
  void recordBlitDraws(const VexaBlitDraw& draw);
  // Acquires the draw's records, renders and releases them.
  void recordSampledDraw(const VexaSampledDraw& draw);
  // Resolves (context_resolve.cpp).
  bool needsShaderResolve(const VexaImage& dst, const VexaImage& src, const VkImageResolve& region, VkFormat format,
                          uint32_t mode, uint32_t stencilMode) const;
  // The resolves the bindings of multisampled views scheduled, recorded
  // outside the pass.
  void flushImplicitResolves();
  // A source that only holds a deferred clear: the destination is cleared
  // the same way instead of resolved.
  bool resolvePendingClear(VexaImage& dstImage, VexaImage& srcImage, const VkImageResolve& region, VkFormat format,
                           uint32_t mode, uint32_t stencilMode);
  // A pending clear of the source, or a resolve left to the end of the
  // secondary-mode pass whose attachment is the source; false when neither
  // applies.
  bool resolveImageInline(VexaImage& dstImage, VexaImage& srcImage, const VkImageResolve& region, VkFormat format,
                          uint32_t mode, uint32_t stencilMode);
  void resolveImageHw(VexaImage& dstImage, VexaImage& srcImage, const VkImageResolve& region);
  void resolveImageFb(VexaImage& dstImage, VexaImage& srcImage, const VkImageResolve& region, VkFormat format,
                      uint32_t mode, uint32_t stencilMode);
  void resolveImageRp(VexaImage& dstImage, VexaImage& srcImage, const VkImageResolve& region, VkFormat format,
                      uint32_t mode, uint32_t stencilMode, bool flushClears);
  void generateMipmapsCs(const Rc<VexaImageView>& view, const VexaMetaMipGenPipeline& pipeline);
  void generateMipmapsHw(const Rc<VexaImageView>& view, VkFilter filter);
  void generateMipmapsFb(const Rc<VexaImageView>& view, VkFilter filter);

  Rc<VexaDevice> m_device;
  VexaDeviceObjects* m_objects;

  uint64_t m_frameCounter = 0;
  VexaCaptureFrames m_captureFrames;
  uint64_t m_cmdListSequence = 0;
  // A commit retried after the implicit resolves it asked for.
  bool m_inImplicitResolveRetry = false;
  uint64_t m_pendingFenceWait = 0;
  uint64_t m_lastSubmittedSequence = 0;

  Rc<VexaFence> m_fence;
  Rc<VexaCommandList> m_cmdList;
  Rc<VexaBuffer> m_zeroBuffer;
  // Created by the first base pipeline drawn in the legacy binding model.
  Rc<VexaBuffer> m_specDataBuffer;
  VexaContextFlags m_flags;

  VexaRenderTargets m_renderTargets;
  // Replaced whole when the render targets change.
  std::unique_ptr<VexaRenderTargetInfo> m_renderTargetInfo;

  VexaContextFeatures m_features;
  VexaDescriptorDirtyMask m_descriptorDirty = 0;
  Rc<VexaDescriptorSetPool> m_descriptorSetPool;

  // Indexed by VexaCmdBuffer.
  std::array<VexaBarrierBatch, VexaCmdBufferCount> m_barrierBatches;
  VexaBarrierTracker m_hazardTracker;
  uint32_t m_barrierControl = 0;

  std::unique_ptr<VexaContextQueries> m_queries;

  VexaPendingRenderPassBarrier m_pendingRenderPassBarrier;
  std::vector<VexaDeferredClear> m_deferredClears;

  // Render-pass state.
  VexaRenderPassOps m_renderPassOps;
  uint32_t m_attachmentUsage = 0;
  VexaRenderAreaBounds m_renderAreaBounds;
  small_vector<VexaResourceAccess, 10> m_attachmentAccesses;
  VexaRenderingState m_rendering;
  // Indexed like the render-target info's attachment list.
  std::array<VexaPendingResolve, 9> m_pendingResolves;
  uint32_t m_renderPassIndex = 0;
  uint32_t m_relaxedSyncRegionIndex = 0;

  std::vector<Rc<VexaImage>> m_nonDefaultLayoutImages;
  std::vector<VkImageMemoryBarrier2> m_pendingLayoutTransitions;
  std::vector<VexaDebugRegion> m_debugRegions;

  Rc<VexaLatencyTracker> m_latencyTracker;
  uint64_t m_latencyFrameId = 0;
  bool m_latencyEndRequested = false;

  std::unique_ptr<VexaContextResolves> m_resolves;

  Rc<VexaBuffer> m_scratchBuffer;
  VkDeviceSize m_scratchOffset = 0;
  // VexaTransferFault bits already logged.
  uint32_t m_loggedTransferFaults = 0;
};

}  // namespace vexa
