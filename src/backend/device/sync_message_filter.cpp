#include "backend/device/sync_message_filter.h"

#include <string_view>

#include "backend/device/debug_flags.h"

namespace vexa {

namespace {

// The layer's id of the write-after-write hazard.
constexpr uint32_t WriteAfterWriteHazardId = 0x5c0ec5d6;

bool isDrawOrDispatch(std::string_view command) {
  return command.starts_with("vkCmdDraw") || command.starts_with("vkCmdDispatch");
}

// A draw's own label: the one the context puts on its pipeline ("[vs] [ps]")
// or the region of the single draws that stand for one multi-draw.
bool isDrawLabel(std::string_view label) {
  return label.starts_with("[") || label.starts_with("vkCmdDrawMulti");
}

// The relaxed region a command sits in: the innermost label when it is
// one, or the one directly around the draw's own label; empty in any other
// place. A region further out (a copy's draws inside their own label) does
// not count.
std::string_view findRelaxedRegion(std::string_view innermost, std::string_view outer) {
  if (innermost.starts_with(RelaxedSyncLabel))
    return innermost;
  if (isDrawLabel(innermost) && outer.starts_with(RelaxedSyncLabel))
    return outer;
  return {};
}

// The layer writes its report of a shader write as
//   "vkCmdDraw(): WRITE_AFTER_WRITE hazard detected. Shader stage <stage>
//   writes to <object>, which was previously written by [another ]<command>
//   [<region>::<region>] command. ... a prior write of the same type at
//   the same stage."
// the earlier command's debug regions outermost first, and the earlier
// access named in parentheses when it differs from the current one. The
// relaxed region of the earlier shader write, or empty: a message of any
// other shape is no relaxed write.
std::string_view findPriorRelaxedRegion(std::string_view message) {
  constexpr std::string_view PriorCommand = ", which was previously written by ";
  const size_t prior = message.find(PriorCommand);
  if (prior == std::string_view::npos ||
      message.substr(0, prior).find(" hazard detected. Shader stage ") == std::string_view::npos)
    return {};
  std::string_view rest = message.substr(prior + PriorCommand.size());
  if (rest.starts_with("another "))
    rest.remove_prefix(8);
  const size_t open = rest.find('[');
  const size_t close = rest.find("] command");
  if (open == std::string_view::npos || close == std::string_view::npos || close < open)
    return {};
  const std::string_view command = rest.substr(0, open);
  if (!isDrawOrDispatch(command) || command.find(' ') != std::string_view::npos)
    return {};
  const std::string_view regions = rest.substr(open + 1, close - open - 1);
  const size_t last = regions.rfind("::");
  const std::string_view innermost = last == std::string_view::npos ? regions : regions.substr(last + 2);
  std::string_view outer;
  if (last != std::string_view::npos) {
    const size_t before = regions.substr(0, last).rfind("::");
    outer = before == std::string_view::npos ? regions.substr(0, last) : regions.substr(before + 2, last - before - 2);
  }
  // The current access is a shader write, so "of the same type" is one too.
  const std::string_view after = rest.substr(close);
  const bool shaderWrite =
      after.find("a prior write of the same type") != std::string_view::npos ||
      after.find("a prior write (VK_ACCESS_2_SHADER_STORAGE_WRITE_BIT)") != std::string_view::npos ||
      after.find("a prior write (VK_ACCESS_2_SHADER_WRITE_BIT)") != std::string_view::npos;
  return shaderWrite ? findRelaxedRegion(innermost, outer) : std::string_view();
}

}  // namespace

bool isRelaxedWriteAfterWrite(const VkDebugUtilsMessengerCallbackDataEXT& data) {
  if (uint32_t(data.messageIdNumber) != WriteAfterWriteHazardId || !data.pMessage)
    return false;
  const std::string_view message = data.pMessage;
  if (!isDrawOrDispatch(message))
    return false;
  const std::string_view prior = findPriorRelaxedRegion(message);
  if (prior.empty())
    return false;
  // The innermost label comes first. Each region has a label of its own:
  // between two of them the context owes a barrier.
  const auto label = [&](uint32_t i) {
    const char* name = i < data.cmdBufLabelCount ? data.pCmdBufLabels[i].pLabelName : nullptr;
    return name ? std::string_view(name) : std::string_view();
  };
  return findRelaxedRegion(label(0), label(1)) == prior;
}

}  // namespace vexa
