#pragma once

// Wraps a real device function table (lavapipe, or the fake driver) so a
// test can count the calls of each entry, make an entry fail, look at the
// create-info arguments of the last call, or run a hook while the call's
// pointers are still valid:
//
//   DeviceFunctionSpy spy(setup.vkd);
//   VexaMemoryAllocator allocator(info with vkd = spy.functions());
//   spy.fail<&VexaDeviceFunctions::vkMapMemory>(VK_ERROR_MEMORY_MAP_FAILED);
//   EXPECT_EQ(1u, spy.calls<&VexaDeviceFunctions::vkAllocateMemory>());
//   VkBufferCreateInfo info = spy.lastInfo<&VexaDeviceFunctions::vkCreateBuffer>()[0];
//
// The wrapped table is a second table for the same VkDevice that does not
// own it and keeps the real table alive. Entries the real table lacks stay
// null. vkCreateDevice is instance-level: the fake driver records it.
// One spy per VkDevice at a time; entries called on a queue or a command
// buffer need the spy to be the only one.

#include <gtest/gtest.h>

#include <any>
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "util/rc.h"
#include "vulkan/vulkan_device_functions.h"

namespace vexa::test {

class DeviceFunctionSpy {
public:
  explicit DeviceFunctionSpy(const Rc<VexaDeviceFunctions>& real)
      : m_real(real), m_functions(new VexaDeviceFunctions(real->instanceFunctions(), false, real->device())) {
    {
      std::lock_guard lock(registryMutex());
      registry()[real->device()] = this;
    }
    wrapAll<&F::vkAllocateMemory, &F::vkFreeMemory, &F::vkMapMemory, &F::vkUnmapMemory,
            &F::vkSetDeviceMemoryPriorityEXT, &F::vkCreateBuffer, &F::vkDestroyBuffer,
            &F::vkGetBufferMemoryRequirements2, &F::vkGetDeviceBufferMemoryRequirements,
            &F::vkGetDeviceImageMemoryRequirements, &F::vkBindBufferMemory, &F::vkGetBufferDeviceAddress,
            &F::vkCreateImage, &F::vkDestroyImage, &F::vkGetImageMemoryRequirements2, &F::vkBindImageMemory,
            &F::vkSetDebugUtilsObjectNameEXT, &F::vkCreateBufferView, &F::vkDestroyBufferView,
            &F::vkCreateImageView, &F::vkDestroyImageView, &F::vkCreateSampler, &F::vkDestroySampler,
            &F::vkCreateGraphicsPipelines, &F::vkCreateComputePipelines, &F::vkDestroyPipeline,
            &F::vkDeviceWaitIdle>();
  }

  ~DeviceFunctionSpy() {
    std::lock_guard lock(registryMutex());
    registry().erase(m_real->device());
  }

  DeviceFunctionSpy(const DeviceFunctionSpy&) = delete;
  DeviceFunctionSpy& operator=(const DeviceFunctionSpy&) = delete;

  // The table to hand to the code under test.
  const Rc<VexaDeviceFunctions>& functions() const { return m_functions; }
  const Rc<VexaDeviceFunctions>& real() const { return m_real; }

  // Wraps one more entry (the constructor wraps the memory, resource,
  // view, sampler and pipeline entries and vkDeviceWaitIdle).
  template <auto Entry>
  void wrap() {
    auto& pointer = m_functions.ptr()->*Entry;
    if (!pointer || m_slots.count(key<Entry>()))
      return;
    m_slots[key<Entry>()].original = reinterpret_cast<PFN_vkVoidFunction>(pointer);
    pointer = &Trampoline<Entry, std::remove_reference_t<decltype(pointer)>>::call;
  }

  template <auto Entry>
  uint32_t calls() const {
    auto slot = m_slots.find(key<Entry>());
    return slot != m_slots.end() ? slot->second.calls.load() : 0;
  }

  // The next `count` calls return `result` without reaching the driver.
  template <auto Entry>
  void fail(VkResult result, uint32_t count = ~0u) {
    Slot& s = slot<Entry>();
    std::lock_guard lock(s.mutex);
    s.failResult = result;
    s.failCount = count;
  }

  template <auto Entry>
  void clearFailure() {
    fail<Entry>(VK_SUCCESS, 0);
  }

  // Runs before every call of the entry, with its arguments.
  template <auto Entry, typename Hook>
  void onCall(Hook hook) {
    Slot& s = slot<Entry>();
    std::lock_guard lock(s.mutex);
    s.hook = HookOf<Entry>(std::move(hook));
  }

  // Copies of the info structures of the last call: the first argument
  // that points to a Vulkan structure, as many as the count before it says
  // (one without a count). Their own pointers are not valid any more.
  template <auto Entry>
  auto lastInfo() const {
    using Info = typename EntryTraits<Entry>::Info;
    auto found = m_slots.find(key<Entry>());
    if (found == m_slots.end())
      return std::vector<Info>();
    std::lock_guard lock(found->second.mutex);
    const std::any& info = found->second.lastInfo;
    return info.has_value() ? std::any_cast<std::vector<Info>>(info) : std::vector<Info>();
  }

  void resetCounts() {
    for (auto& [tag, s] : m_slots)
      s.calls = 0;
  }

private:
  using F = VexaDeviceFunctions;

  struct Slot {
    PFN_vkVoidFunction original = nullptr;
    std::atomic<uint32_t> calls = 0;
    mutable std::mutex mutex;
    VkResult failResult = VK_SUCCESS;
    uint32_t failCount = 0;
    std::any hook;
    std::any lastInfo;
  };

  template <typename T>
  static constexpr bool IsVulkanStructure = requires(T t) { t.sType; };

  template <typename Pointer>
  struct InfoOf {
    using Type = void;
  };

  template <typename T>
    requires IsVulkanStructure<T>
  struct InfoOf<const T*> {
    using Type = T;
  };

  template <auto Entry, typename Pfn = std::remove_reference_t<decltype(std::declval<F&>().*Entry)>>
  struct EntryTraits;

  template <auto Entry, typename R, typename First, typename... Args>
  struct EntryTraits<Entry, R(VKAPI_PTR*)(First, Args...)> {
    using Result = R;
    using Hook = std::function<void(First, Args...)>;
    // Index of the first argument that points to a Vulkan structure.
    static constexpr size_t infoIndex() {
      constexpr bool isInfo[] = {!std::is_void_v<typename InfoOf<Args>::Type>..., false};
      for (size_t i = 0; i < sizeof...(Args); i++) {
        if (isInfo[i])
          return i;
      }
      return sizeof...(Args);
    }
    static constexpr size_t InfoIndex = infoIndex();
    using Info = typename InfoOf<std::tuple_element_t<InfoIndex, std::tuple<Args..., void*>>>::Type;
  };

  template <auto Entry>
  using HookOf = typename EntryTraits<Entry>::Hook;

  template <auto Entry>
  static const void* key() {
    static const char tag = 0;
    return &tag;
  }

  template <auto Entry>
  Slot& slot() {
    auto found = m_slots.find(key<Entry>());
    EXPECT_NE(found, m_slots.end()) << "DeviceFunctionSpy: entry not wrapped";
    return found->second;
  }

  template <auto... Entries>
  void wrapAll() {
    (wrap<Entries>(), ...);
  }

  template <auto Entry, typename Pfn>
  struct Trampoline;

  // Entries of a queue or command buffer cannot name their device: they
  // reach the one spy there is.
  template <auto Entry, typename R, typename First, typename... Args>
  struct Trampoline<Entry, R(VKAPI_PTR*)(First, Args...)> {
    static R VKAPI_CALL call(First device, Args... args) {
      DeviceFunctionSpy* spy = find(device);
      Slot& s = spy->m_slots.find(key<Entry>())->second;
      s.calls++;
      HookOf<Entry> hook;
      VkResult failure = VK_SUCCESS;
      {
        std::lock_guard lock(s.mutex);
        if (s.hook.has_value())
          hook = std::any_cast<HookOf<Entry>>(s.hook);
        capture(s, args...);
        if (s.failCount) {
          failure = s.failResult;
          if (s.failCount != ~0u)
            s.failCount--;
        }
      }
      if (hook)
        hook(device, args...);
      if constexpr (std::is_same_v<R, VkResult>) {
        if (failure != VK_SUCCESS)
          return failure;
      }
      return reinterpret_cast<R(VKAPI_PTR*)(First, Args...)>(s.original)(device, args...);
    }

    static void capture(Slot& s, Args... args) {
      using Traits = EntryTraits<Entry>;
      if constexpr (Traits::InfoIndex < sizeof...(Args)) {
        auto tuple = std::forward_as_tuple(args...);
        using Info = typename Traits::Info;
        const Info* infos = std::get<Traits::InfoIndex>(tuple);
        size_t count = infos ? 1 : 0;
        if constexpr (Traits::InfoIndex > 0) {
          if constexpr (std::is_same_v<std::tuple_element_t<Traits::InfoIndex - 1, std::tuple<Args...>>, uint32_t>)
            count = infos ? std::get<Traits::InfoIndex - 1>(tuple) : 0;
        }
        s.lastInfo = std::vector<Info>(infos, infos + count);
      }
    }
  };

  static std::map<VkDevice, DeviceFunctionSpy*>& registry() {
    static std::map<VkDevice, DeviceFunctionSpy*> spies;
    return spies;
  }

  static std::mutex& registryMutex() {
    static std::mutex mutex;
    return mutex;
  }

  static DeviceFunctionSpy* find(VkDevice device) {
    std::lock_guard lock(registryMutex());
    return registry().at(device);
  }

  template <typename Handle>
  static DeviceFunctionSpy* find(Handle) {
    std::lock_guard lock(registryMutex());
    EXPECT_EQ(1u, registry().size()) << "DeviceFunctionSpy: a queue or command buffer entry with several spies";
    return registry().begin()->second;
  }

  Rc<VexaDeviceFunctions> m_real;
  Rc<VexaDeviceFunctions> m_functions;
  std::map<const void*, Slot> m_slots;
};

}  // namespace vexa::test
