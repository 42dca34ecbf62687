#pragma once

#include <vulkan/vulkan.h>

namespace vexa {

// The validation layer's synchronization report that the debug callback
// drops: a write after write whose current access is a shader write of a
// draw or dispatch inside a "Relaxed sync" region, and whose earlier
// access, as the layer's message names it, is a shader write of a draw or
// dispatch recorded inside the same region. There the context leaves the
// barrier out on the application's word; every other hazard counts, a
// missing barrier between a copy and a relaxed draw, or between two relaxed
// regions one after the other, among them.
bool isRelaxedWriteAfterWrite(const VkDebugUtilsMessengerCallbackDataEXT& data);

}  // namespace vexa
