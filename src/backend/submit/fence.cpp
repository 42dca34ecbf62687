#include "backend/submit/fence.h"

#include <mutex>

#include "backend/device/device.h"
#include "util/error.h"
#include "util/format.h"
#include "util/log.h"
#include "vulkan/vulkan_print.h"

namespace vexa {

namespace {

// The waiter whose loop runs on this thread, if any: a fence destroyed by
// one of its own callbacks must not wait for the thread that runs it.
thread_local const void* t_runningWaiter = nullptr;

constexpr uint64_t WaiterPollNs = 10'000'000;

}  // namespace

VexaFence::VexaFence(VexaDevice* device, const VexaFenceCreateInfo& info)
    : m_vkd(device->vkd()), m_info(info), m_waiter(new Waiter()) {
  if (info.sharedType != VK_EXTERNAL_SEMAPHORE_HANDLE_TYPE_FLAG_BITS_MAX_ENUM ||
      info.sharedHandle != VexaFenceCreateInfo().sharedHandle) {
    Logger::err(str::format("VexaFence: Shared fences are not supported, handle type ", uint32_t(info.sharedType),
                            " ignored; the fence works unshared"));
  }

  VkSemaphoreTypeCreateInfo type = {};
  type.sType = VK_STRUCTURE_TYPE_SEMAPHORE_TYPE_CREATE_INFO;
  type.semaphoreType = VK_SEMAPHORE_TYPE_TIMELINE;
  type.initialValue = info.initialValue;
  VkSemaphoreCreateInfo create = {};
  create.sType = VK_STRUCTURE_TYPE_SEMAPHORE_CREATE_INFO;
  create.pNext = &type;
  if (m_vkd->vkCreateSemaphore(m_vkd->device(), &create, nullptr, &m_semaphore) != VK_SUCCESS)
    throw VexaError("Failed to create timeline semaphore");

  m_waiter->vkd = m_vkd;
  m_waiter->semaphore = m_semaphore;
}

VexaFence::~VexaFence() {
  if (m_thread.joinable()) {
    if (t_runningWaiter == m_waiter.ptr()) {
      // On the waiter thread, inside a callback, with the lock held.
      m_waiter->running = false;
      m_thread = vexa::thread();
    } else {
      {
        std::unique_lock lock(m_waiter->mutex);
        m_waiter->running = false;
      }
      m_waiter->cond.notify_one();
      m_thread.join();
    }
  }
  m_vkd->vkDestroySemaphore(m_vkd->device(), m_semaphore, nullptr);
}

uint64_t VexaFence::getValue() const {
  uint64_t value = 0;
  const VkResult result = m_vkd->vkGetSemaphoreCounterValue(m_vkd->device(), m_semaphore, &value);
  if (result != VK_SUCCESS) {
    Logger::err(str::format("Failed to query semaphore value: ", result));
    return 0;
  }
  return value;
}

void VexaFence::wait(uint64_t value) const {
  VkSemaphoreWaitInfo info = {};
  info.sType = VK_STRUCTURE_TYPE_SEMAPHORE_WAIT_INFO;
  info.semaphoreCount = 1;
  info.pSemaphores = &m_semaphore;
  info.pValues = &value;
  const VkResult result = m_vkd->vkWaitSemaphores(m_vkd->device(), &info, UINT64_MAX);
  if (result != VK_SUCCESS)
    Logger::err(str::format("Failed to wait for semaphore: ", result));
}

void VexaFence::enqueueWait(uint64_t value, std::function<void()>&& event) {
  if (getValue() >= value) {
    event();
    return;
  }
  std::unique_lock lock(m_waiter->mutex);
  m_waiter->queue.push({value, std::move(event)});
  if (!m_waiter->running) {
    if (m_thread.joinable())
      return;  // The loop ended on a Vulkan failure and is not restarted.
    m_waiter->running = true;
    m_thread = vexa::thread([waiter = m_waiter] { waiter->run(); });
  } else {
    m_waiter->cond.notify_one();
  }
}

void VexaFence::Waiter::run() {
  t_runningWaiter = this;
  uint64_t current = 0;
  VkSemaphoreWaitInfo waitInfo = {};
  waitInfo.sType = VK_STRUCTURE_TYPE_SEMAPHORE_WAIT_INFO;
  waitInfo.semaphoreCount = 1;
  waitInfo.pSemaphores = &semaphore;
  waitInfo.pValues = &current;

  std::unique_lock lock(mutex);
  while (true) {
    cond.wait(lock, [this] { return !queue.empty() || !running; });
    if (!running && queue.empty())
      break;

    const VkResult read = vkd->vkGetSemaphoreCounterValue(vkd->device(), semaphore, &current);
    if (read != VK_SUCCESS) {
      Logger::err(str::format("Failed to query semaphore value: ", read));
      break;
    }
    while (!queue.empty() && queue.top().value <= current) {
      queue.top().event();
      queue.pop();
    }
    if (queue.empty())
      continue;
    if (!running)
      break;

    lock.unlock();
    current++;
    const VkResult result = vkd->vkWaitSemaphores(vkd->device(), &waitInfo, WaiterPollNs);
    lock.lock();
    if (result != VK_SUCCESS && result != VK_TIMEOUT) {
      Logger::err(str::format("Failed to wait for semaphore: ", result));
      break;
    }
  }
  t_runningWaiter = nullptr;
}

}  // namespace vexa
