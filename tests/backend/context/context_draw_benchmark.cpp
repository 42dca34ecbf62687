// Per-draw cost of VexaContext::draw with unchanged state against a bare
// vkCmdDraw through the same function table, both recording into the
// context's graphics command buffer on lavapipe.

#include <cstdint>
#include <cstdio>

#include "backend/context/context.h"
#include "backend/device/instance.h"
#include "backend/shaders/spirv_shader.h"
#include "context_draw_colour_frag.h"
#include "context_draw_colour_vert.h"
#include "support/benchmark_timer.h"
#include "support/win32_env.h"

namespace {

using namespace vexa;

// Also the operation count given to the timer, so the loops below must record exactly this many
// draws per run for the per-draw figures to hold.
constexpr uint32_t Draws = 100000;
constexpr int Runs = 5;

// `bytes` is the sizeof of an embedded SPIR-V array, while the code buffer counts 32-bit words:
// 1200 bytes become 300 words. Callers must pass the array's own size, not that of a pointer.
Rc<VexaShader> shader(const uint32_t* words, size_t bytes) {
  return new VexaSpirvShader(VexaShaderCreateInfo(), VexaSpirvCodeBuffer(uint32_t(bytes / 4u), words));
}

// Binds everything one triangle draw needs. It runs once: `warm` flushes without calling it again,
// so the bindings have to carry over into the next command list.
void bindState(VexaContext& context, const Rc<VexaImageView>& target,
               const Rc<VexaBuffer>& vertices) {
  VexaRenderTargets targets;
  targets.color[0].view = target;
  context.bindRenderTargets(targets, 0);
  context.setInputAssemblyState(*VexaInputAssemblyState::pack(VK_PRIMITIVE_TOPOLOGY_TRIANGLE_LIST, false, 0));
  context.setRasterizerState(VexaRasterizerInfo{{0x10, 0x01}});
  context.setMultisampleState({});
  context.setBlendMode(0, *VexaBlendMode::pack(false, VK_BLEND_FACTOR_ONE, VK_BLEND_FACTOR_ZERO, VK_BLEND_OP_ADD,
                                               VK_BLEND_FACTOR_ONE, VK_BLEND_FACTOR_ZERO, VK_BLEND_OP_ADD, 0xf));
  // Viewport and scissor both cover the 64x64 extent of the image made in main; change them
  // together.
  const VexaViewportRecord viewport = {{0, 0, 64, 64, 0, 1}, {{0, 0}, {64, 64}}};
  context.setViewports(1, &viewport);
  context.bindShader(VK_SHADER_STAGE_VERTEX_BIT, shader(context_draw_colour_vert, sizeof(context_draw_colour_vert)));
  context.bindShader(VK_SHADER_STAGE_FRAGMENT_BIT,
                     shader(context_draw_colour_frag, sizeof(context_draw_colour_frag)));
  // Two floats at offset 0 take 8 bytes, so the four-float attribute starts at 8 and ends at 24.
  // That is the stride, and three vertices make the 72 bytes bound below.
  const uint32_t attributes[2] = {VexaVertexAttribute::pack(0, 0, VK_FORMAT_R32G32_SFLOAT, 0)->bits,
                                  VexaVertexAttribute::pack(1, 0, VK_FORMAT_R32G32B32A32_SFLOAT, 8)->bits};
  const uint32_t binding = VexaVertexBinding::pack(0, 24, VK_VERTEX_INPUT_RATE_VERTEX, 0)->bits;
  context.setInputLayout(2, attributes, 1, &binding);
  context.bindVertexBuffer(0, {vertices, 0, 72}, 24);
}

}  // namespace

int main() {
  // Set before the instance exists, and declared first so that it outlives the instance, device
  // and context.
  test::ScopedEnv config("VEXA_CONFIG", "vexa.enableDescriptorHeap=False;vexa.enableDescriptorBuffer=False;"
                                        "vexa.enableGraphicsPipelineLibrary=False");
  Rc<VexaInstance> instance = new VexaInstance(0);
  Rc<VexaDevice> device = new VexaDevice(instance->getAdapter(0)->createDeviceSetup());

  VexaImageCreateInfo imageInfo;
  imageInfo.format = VK_FORMAT_R8G8B8A8_UNORM;
  imageInfo.extent = {64, 64, 1};
  // Nothing copies or samples the image, so attachment usage is enough.
  imageInfo.usage = VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT;
  imageInfo.stages = VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT;
  imageInfo.access = VK_ACCESS_COLOR_ATTACHMENT_READ_BIT | VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT;
  imageInfo.layout = VK_IMAGE_LAYOUT_GENERAL;
  Rc<VexaImage> image = device->createImage(imageInfo, VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT);
  VexaImageViewKey key;
  key.viewType = VK_IMAGE_VIEW_TYPE_2D;
  key.usage = VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT;
  key.format = imageInfo.format;
  key.layout = VK_IMAGE_LAYOUT_GENERAL;
  key.aspects = VK_IMAGE_ASPECT_COLOR_BIT;
  key.mipCount = 1;
  key.layerCount = 1;
  Rc<VexaImageView> view = image->getOrCreateView(key);

  VexaBufferCreateInfo bufferInfo;
  bufferInfo.size = 72;
  bufferInfo.usage = VK_BUFFER_USAGE_VERTEX_BUFFER_BIT;
  bufferInfo.stages = VK_PIPELINE_STAGE_VERTEX_INPUT_BIT;
  bufferInfo.access = VK_ACCESS_VERTEX_ATTRIBUTE_READ_BIT;
  Rc<VexaBuffer> vertices = device->createBuffer(
      bufferInfo, VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT);

  Rc<VexaContext> context = new VexaContext(device);
  context->beginRecording(device->createCommandList());
  bindState(*context, view, vertices);

  // Three vertices and one instance, the same arguments as the bare vkCmdDraw below, so both loops
  // record the same draw.
  const VkDrawIndirectCommand draw = {3, 1, 0, 0};
  // The first draw of a list commits everything; the timed ones find
  // nothing dirty.
  const auto warm = [&] {
    context->flushCommandList(nullptr, nullptr);
    context->draw(1, &draw);
  };
  warm();
  // Each call passes a single draw, so the figure carries the whole per-call overhead instead of
  // spreading it over a batch.
  const double contextNs = test::bestNanosecondsPerOperation(Draws, Runs, [&] {
    for (uint32_t i = 0; i < Draws; i++)
      context->draw(1, &draw);
  });

  // The bare calls commit no state themselves. This draw leaves the pass running and the state
  // bound in the new list, and the command buffer is fetched only afterwards because the flush
  // changes lists.
  warm();
  const VexaDeviceFunctions& vk = *device->vkd();
  const VkCommandBuffer cmd = context->commandList()->getCmdBuffer(VexaCmdBuffer::Graphics);
  const double rawNs = test::bestNanosecondsPerOperation(Draws, Runs, [&] {
    for (uint32_t i = 0; i < Draws; i++)
      vk.vkCmdDraw(cmd, 3, 1, 0, 0);
  });

  std::printf("%u draws, best of %d runs\n", Draws, Runs);
  std::printf("VexaContext::draw, unchanged state: %8.1f ns per draw\n", contextNs);
  std::printf("vkCmdDraw through the same table:   %8.1f ns per draw\n", rawNs);
  // With 30 ns against 20 ns this prints 1.50.
  std::printf("ratio:                              %8.2f\n", contextNs / rawNs);

  // Submits the remaining draws and waits for them before the locals are released, in reverse
  // order of declaration.
  context->flushCommandList(nullptr, nullptr);
  device->waitForIdle();
  return 0;
}
