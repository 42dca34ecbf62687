#pragma once

#include "backend/memory/tracking_ref.h"
#include "backend/pipelines/graphics_pipeline.h"

namespace vexa {

// A command list's use of a graphics pipeline object: while recorded work
// may still run its base pipeline, a worker finishing the complete compile
// must not destroy the linked pipelines.
class VexaGraphicsPipelineUse final : public VexaTrackingRef {
public:
  // Takes over one use the caller added with `acquirePipeline`.
  explicit VexaGraphicsPipelineUse(VexaGraphicsPipeline* pipeline) noexcept : m_pipeline(pipeline) {}
  ~VexaGraphicsPipelineUse() override { m_pipeline->releasePipeline(); }

  VexaGraphicsPipelineUse(const VexaGraphicsPipelineUse&) = delete;
  VexaGraphicsPipelineUse& operator=(const VexaGraphicsPipelineUse&) = delete;

private:
  VexaGraphicsPipeline* m_pipeline;
};

}  // namespace vexa
