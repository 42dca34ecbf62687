/*
 * Brings up an instance, a device and one compute queue for each test, with helpers that create
 * objects, run a dispatch and copy the results back to the host. What the helpers create is paired
 * with a destroyer on m_cleanup, and TearDown runs that list backwards once the device is idle, so
 * a test frees nothing itself. A usual run goes from createComputePipeline to one of the
 * dispatchOn helpers, which create the resources, point the descriptors at them, record through
 * submitAndWait and end in readBack. Validation messages gather in m_messages, which TearDown
 * expects to be empty.
 */
#pragma once

// A bare Vulkan device on the real driver with the validation layer's
// messenger, and the few objects compute tests build on it: shader modules,
// host-visible buffers, one-descriptor compute pipelines and one-shot
// submissions.

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "support/vulkan_instance.h"
#include "vulkan/vulkan_device_functions.h"

namespace vexa::test {

// Called by the layer from within the Vulkan call that raised the message, and appends to the
// vector given as pUserData without a lock. VK_FALSE lets that Vulkan call go on as usual.
inline VKAPI_ATTR VkBool32 VKAPI_CALL recordValidationMessage(VkDebugUtilsMessageSeverityFlagBitsEXT severity,
    VkDebugUtilsMessageTypeFlagsEXT types, const VkDebugUtilsMessengerCallbackDataEXT* data, void* user) {
  // A std::string must not be built from a null pointer, so a message without text is kept as an
  // empty string; it still makes the list non-empty and fails the test.
  static_cast<std::vector<std::string>*>(user)->push_back(data->pMessage ? data->pMessage : "");
  return VK_FALSE;
}

// A bare instance and device with the messenger of the validation layer;
// anything it reports at warning level or above fails the test. Objects
// made through the helpers are destroyed with the device.
class VulkanComputeDevice : public testing::Test {
protected:
  // An ASSERT macro leaves just the function it stands in, so a failure inside createInstance or
  // createDevice comes back here. The checks on m_instance and m_device then stop SetUp itself,
  // and GoogleTest skips the test body.
  void SetUp() override {
    m_library = new VexaVulkanLibrary();
    ASSERT_NE(nullptr, m_library->vkCreateInstance);
    createInstance();
    ASSERT_TRUE(m_instance);
    createDevice();
    ASSERT_TRUE(m_device);
  }

  // GoogleTest calls this even when SetUp stopped early, so the device and the messenger are each
  // checked before use.
  void TearDown() override {
    if (m_device) {
      // A test may have left early with work still on the queue, and objects in use by the GPU
      // must not be destroyed.
      m_device->vkDeviceWaitIdle(m_device->device());
      // Backwards, so what was made later goes first: a pipeline before its layout, a buffer
      // before the memory bound to it.
      for (auto it = m_cleanup.rbegin(); it != m_cleanup.rend(); ++it)
        (*it)();
      // The destroyers reach the device through this member, so it is let go only after they have
      // run. It goes before the messenger, which can then still hear what the layer says about the
      // device's end.
      m_device = nullptr;
    }
    if (m_messenger)
      m_instance->vkDestroyDebugUtilsMessengerEXT(m_instance->instance(), m_messenger, nullptr);
    // The messenger belongs to the instance and has to be destroyed before it.
    m_instance = nullptr;

    // Checked last so that messages raised during the clean-up count too. Comparing with an empty
    // vector makes GoogleTest print the messages themselves on failure.
    EXPECT_EQ(std::vector<std::string> { }, m_messages);
  }

  void createInstance() {
    const std::vector<const char*> extensions =
        vexa::test::availableInstanceExtensions(*m_library, { VK_EXT_DEBUG_UTILS_EXTENSION_NAME });
    // Debug utils is the one extension asked for, so a non-empty answer stands for its presence.
    // Without it the test still runs, but no messenger is made and m_messages stays empty.
    const bool debugUtils = !extensions.empty();
    m_instance = vexa::test::createBareInstance(m_library, "tesk_vulkan_compute_test", extensions);
    // No assertion is needed here, as SetUp checks m_instance right after this call.
    if (!m_instance)
      return;

    if (debugUtils) {
      VkDebugUtilsMessengerCreateInfoEXT messenger = { };
      messenger.sType = VK_STRUCTURE_TYPE_DEBUG_UTILS_MESSENGER_CREATE_INFO_EXT;
      messenger.messageSeverity = VK_DEBUG_UTILS_MESSAGE_SEVERITY_WARNING_BIT_EXT
                                | VK_DEBUG_UTILS_MESSAGE_SEVERITY_ERROR_BIT_EXT;
      messenger.messageType = VK_DEBUG_UTILS_MESSAGE_TYPE_GENERAL_BIT_EXT
                            | VK_DEBUG_UTILS_MESSAGE_TYPE_VALIDATION_BIT_EXT;
      messenger.pfnUserCallback = &recordValidationMessage;
      // The messenger keeps this address and writes through it until it is destroyed, so
      // m_messages must stay in place for as long.
      messenger.pUserData = &m_messages;
      ASSERT_EQ(VK_SUCCESS, m_instance->vkCreateDebugUtilsMessengerEXT(m_instance->instance(), &messenger, nullptr, &m_messenger));
    }
  }

  void createDevice() {
    // Room for one adapter: the first one listed is used. VK_INCOMPLETE just says that there are
    // more, so it is accepted; with no adapter count comes back as 0 and the second assertion
    // stops the set-up.
    uint32_t count = 1;
    VkResult result = m_instance->vkEnumeratePhysicalDevices(m_instance->instance(), &count, &m_physicalDevice);
    ASSERT_TRUE(result == VK_SUCCESS || result == VK_INCOMPLETE);
    ASSERT_EQ(1u, count);

    // count is used again here: the call with a null array stores the number of families, and the
    // second call fills the vector sized from it.
    m_instance->vkGetPhysicalDeviceQueueFamilyProperties(m_physicalDevice, &count, nullptr);
    std::vector<VkQueueFamilyProperties> families(count);
    m_instance->vkGetPhysicalDeviceQueueFamilyProperties(m_physicalDevice, &count, families.data());
    m_queueFamily = UINT32_MAX;
    // UINT32_MAX means none found yet and ends the loop once replaced. With family 0 for transfers
    // and families 1 and 2 for compute, the result is 1.
    for (uint32_t i = 0; i < count && m_queueFamily == UINT32_MAX; i++) {
      if (families[i].queueFlags & VK_QUEUE_COMPUTE_BIT)
        m_queueFamily = i;
    }
    ASSERT_NE(UINT32_MAX, m_queueFamily);

    // What every lowered module declares (the Vulkan memory model and
    // physical pointers), the workgroup size by constant id, shared memory
    // that starts zeroed, and what the corpus uses: draw parameters for
    // vertex ids, 64-bit addresses, storage images and texel buffers of
    // unstated format, constant buffers picked by a computed index.
    VkPhysicalDeviceVulkan13Features features13 = { };
    features13.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_VULKAN_1_3_FEATURES;
    VkPhysicalDeviceVulkan12Features features12 = { };
    features12.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_VULKAN_1_2_FEATURES;
    features12.pNext = &features13;
    VkPhysicalDeviceVulkan11Features features11 = { };
    features11.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_VULKAN_1_1_FEATURES;
    features11.pNext = &features12;
    VkPhysicalDeviceFeatures2 features = { };
    features.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_FEATURES_2;
    features.pNext = &features11;
    // One query fills all four structures by following pNext from features to features11,
    // features12 and features13. The driver tells them apart by sType, so each needs its own set
    // first.
    m_instance->vkGetPhysicalDeviceFeatures2(m_physicalDevice, &features);
    // Checked one by one so that a failure names the missing feature; vkCreateDevice would answer
    // with one error code for them all.
    ASSERT_TRUE(features12.vulkanMemoryModel);
    ASSERT_TRUE(features12.bufferDeviceAddress);
    ASSERT_TRUE(features13.maintenance4);
    ASSERT_TRUE(features13.shaderZeroInitializeWorkgroupMemory);
    ASSERT_TRUE(features11.shaderDrawParameters);
    ASSERT_TRUE(features.features.shaderInt64);
    ASSERT_TRUE(features.features.shaderStorageImageReadWithoutFormat);
    ASSERT_TRUE(features.features.shaderStorageImageWriteWithoutFormat);
    ASSERT_TRUE(features.features.shaderUniformBufferArrayDynamicIndexing);

    // A second, zeroed chain instead of the queried one, so the device gets what is set below and
    // not everything the driver offers. A shader that needs a further feature can then be reported
    // by the validation layer. A module with new needs calls for an assertion above and an entry
    // here.
    VkPhysicalDeviceVulkan13Features enabled13 = { };
    enabled13.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_VULKAN_1_3_FEATURES;
    enabled13.maintenance4 = VK_TRUE;
    enabled13.shaderZeroInitializeWorkgroupMemory = VK_TRUE;
    VkPhysicalDeviceVulkan12Features enabled12 = { };
    enabled12.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_VULKAN_1_2_FEATURES;
    enabled12.pNext = &enabled13;
    enabled12.vulkanMemoryModel = VK_TRUE;
    enabled12.bufferDeviceAddress = VK_TRUE;
    VkPhysicalDeviceVulkan11Features enabled11 = { };
    enabled11.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_VULKAN_1_1_FEATURES;
    enabled11.pNext = &enabled12;
    enabled11.shaderDrawParameters = VK_TRUE;
    VkPhysicalDeviceFeatures2 enabled = { };
    enabled.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_FEATURES_2;
    enabled.pNext = &enabled11;
    enabled.features.shaderInt64 = VK_TRUE;
    enabled.features.shaderStorageImageReadWithoutFormat = VK_TRUE;
    enabled.features.shaderStorageImageWriteWithoutFormat = VK_TRUE;
    enabled.features.shaderUniformBufferArrayDynamicIndexing = VK_TRUE;
    // Descriptor arrays of every type indexed by computed and by non-uniform
    // values, where the driver has them: lowered modules declare each one
    // they use.
    enabled.features.shaderSampledImageArrayDynamicIndexing = features.features.shaderSampledImageArrayDynamicIndexing;
    // Copied from the query and not asserted: asking for a feature the driver lacks would make
    // vkCreateDevice fail, while a copied VK_FALSE merely leaves it off. A test that depends on
    // one of these has to find out for itself whether it is there.
    enabled.features.shaderStorageBufferArrayDynamicIndexing = features.features.shaderStorageBufferArrayDynamicIndexing;
    enabled.features.shaderStorageImageArrayDynamicIndexing = features.features.shaderStorageImageArrayDynamicIndexing;
    enabled12.shaderUniformTexelBufferArrayDynamicIndexing = features12.shaderUniformTexelBufferArrayDynamicIndexing;
    enabled12.shaderStorageTexelBufferArrayDynamicIndexing = features12.shaderStorageTexelBufferArrayDynamicIndexing;
    enabled12.shaderInputAttachmentArrayDynamicIndexing = features12.shaderInputAttachmentArrayDynamicIndexing;
    enabled12.shaderUniformBufferArrayNonUniformIndexing = features12.shaderUniformBufferArrayNonUniformIndexing;
    enabled12.shaderSampledImageArrayNonUniformIndexing = features12.shaderSampledImageArrayNonUniformIndexing;
    enabled12.shaderStorageBufferArrayNonUniformIndexing = features12.shaderStorageBufferArrayNonUniformIndexing;
    enabled12.shaderStorageImageArrayNonUniformIndexing = features12.shaderStorageImageArrayNonUniformIndexing;
    enabled12.shaderInputAttachmentArrayNonUniformIndexing = features12.shaderInputAttachmentArrayNonUniformIndexing;
    enabled12.shaderUniformTexelBufferArrayNonUniformIndexing =
        features12.shaderUniformTexelBufferArrayNonUniformIndexing;
    enabled12.shaderStorageTexelBufferArrayNonUniformIndexing =
        features12.shaderStorageTexelBufferArrayNonUniformIndexing;

    // The queue description takes the priority by address, so it needs a variable that lives until
    // vkCreateDevice returns.
    const float priority = 1.0f;
    VkDeviceQueueCreateInfo queueInfo = { };
    queueInfo.sType = VK_STRUCTURE_TYPE_DEVICE_QUEUE_CREATE_INFO;
    queueInfo.queueFamilyIndex = m_queueFamily;
    queueInfo.queueCount = 1;
    queueInfo.pQueuePriorities = &priority;
    VkDeviceCreateInfo info = { };
    info.sType = VK_STRUCTURE_TYPE_DEVICE_CREATE_INFO;
    // With VkPhysicalDeviceFeatures2 in the chain, pEnabledFeatures has to stay null, as the
    // zeroed structure leaves it.
    info.pNext = &enabled;
    info.queueCreateInfoCount = 1;
    info.pQueueCreateInfos = &queueInfo;

    VkDevice device = VK_NULL_HANDLE;
    ASSERT_EQ(VK_SUCCESS, m_instance->vkCreateDevice(m_physicalDevice, &info, nullptr, &device));
    // Reached only when creation succeeded. After a failure m_device stays null, which is what
    // SetUp and TearDown test for.
    m_device = new VexaDeviceFunctions(m_instance, true, device);
    // Index 0 is the only one there is, since queueCount is 1. The queue belongs to the device and
    // has no destroyer of its own.
    m_device->vkGetDeviceQueue(device, m_queueFamily, 0, &m_queue);
  }

  // Usable from the end of createDevice until TearDown clears m_device; the destroyers call it as
  // well.
  VkDevice device() const {
    return m_device->device();
  }

  // Like the other helpers that return a value, this one uses EXPECT, since ASSERT needs a void
  // function. A failed creation is reported and gives back a null handle, which Vulkan's destroy
  // functions ignore.
  VkShaderModule createShaderModule(const std::vector<uint32_t>& words) {
    VkShaderModuleCreateInfo info = { };
    info.sType = VK_STRUCTURE_TYPE_SHADER_MODULE_CREATE_INFO;
    // Counted in bytes, not words: a module of 250 words gives 1000.
    info.codeSize = words.size() * sizeof(uint32_t);
    info.pCode = words.data();
    VkShaderModule module = VK_NULL_HANDLE;
    EXPECT_EQ(VK_SUCCESS, m_device->vkCreateShaderModule(device(), &info, nullptr, &module));
    // The handle is captured by value because the local is gone by the time TearDown runs the
    // destroyer.
    m_cleanup.push_back([this, module] { m_device->vkDestroyShaderModule(device(), module, nullptr); });
    return module;
  }

  // Makes one allocation per resource, from the first memory type that the resource allows and
  // that has all the properties asked for. Say memoryTypeBits is 0b110, type 1 is device-local,
  // and types 0 and 2 are host-visible and coherent. A request for host-visible and coherent
  // memory passes over type 0 by its bit and type 1 by its flags, and takes type 2.
  VkDeviceMemory allocate(const VkMemoryRequirements& requirements, VkMemoryPropertyFlags properties) {
    VkPhysicalDeviceMemoryProperties memory = { };
    m_instance->vkGetPhysicalDeviceMemoryProperties(m_physicalDevice, &memory);
    uint32_t type = UINT32_MAX;
    for (uint32_t i = 0; i < memory.memoryTypeCount && type == UINT32_MAX; i++) {
      // Compared with the whole mask, since a test for non-zero would accept a type that has just
      // one of several wanted flags.
      if ((requirements.memoryTypeBits & (1u << i)) && (memory.memoryTypes[i].propertyFlags & properties) == properties)
        type = i;
    }
    EXPECT_NE(UINT32_MAX, type) << "memory properties " << properties;

    VkMemoryAllocateInfo info = { };
    info.sType = VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO;
    // The size the driver asks for, which can be larger than the size of the buffer or image
    // itself.
    info.allocationSize = requirements.size;
    info.memoryTypeIndex = type;
    VkDeviceMemory allocation = VK_NULL_HANDLE;
    EXPECT_EQ(VK_SUCCESS, m_device->vkAllocateMemory(device(), &info, nullptr, &allocation));
    m_cleanup.push_back([this, allocation] { m_device->vkFreeMemory(device(), allocation, nullptr); });
    return allocation;
  }

  // A host-visible buffer, its memory returned through the second argument.
  VkBuffer createHostBuffer(VkDeviceSize size, VkBufferUsageFlags usage, VkDeviceMemory* memory) {
    VkBufferCreateInfo info = { };
    info.sType = VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO;
    info.size = size;
    info.usage = usage;
    VkBuffer buffer = VK_NULL_HANDLE;
    EXPECT_EQ(VK_SUCCESS, m_device->vkCreateBuffer(device(), &info, nullptr, &buffer));

    // Asked of the finished buffer, because size and allowed memory types depend on it. Coherent
    // memory is chosen below so that mapping and copying need no flush or invalidate calls.
    VkMemoryRequirements requirements = { };
    m_device->vkGetBufferMemoryRequirements(device(), buffer, &requirements);
    *memory = allocate(requirements, VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT);
    // Offset 0 meets any alignment the buffer needs, as the allocation is not shared with another
    // resource.
    EXPECT_EQ(VK_SUCCESS, m_device->vkBindBufferMemory(device(), buffer, *memory, 0));
    // Pushed after the destroyer that allocate left for the memory, so the buffer goes before the
    // memory is freed.
    m_cleanup.push_back([this, buffer] { m_device->vkDestroyBuffer(device(), buffer, nullptr); });
    return buffer;
  }

  // Plain handles that own nothing, so copies are fine: the pipeline and layout are destroyed
  // through m_cleanup and the set goes with its pool. There is one set per pipeline, so each new
  // run with it overwrites the descriptors of the run before.
  struct ComputePipeline {
    VkPipeline pipeline = VK_NULL_HANDLE;
    VkPipelineLayout layout = VK_NULL_HANDLE;
    VkDescriptorSet set = VK_NULL_HANDLE;
  };

  // One binding of set 0: an array of count descriptors of one type.
  struct DescriptorBinding {
    VkDescriptorType type;
    uint32_t count = 1;
  };

  // Keeps the order, so a type's index in the list becomes its binding number.
  static std::vector<DescriptorBinding> singleDescriptors(const std::vector<VkDescriptorType>& types) {
    std::vector<DescriptorBinding> bindings;
    for (VkDescriptorType type : types)
      bindings.push_back({ .type = type, .count = 1 });
    return bindings;
  }

  // A pipeline whose set 0 holds one descriptor of the given type at
  // binding 0, as the basic resource mapping places a program's only
  // resource, with compute push data from offset 0.
  ComputePipeline createComputePipeline(const std::vector<uint32_t>& words, VkDescriptorType type,
      uint32_t pushDataSize) {
    // The vector type is spelled out to pick the overload for lists; bare braces around a single
    // type would also match this very overload.
    return createComputePipeline(words, std::vector<VkDescriptorType> { type }, pushDataSize);
  }

  // The same with one descriptor per type, at bindings 0, 1 and on, as the
  // basic resource mapping numbers a program's resources in declaration
  // order.
  ComputePipeline createComputePipeline(const std::vector<uint32_t>& words, const std::vector<VkDescriptorType>& types,
      uint32_t pushDataSize) {
    return createComputePipeline(words, singleDescriptors(types), pushDataSize);
  }

  // The same with an array of descriptors at each binding.
  ComputePipeline createComputePipeline(const std::vector<uint32_t>& words,
      const std::vector<DescriptorBinding>& descriptors, uint32_t pushDataSize) {
    // Works upwards from set layout to pool, set, pipeline layout, shader module and pipeline,
    // because each step takes handles made before it.
    VkDevice dev = device();
    ComputePipeline result;

    std::vector<VkDescriptorSetLayoutBinding> bindings(descriptors.size());
    std::vector<VkDescriptorPoolSize> poolSizes(descriptors.size());
    // The index in descriptors is the binding number. Each binding adds its own pool size, and
    // Vulkan sums entries of the same type: two storage buffer bindings with counts 1 and 3 leave
    // room for 4 descriptors.
    for (uint32_t i = 0; i < descriptors.size(); i++) {
      bindings[i].binding = i;
      bindings[i].descriptorType = descriptors[i].type;
      bindings[i].descriptorCount = descriptors[i].count;
      bindings[i].stageFlags = VK_SHADER_STAGE_COMPUTE_BIT;
      poolSizes[i] = { descriptors[i].type, descriptors[i].count };
    }
    VkDescriptorSetLayoutCreateInfo setLayoutInfo = { };
    setLayoutInfo.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_SET_LAYOUT_CREATE_INFO;
    setLayoutInfo.bindingCount = uint32_t(bindings.size());
    setLayoutInfo.pBindings = bindings.data();
    VkDescriptorSetLayout setLayout = VK_NULL_HANDLE;
    EXPECT_EQ(VK_SUCCESS, m_device->vkCreateDescriptorSetLayout(dev, &setLayoutInfo, nullptr, &setLayout));
    m_cleanup.push_back([this, setLayout] { m_device->vkDestroyDescriptorSetLayout(device(), setLayout, nullptr); });

    VkDescriptorPoolCreateInfo poolInfo = { };
    poolInfo.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_POOL_CREATE_INFO;
    // The pool serves just the set allocated below and is sized for exactly that one.
    poolInfo.maxSets = 1;
    poolInfo.poolSizeCount = uint32_t(poolSizes.size());
    poolInfo.pPoolSizes = poolSizes.data();
    VkDescriptorPool pool = VK_NULL_HANDLE;
    EXPECT_EQ(VK_SUCCESS, m_device->vkCreateDescriptorPool(dev, &poolInfo, nullptr, &pool));
    // Destroying the pool frees the set with it, so the set gets no destroyer.
    m_cleanup.push_back([this, pool] { m_device->vkDestroyDescriptorPool(device(), pool, nullptr); });

    VkDescriptorSetAllocateInfo setInfo = { };
    setInfo.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_SET_ALLOCATE_INFO;
    setInfo.descriptorPool = pool;
    setInfo.descriptorSetCount = 1;
    setInfo.pSetLayouts = &setLayout;
    EXPECT_EQ(VK_SUCCESS, m_device->vkAllocateDescriptorSets(dev, &setInfo, &result.set));

    // Vulkan wants the size to be a multiple of 4, above zero and within the device's limit for
    // push constants, so a shader without push data still needs a pushDataSize of at least 4 here.
    VkPushConstantRange pushRange = { VK_SHADER_STAGE_COMPUTE_BIT, 0, pushDataSize };
    VkPipelineLayoutCreateInfo layoutInfo = { };
    layoutInfo.sType = VK_STRUCTURE_TYPE_PIPELINE_LAYOUT_CREATE_INFO;
    layoutInfo.setLayoutCount = 1;
    layoutInfo.pSetLayouts = &setLayout;
    layoutInfo.pushConstantRangeCount = 1;
    layoutInfo.pPushConstantRanges = &pushRange;
    EXPECT_EQ(VK_SUCCESS, m_device->vkCreatePipelineLayout(dev, &layoutInfo, nullptr, &result.layout));
    // A lambda cannot capture a member of result by name, and result itself is a local, so the
    // handle is copied into a variable first.
    VkPipelineLayout layout = result.layout;
    m_cleanup.push_back([this, layout] { m_device->vkDestroyPipelineLayout(device(), layout, nullptr); });

    VkComputePipelineCreateInfo pipelineInfo = { };
    pipelineInfo.sType = VK_STRUCTURE_TYPE_COMPUTE_PIPELINE_CREATE_INFO;
    pipelineInfo.stage.sType = VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO;
    pipelineInfo.stage.stage = VK_SHADER_STAGE_COMPUTE_BIT;
    // createShaderModule pushes the module's destroyer at this point, ahead of the pipeline's, so
    // the pipeline is destroyed first.
    pipelineInfo.stage.module = createShaderModule(words);
    // The SPIR-V has to name its entry point "main" for the pipeline to find it.
    pipelineInfo.stage.pName = "main";
    pipelineInfo.layout = result.layout;
    EXPECT_EQ(VK_SUCCESS, m_device->vkCreateComputePipelines(dev, VK_NULL_HANDLE, 1, &pipelineInfo, nullptr,
      &result.pipeline));
    VkPipeline pipeline = result.pipeline;
    m_cleanup.push_back([this, pipeline] { m_device->vkDestroyPipeline(device(), pipeline, nullptr); });
    return result;
  }

  // Records the commands into a fresh command buffer, submits it and waits.
  void submitAndWait(const std::function<void(VkCommandBuffer)>& record) {
    // Each call makes its own pool, so nothing is ever reset or recorded twice; the pools stay
    // until TearDown. A failed ASSERT in here ends this function but not its caller, so a test
    // that must not go on after one has to check HasFatalFailure.
    VkCommandPoolCreateInfo poolInfo = { };
    poolInfo.sType = VK_STRUCTURE_TYPE_COMMAND_POOL_CREATE_INFO;
    poolInfo.queueFamilyIndex = m_queueFamily;
    VkCommandPool pool = VK_NULL_HANDLE;
    ASSERT_EQ(VK_SUCCESS, m_device->vkCreateCommandPool(device(), &poolInfo, nullptr, &pool));
    m_cleanup.push_back([this, pool] { m_device->vkDestroyCommandPool(device(), pool, nullptr); });

    VkCommandBufferAllocateInfo commandInfo = { };
    commandInfo.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO;
    commandInfo.commandPool = pool;
    commandInfo.level = VK_COMMAND_BUFFER_LEVEL_PRIMARY;
    commandInfo.commandBufferCount = 1;
    VkCommandBuffer cmd = VK_NULL_HANDLE;
    ASSERT_EQ(VK_SUCCESS, m_device->vkAllocateCommandBuffers(device(), &commandInfo, &cmd));

    VkCommandBufferBeginInfo beginInfo = { };
    beginInfo.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO;
    beginInfo.flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT;
    ASSERT_EQ(VK_SUCCESS, m_device->vkBeginCommandBuffer(cmd, &beginInfo));
    // Called once and before this function returns, so the callback may capture the caller's
    // locals by reference.
    record(cmd);
    ASSERT_EQ(VK_SUCCESS, m_device->vkEndCommandBuffer(cmd));

    VkSubmitInfo submit = { };
    submit.sType = VK_STRUCTURE_TYPE_SUBMIT_INFO;
    submit.commandBufferCount = 1;
    submit.pCommandBuffers = &cmd;
    ASSERT_EQ(VK_SUCCESS, m_device->vkQueueSubmit(m_queue, 1, &submit, VK_NULL_HANDLE));
    // Stands in for a fence, as the queue carries no other work. Afterwards descriptors may be
    // rewritten and memory mapped, but GPU writes are visible to the host only if the commands
    // ended with a barrier to the host stage.
    ASSERT_EQ(VK_SUCCESS, m_device->vkQueueWaitIdle(m_queue));
  }

  // Records a global memory barrier, which covers buffers and images alike but cannot change an
  // image's layout. A layout change needs an image barrier, as at the start of
  // dispatchOnZeroedImage.
  void pipelineBarrier(VkCommandBuffer cmd, VkPipelineStageFlags srcStage, VkAccessFlags srcAccess,
      VkPipelineStageFlags dstStage, VkAccessFlags dstAccess) {
    VkMemoryBarrier barrier = { };
    barrier.sType = VK_STRUCTURE_TYPE_MEMORY_BARRIER;
    barrier.srcAccessMask = srcAccess;
    barrier.dstAccessMask = dstAccess;
    m_device->vkCmdPipelineBarrier(cmd, srcStage, dstStage, 0, 1, &barrier, 0, nullptr, 0, nullptr);
  }

  // Points one of the pipeline's descriptors at an image, a buffer or a
  // texel buffer's view.
  void writeDescriptor(const ComputePipeline& pipeline, VkDescriptorType type, const VkDescriptorImageInfo* image,
      const VkDescriptorBufferInfo* buffer, uint32_t binding = 0, uint32_t arrayElement = 0,
      const VkBufferView* texels = nullptr) {
    VkWriteDescriptorSet write = { };
    write.sType = VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET;
    write.dstSet = pipeline.set;
    write.dstBinding = binding;
    write.dstArrayElement = arrayElement;
    write.descriptorCount = 1;
    write.descriptorType = type;
    // Vulkan reads just the pointer that fits the descriptor type and ignores the other two. That
    // is why dispatchOnBuffers can pass both a buffer and a view address without sorting them by
    // type.
    write.pImageInfo = image;
    write.pBufferInfo = buffer;
    write.pTexelBufferView = texels;
    // Changes the set at once, not when a command buffer runs, so no submitted work that uses the
    // set may still be pending. The structures pointed to are needed only during this call.
    m_device->vkUpdateDescriptorSets(device(), 1, &write, 0, nullptr);
  }

  // A view of the whole buffer in the given format.
  VkBufferView createBufferView(VkBuffer buffer, VkFormat format) {
    // The buffer must have been created with a texel buffer usage, and the format must be one the
    // driver supports for it.
    VkBufferViewCreateInfo info = { };
    info.sType = VK_STRUCTURE_TYPE_BUFFER_VIEW_CREATE_INFO;
    info.buffer = buffer;
    info.format = format;
    // Reaches to the end of the buffer, rounded down to whole texels: 18 bytes seen as a 4-byte
    // format give 4 texels.
    info.range = VK_WHOLE_SIZE;
    VkBufferView view = VK_NULL_HANDLE;
    EXPECT_EQ(VK_SUCCESS, m_device->vkCreateBufferView(device(), &info, nullptr, &view));
    m_cleanup.push_back([this, view] { m_device->vkDestroyBufferView(device(), view, nullptr); });
    return view;
  }

  // pushDataSize must stay within the size the pipeline was created with. The bytes are copied
  // into the command buffer here, so pushData need not outlive the call.
  void recordDispatch(VkCommandBuffer cmd, const ComputePipeline& pipeline, const void* pushData,
      uint32_t pushDataSize, uint32_t groupsX, uint32_t groupsY) {
    m_device->vkCmdBindPipeline(cmd, VK_PIPELINE_BIND_POINT_COMPUTE, pipeline.pipeline);
    m_device->vkCmdBindDescriptorSets(cmd, VK_PIPELINE_BIND_POINT_COMPUTE, pipeline.layout, 0, 1, &pipeline.set,
      0, nullptr);
    m_device->vkCmdPushConstants(cmd, pipeline.layout, VK_SHADER_STAGE_COMPUTE_BIT, 0, pushDataSize, pushData);
    // The group count in Z is fixed at 1. These are workgroups, not invocations: 4 by 2 groups of
    // a shader with local size 8 by 8 run 512 invocations.
    m_device->vkCmdDispatch(cmd, groupsX, groupsY, 1);
  }

  // Owns nothing, like ComputePipeline; the image, its memory and its view are destroyed through
  // m_cleanup.
  struct Image2D {
    VkImage image = VK_NULL_HANDLE;
    VkImageView view = VK_NULL_HANDLE;
  };

  // A device-local 2D image of one level and one layer in the undefined
  // layout, and a view of all of it.
  Image2D createImage2D(uint32_t width, uint32_t height, VkFormat format, VkImageUsageFlags usage) {
    VkImageCreateInfo imageInfo = { };
    imageInfo.sType = VK_STRUCTURE_TYPE_IMAGE_CREATE_INFO;
    imageInfo.imageType = VK_IMAGE_TYPE_2D;
    imageInfo.format = format;
    imageInfo.extent = { width, height, 1 };
    imageInfo.mipLevels = 1;
    imageInfo.arrayLayers = 1;
    imageInfo.samples = VK_SAMPLE_COUNT_1_BIT;
    imageInfo.tiling = VK_IMAGE_TILING_OPTIMAL;
    imageInfo.usage = usage;
    imageInfo.initialLayout = VK_IMAGE_LAYOUT_UNDEFINED;
    Image2D result;
    EXPECT_EQ(VK_SUCCESS, m_device->vkCreateImage(device(), &imageInfo, nullptr, &result.image));
    VkImage image = result.image;
    m_cleanup.push_back([this, image] { m_device->vkDestroyImage(device(), image, nullptr); });

    VkMemoryRequirements requirements = { };
    m_device->vkGetImageMemoryRequirements(device(), image, &requirements);
    // Not meant to be mapped: with optimal tiling the texels reach the host through a copy into a
    // buffer.
    VkDeviceMemory imageMemory = allocate(requirements, VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT);
    EXPECT_EQ(VK_SUCCESS, m_device->vkBindImageMemory(device(), image, imageMemory, 0));

    // A view needs an image usage that a view can serve, such as storage or sampled, so an image
    // with nothing but transfer usage does not suit this helper.
    VkImageViewCreateInfo viewInfo = { };
    viewInfo.sType = VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO;
    viewInfo.image = image;
    viewInfo.viewType = VK_IMAGE_VIEW_TYPE_2D;
    viewInfo.format = format;
    // The colour aspect is fixed, which rules out depth and stencil formats.
    viewInfo.subresourceRange = { VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1 };
    EXPECT_EQ(VK_SUCCESS, m_device->vkCreateImageView(device(), &viewInfo, nullptr, &result.view));
    VkImageView view = result.view;
    m_cleanup.push_back([this, view] { m_device->vkDestroyImageView(device(), view, nullptr); });
    return result;
  }

  // Runs a pipeline whose one descriptor is a storage image of width x
  // height RGBA32F texels, zeroed before the dispatch, and reads the texels
  // back.
  std::vector<float> dispatchOnZeroedImage(const ComputePipeline& pipeline, uint32_t width, uint32_t height,
      const void* pushData, uint32_t pushDataSize, uint32_t groupsX, uint32_t groupsY) {
    // Clears, dispatches and copies out in a single submission. The image stays in the general
    // layout throughout, since that layout serves all three uses, so one transition is enough.
    VkImageSubresourceRange range = { VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1 };
    const Image2D created = createImage2D(width, height, VK_FORMAT_R32G32B32A32_SFLOAT,
      VK_IMAGE_USAGE_STORAGE_BIT | VK_IMAGE_USAGE_TRANSFER_SRC_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT);
    const VkImage image = created.image;
    const VkImageView view = created.view;

    VkDeviceMemory readbackMemory = VK_NULL_HANDLE;
    // Four floats of 4 bytes for each texel: an image of 64 x 64 needs 65536 bytes.
    VkBuffer readback = createHostBuffer(width * height * 4 * sizeof(float), VK_BUFFER_USAGE_TRANSFER_DST_BIT,
      &readbackMemory);

    VkDescriptorImageInfo imageDescriptor = { VK_NULL_HANDLE, view, VK_IMAGE_LAYOUT_GENERAL };
    // Goes to binding 0, element 0 by default, so the pipeline must have a storage image there.
    writeDescriptor(pipeline, VK_DESCRIPTOR_TYPE_STORAGE_IMAGE, &imageDescriptor, nullptr);

    submitAndWait([&] (VkCommandBuffer cmd) {
      VkImageMemoryBarrier toGeneral = { };
      toGeneral.sType = VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER;
      // The image is new, so there is nothing to wait for: srcAccessMask stays 0 and the source
      // stage is the top of the pipe. Coming from the undefined layout may discard the contents,
      // which the clear below replaces anyway.
      toGeneral.dstAccessMask = VK_ACCESS_TRANSFER_WRITE_BIT;
      toGeneral.oldLayout = VK_IMAGE_LAYOUT_UNDEFINED;
      toGeneral.newLayout = VK_IMAGE_LAYOUT_GENERAL;
      toGeneral.srcQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
      toGeneral.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
      toGeneral.image = image;
      toGeneral.subresourceRange = range;
      m_device->vkCmdPipelineBarrier(cmd, VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT, 0,
        0, nullptr, 0, nullptr, 1, &toGeneral);

      VkClearColorValue zero = { };
      m_device->vkCmdClearColorImage(cmd, image, VK_IMAGE_LAYOUT_GENERAL, &zero, 1, &range);
      pipelineBarrier(cmd, VK_PIPELINE_STAGE_TRANSFER_BIT, VK_ACCESS_TRANSFER_WRITE_BIT,
        VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT, VK_ACCESS_SHADER_WRITE_BIT);

      recordDispatch(cmd, pipeline, pushData, pushDataSize, groupsX, groupsY);
      // Without this the copy could start before the shader's writes are done and read back stale
      // texels.
      pipelineBarrier(cmd, VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT, VK_ACCESS_SHADER_WRITE_BIT,
        VK_PIPELINE_STAGE_TRANSFER_BIT, VK_ACCESS_TRANSFER_READ_BIT);

      // The row length and image height left at zero mean tightly packed rows, which the indexing
      // in countWrongTexels relies on.
      VkBufferImageCopy region = { };
      region.imageSubresource = { VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1 };
      region.imageExtent = { width, height, 1 };
      m_device->vkCmdCopyImageToBuffer(cmd, image, VK_IMAGE_LAYOUT_GENERAL, readback, 1, &region);
      // Waiting for the queue does not by itself make the copy's writes visible to the host, even
      // in coherent memory; this barrier does.
      pipelineBarrier(cmd, VK_PIPELINE_STAGE_TRANSFER_BIT, VK_ACCESS_TRANSFER_WRITE_BIT,
        VK_PIPELINE_STAGE_HOST_BIT, VK_ACCESS_HOST_READ_BIT);
    });
    // Counted in floats: component c of the texel at x, y is at (y * width + x) * 4 + c.
    return readBack<float>(readbackMemory, width * height * 4);
  }

  // Runs a pipeline whose one descriptor is a storage buffer holding the
  // given bytes and returns the buffer's bytes after the dispatch.
  std::vector<uint8_t> dispatchOnBuffer(const ComputePipeline& pipeline, const std::vector<uint8_t>& contents,
      const void* pushData, uint32_t pushDataSize, uint32_t groupsX) {
    // One buffer goes in, so one result comes out and front() is safe to take.
    return dispatchOnBuffers(pipeline, std::vector<VkDescriptorType> { VK_DESCRIPTOR_TYPE_STORAGE_BUFFER },
      { contents }, pushData, pushDataSize, groupsX).front();
  }

  // One host-visible buffer per binding, filled with its contents; returns
  // what each holds after the dispatch. A storage texel buffer is seen
  // through a view in the format at its index in texelFormats.
  std::vector<std::vector<uint8_t>> dispatchOnBuffers(const ComputePipeline& pipeline,
      const std::vector<VkDescriptorType>& types, const std::vector<std::vector<uint8_t>>& contents,
      const void* pushData, uint32_t pushDataSize, uint32_t groupsX, const std::vector<VkFormat>& texelFormats = { }) {
    return dispatchOnBuffers(pipeline, singleDescriptors(types), contents, pushData, pushDataSize, groupsX,
                             texelFormats);
  }

  // The same with arrays of descriptors: contents and results hold one
  // buffer per descriptor, the elements of each binding in turn; a storage
  // texel binding's views take the format at the binding's index.
  std::vector<std::vector<uint8_t>> dispatchOnBuffers(const ComputePipeline& pipeline,
      const std::vector<DescriptorBinding>& descriptors, const std::vector<std::vector<uint8_t>>& contents,
      const void* pushData, uint32_t pushDataSize, uint32_t groupsX, const std::vector<VkFormat>& texelFormats = { }) {
    std::vector<VkDeviceMemory> memories(contents.size());
    // Runs on across all bindings, while element starts again at each one. With counts 2 and 1,
    // buffers 0 and 1 go to binding 0 and buffer 2 goes to binding 1, element 0.
    uint32_t slot = 0;
    for (uint32_t binding = 0; binding < descriptors.size(); binding++) {
      VkDescriptorType type = descriptors[binding].type;
      const bool texels = type == VK_DESCRIPTOR_TYPE_STORAGE_TEXEL_BUFFER;
      // Also stops when the contents run out. The descriptors after that stay unwritten, so the
      // shader must not use them.
      for (uint32_t element = 0; element < descriptors[binding].count && slot < contents.size(); element++, slot++) {
        // Uniform buffers and storage texel buffers get their own usage; any other type is treated
        // as a storage buffer.
        VkBufferUsageFlags usage = type == VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER ? VK_BUFFER_USAGE_UNIFORM_BUFFER_BIT
          : texels ? VK_BUFFER_USAGE_STORAGE_TEXEL_BUFFER_BIT : VK_BUFFER_USAGE_STORAGE_BUFFER_BIT;
        // Vulkan allows no buffer of size zero, so each entry of contents needs at least one byte.
        VkBuffer buffer = createHostBuffer(contents[slot].size(), usage, &memories[slot]);
        void* mapped = nullptr;
        EXPECT_EQ(VK_SUCCESS, m_device->vkMapMemory(device(), memories[slot], 0, VK_WHOLE_SIZE, 0, &mapped));
        if (mapped)
          std::memcpy(mapped, contents[slot].data(), contents[slot].size());
        // Memory must not be mapped twice at once, and readBack maps it again later. The bytes
        // need no barrier, because a queue submission makes earlier host writes visible to the
        // device.
        m_device->vkUnmapMemory(device(), memories[slot]);

        VkDescriptorBufferInfo bufferDescriptor = { buffer, 0, VK_WHOLE_SIZE };
        // Looked up by binding, not by slot, so the elements of one binding share a format. With a
        // storage buffer at binding 0 and a texel buffer at binding 1, texelFormats needs two
        // entries, the first of them unused; a list that is too short makes at() throw.
        const VkBufferView view = texels ? createBufferView(buffer, texelFormats.at(binding)) : VK_NULL_HANDLE;
        writeDescriptor(pipeline, type, nullptr, &bufferDescriptor, binding, element, &view);
      }
    }
    // Fails when more buffers were given than the bindings have descriptors.
    EXPECT_EQ(contents.size(), size_t(slot)) << "buffers given for the descriptors";

    submitAndWait([&] (VkCommandBuffer cmd) {
      recordDispatch(cmd, pipeline, pushData, pushDataSize, groupsX, 1);
      pipelineBarrier(cmd, VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT, VK_ACCESS_SHADER_WRITE_BIT,
        VK_PIPELINE_STAGE_HOST_BIT, VK_ACCESS_HOST_READ_BIT);
    });

    std::vector<std::vector<uint8_t>> results;
    // Takes each length from the contents, so a result is as long as its input even where the
    // allocation behind it is larger.
    for (uint32_t i = 0; i < contents.size(); i++)
      results.push_back(readBack<uint8_t>(memories[i], contents[i].size()));
    return results;
  }

  // How many RGBA32F texels differ from value where inside(x, y) holds, or
  // from zero elsewhere; the first few are reported as failures.
  static uint32_t countWrongTexels(const std::vector<float>& texels, uint32_t width, uint32_t height,
      const std::array<float, 4>& value, const std::function<bool(uint32_t, uint32_t)>& inside) {
    // Goes up for each wrong component, so one texel that is wrong in all four adds 4.
    uint32_t wrong = 0;
    for (uint32_t y = 0; y < height; y++) {
      for (uint32_t x = 0; x < width; x++) {
        for (uint32_t c = 0; c < 4; c++) {
          // inside is asked once per component, four times for each texel, so it must give the
          // same answer each time.
          const float expected = inside(x, y) ? value[c] : 0.0f;
          const float actual = texels[(y * width + x) * 4 + c];
          // The comparison is exact, and a NaN counts as wrong because it differs from everything.
          // wrong++ runs only on a mismatch, and the limit holds back just the reports: 20
          // mismatches give 8 failures and a result of 20.
          if (expected != actual && wrong++ < 8)
            ADD_FAILURE() << "texel " << x << "," << y << " component " << c << ": " << actual << ", not " << expected;
        }
      }
    }
    return wrong;
  }

  // count is in elements of T, not bytes, and T must be a type that memcpy may copy. The memory
  // has to be host-visible, not mapped at the moment, and at least count * sizeof(T) bytes long.
  template<typename T>
  std::vector<T> readBack(VkDeviceMemory memory, size_t count) {
    void* mapped = nullptr;
    EXPECT_EQ(VK_SUCCESS, m_device->vkMapMemory(device(), memory, 0, VK_WHOLE_SIZE, 0, &mapped));
    // Starts zeroed, so if mapping fails the caller gets zeros of the expected length next to the
    // recorded failure.
    std::vector<T> values(count);
    if (mapped)
      std::memcpy(values.data(), mapped, count * sizeof(T));
    m_device->vkUnmapMemory(device(), memory);
    return values;
  }

  Rc<VexaVulkanLibrary> m_library;
  Rc<VexaInstanceFunctions> m_instance;
  Rc<VexaDeviceFunctions> m_device;
  // Stays null when debug utils is missing, and TearDown then skips its destruction.
  VkDebugUtilsMessengerEXT m_messenger = VK_NULL_HANDLE;
  std::vector<std::string> m_messages;

  VkPhysicalDevice m_physicalDevice = VK_NULL_HANDLE;
  uint32_t m_queueFamily = 0;
  VkQueue m_queue = VK_NULL_HANDLE;

  // The entries capture the fixture and use m_device, so they must run while it is still set. A
  // test that creates an object directly can push its own destroyer here, after those of the
  // objects it depends on.
  std::vector<std::function<void()>> m_cleanup;
};

}  // namespace vexa::test
