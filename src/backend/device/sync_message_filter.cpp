#include "backend/device/sync_message_filter.h"

#include <algorithm>
#include <string_view>

#include "backend/device/debug_flags.h"

namespace vexa {

namespace {

// The layer's id of the write-after-write hazard.
constexpr uint32_t WriteAfterWriteHazardId = 0x5c0ec5d6;

bool isDrawOrDispatch(std::string_view command) {
  return command.starts_with("vkCmdDraw") || command.starts_with("vkCmdDispatch");
}

// The layer writes its report of a shader write as
//   "vkCmdDraw(): WRITE_AFTER_WRITE hazard detected. Shader stage <stage>
//   writes to <object>, which was previously written by [another ]<command>
//   [<region>::<region>] command. ... a prior write of the same type at
//   the same stage."
// the earlier command's debug regions outermost first, and the earlier
// access named in parentheses when it differs from the current one. A
// message of any other shape is no relaxed write.
bool priorIsRelaxedShaderWrite(std::string_view message) {
  constexpr std::string_view PriorCommand = ", which was previously written by ";
  const size_t prior = message.find(PriorCommand);
  if (prior == std::string_view::npos ||
      message.substr(0, prior).find(" hazard detected. Shader stage ") == std::string_view::npos)
    return false;
  std::string_view rest = message.substr(prior + PriorCommand.size());
  if (rest.starts_with("another "))
    rest.remove_prefix(8);
  const size_t open = rest.find('[');
  const size_t close = rest.find("] command");
  if (open == std::string_view::npos || close == std::string_view::npos || close < open)
    return false;
  const std::string_view command = rest.substr(0, open);
  if (!isDrawOrDispatch(command) || command.find(' ') != std::string_view::npos)
    return false;
  // The innermost region of the earlier command: the relaxed one itself.
  const std::string_view regions = rest.substr(open + 1, close - open - 1);
  const size_t last = regions.rfind("::");
  const std::string_view innermost = last == std::string_view::npos ? regions : regions.substr(last + 2);
  if (!innermost.starts_with(RelaxedSyncLabel))
    return false;
  // The current access is a shader write, so "of the same type" is one too.
  const std::string_view after = rest.substr(close);
  return after.find("a prior write of the same type") != std::string_view::npos ||
         after.find("a prior write (VK_ACCESS_2_SHADER_STORAGE_WRITE_BIT)") != std::string_view::npos ||
         after.find("a prior write (VK_ACCESS_2_SHADER_WRITE_BIT)") != std::string_view::npos;
}

}  // namespace

bool isRelaxedWriteAfterWrite(const VkDebugUtilsMessengerCallbackDataEXT& data) {
  if (uint32_t(data.messageIdNumber) != WriteAfterWriteHazardId || !data.pMessage)
    return false;
  const std::string_view message = data.pMessage;
  if (!isDrawOrDispatch(message) || !priorIsRelaxedShaderWrite(message))
    return false;
  // The innermost label comes first: the relaxed region, or the label the
  // context puts on the pipeline of the draw or dispatch inside it.
  const uint32_t innermost = std::min(data.cmdBufLabelCount, 2u);
  for (uint32_t i = 0; i < innermost; i++) {
    const char* name = data.pCmdBufLabels[i].pLabelName;
    if (name && std::string_view(name).starts_with(RelaxedSyncLabel))
      return true;
  }
  return false;
}

}  // namespace vexa
