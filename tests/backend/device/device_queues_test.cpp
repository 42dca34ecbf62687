#include "backend/device/device_queues.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace vexa {
namespace {

constexpr VkQueueFlags G = VK_QUEUE_GRAPHICS_BIT;
constexpr VkQueueFlags C = VK_QUEUE_COMPUTE_BIT;
constexpr VkQueueFlags T = VK_QUEUE_TRANSFER_BIT;
constexpr VkQueueFlags S = VK_QUEUE_SPARSE_BINDING_BIT;
constexpr uint32_t None = VK_QUEUE_FAMILY_IGNORED;

struct Family {
  VkQueueFlags flags;
  uint32_t queues = 1;
};

std::vector<VexaQueueFamily> families(const std::vector<Family>& list) {
  std::vector<VexaQueueFamily> result(list.size());
  for (size_t i = 0; i < list.size(); i++) {
    result[i].properties.sType = VK_STRUCTURE_TYPE_QUEUE_FAMILY_PROPERTIES_2;
    result[i].properties.queueFamilyProperties.queueFlags = list[i].flags;
    result[i].properties.queueFamilyProperties.queueCount = list[i].queues;
  }
  return result;
}

struct QueueCase {
  const char* name;
  std::vector<Family> families;
  uint32_t graphics;
  uint32_t transfer;
  uint32_t sparse;
  // (family, queue count) of each record of the queue list.
  std::vector<std::pair<uint32_t, uint32_t>> list;
};

class ChooseQueuesTest : public testing::TestWithParam<QueueCase> {};

TEST_P(ChooseQueuesTest, PicksFamiliesAndListsEachOnce) {
  const QueueCase& c = GetParam();
  const VexaQueueChoice choice = chooseQueues(families(c.families));
  EXPECT_EQ(c.graphics, choice.graphics.family);
  EXPECT_EQ(c.transfer, choice.transfer.family);
  EXPECT_EQ(c.sparse, choice.sparse.family);
  EXPECT_EQ(0u, choice.graphics.index);
  EXPECT_EQ(0u, choice.transfer.index);
  EXPECT_EQ(0u, choice.sparse.index);

  std::vector<std::pair<uint32_t, uint32_t>> list;
  for (const VkDeviceQueueCreateInfo& info : queueCreateList(choice)) {
    EXPECT_EQ(VK_STRUCTURE_TYPE_DEVICE_QUEUE_CREATE_INFO, info.sType);
    EXPECT_EQ(0u, info.flags);
    list.emplace_back(info.queueFamilyIndex, info.queueCount);
  }
  EXPECT_EQ(c.list, list);
}

INSTANTIATE_TEST_SUITE_P(
    Families, ChooseQueuesTest,
    testing::Values(
        QueueCase{"OneFamily", {{G | C | T}}, 0, 0, None, {{0, 1}}},
        QueueCase{"TransferOnlyWins", {{G | C | T}, {C | T}, {T}}, 0, 2, None, {{0, 1}, {2, 1}}},
        QueueCase{"TransferOnlyMayBindSparse", {{G | C | T}, {T | S}}, 0, 1, 1, {{0, 1}, {1, 1}}},
        QueueCase{"AsyncComputeNext", {{G | C | T}, {C | T}}, 0, 1, None, {{0, 1}, {1, 1}}},
        QueueCase{"TransferFallsBackToGraphics", {{G | C | T}, {G | C}}, 0, 0, None, {{0, 1}}},
        QueueCase{"GraphicsNeedsCompute", {{G | T}, {G | C | T}}, 1, 1, None, {{1, 1}}},
        QueueCase{"NoGraphicsNoQueues", {{G | T}, {C | T}, {T | S}}, None, None, None, {}},
        QueueCase{"NoFamilies", {}, None, None, None, {}},
        QueueCase{"EmptyFamilySkipped", {{G | C | T, 0}, {G | C | T}, {T, 0}}, 1, 1, None, {{1, 1}}},
        QueueCase{"SparseOnGraphics", {{G | C | T | S}, {T | S}}, 0, 1, 0, {{0, 1}, {1, 1}}},
        QueueCase{"SparseElsewhere", {{G | C | T}, {C | T}, {S}}, 0, 1, 2, {{0, 1}, {1, 1}, {2, 1}}}),
    [](const testing::TestParamInfo<QueueCase>& info) { return std::string(info.param.name); });

TEST(FindQueueFamilyTest, MasksFlagsAndSkipsEmptyFamilies) {
  const std::vector<VexaQueueFamily> list = families({{G | C | T, 0}, {C | T}, {G | C | T | S}});
  EXPECT_EQ(1u, findQueueFamily(list, C | G, C));
  EXPECT_EQ(2u, findQueueFamily(list, G, G));
  EXPECT_EQ(2u, findQueueFamily(list, S, S));
  EXPECT_EQ(None, findQueueFamily(list, G | C | T, T));
  EXPECT_EQ(1u, findQueueFamily(list, 0, 0));
}

}  // namespace
}  // namespace vexa
