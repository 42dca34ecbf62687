#include "backend/memory/image.h"

#include <algorithm>
#include <mutex>

#include "util/error.h"
#include "util/format.h"
#include "util/log.h"

namespace vexa {

namespace {

bool hasDepthOrStencil(const VexaFormatInfo* format) {
  return format && (format->aspectMask & (VK_IMAGE_ASPECT_DEPTH_BIT | VK_IMAGE_ASPECT_STENCIL_BIT));
}

}  // namespace

VexaImage::VexaImage(const VexaResourceDeviceInfo& device, const VexaImageCreateInfo& info,
                     VexaMemoryAllocator& allocator, VkMemoryPropertyFlags memoryFlags)
    : VexaPagedResource(allocator, device.vkd, memoryFlags, info.stages),
      m_info(info),
      m_formatInfo(findFormatInfo(info.format)) {
  // Refused before the driver sees the create it would reject.
  if (info.initialLayout == VK_IMAGE_LAYOUT_PREINITIALIZED && !device.preinitializedImages) {
    throw VexaError(str::format("VexaImage: Failed to create ", formatDebugName(info.debugName, "Image"),
                                ": no image starts preinitialized in a 32-bit process under Wine, whose image "
                                "memory is imported from host allocations"));
  }
  copyViewFormats(info);
  m_unifiedLayouts = device.unifiedImageLayouts;
  if (device.objectNaming) {
    m_debugName = formatDebugName(info.debugName, "Image");
    m_info.debugName = m_debugName.c_str();
  } else {
    m_info.debugName = nullptr;
  }
  // Depth-stencil images are cleared and copied through attachments, so
  // they need the usage even when the caller only samples them.
  if (hasDepthOrStencil(m_formatInfo))
    m_info.usage |= VK_IMAGE_USAGE_DEPTH_STENCIL_ATTACHMENT_BIT;

  m_generalLayout = m_unifiedLayouts || (device.preferGeneralLayout && !(m_info.usage & VK_IMAGE_USAGE_ATTACHMENT_FEEDBACK_LOOP_BIT_EXT) &&
                                         m_info.sampleCount == VK_SAMPLE_COUNT_1_BIT);
  if (m_generalLayout)
    m_info.layout = VK_IMAGE_LAYOUT_GENERAL;

  m_shared = m_info.sharing.mode != 0 && checkSharing(device);
  m_uniformLayout = m_info.sharing.mode == 1 ? m_info.layout : m_info.initialLayout;

  Rc<VexaResourceAllocation> storage = createStorageForUsage(VexaImageUsageInfo(), 0);
  // Running out of memory is no reason to hand out an image without storage.
  if (!storage) {
    throw VexaError(str::format("VexaImage: Failed to allocate memory for ", formatDebugName(info.debugName, "Image"),
                                ", ", m_info.extent.width, "x", m_info.extent.height, "x", m_info.extent.depth, " ",
                                m_info.format));
  }
  swapStorageAndUsage(std::move(storage), VexaImageUsageInfo());
}

VexaImage::VexaImage(const VexaResourceDeviceInfo& device, const VexaImageCreateInfo& info, VkImage image,
                     VexaMemoryAllocator& allocator, VkMemoryPropertyFlags memoryFlags)
    : VexaPagedResource(allocator, device.vkd, memoryFlags, info.stages),
      m_info(info),
      m_formatInfo(findFormatInfo(info.format)),
      m_pinned(true) {
  copyViewFormats(info);
  m_uniformLayout = m_info.initialLayout;
  swapStorageAndUsage(allocator.createImportedImageAllocation(cookie(), image), VexaImageUsageInfo());
}

VexaImage::~VexaImage() {
  unregister();
}

void VexaImage::copyViewFormats(const VexaImageCreateInfo& info) {
  for (uint32_t i = 0; i < info.viewFormatCount; i++)
    m_viewFormats.push_back(info.viewFormats[i]);
  m_info.viewFormatCount = uint32_t(m_viewFormats.size());
  m_info.viewFormats = m_viewFormats.empty() ? nullptr : m_viewFormats.data();
}

void VexaImage::addViewFormats(uint32_t count, const VkFormat* formats) {
  for (uint32_t i = 0; i < count; i++) {
    if (formats[i] != m_info.format && std::find(m_viewFormats.begin(), m_viewFormats.end(), formats[i]) ==
                                           m_viewFormats.end())
      m_viewFormats.push_back(formats[i]);
  }
  m_info.viewFormatCount = uint32_t(m_viewFormats.size());
  m_info.viewFormats = m_viewFormats.empty() ? nullptr : m_viewFormats.data();
}

bool VexaImage::checkSharing(const VexaResourceDeviceInfo& device) const {
  if (!device.externalMemoryWin32) {
    Logger::err("Failed to create shared resource: VK_KHR_EXTERNAL_MEMORY_WIN32 not supported");
    return false;
  }
  if (m_info.flags & VK_IMAGE_CREATE_SPARSE_BINDING_BIT) {
    Logger::err("Failed to create shared resource: Sharing sparse resources not supported");
    return false;
  }
  VexaImageFormatQuery query = {};
  query.format = m_info.format;
  query.type = m_info.type;
  query.tiling = m_info.tiling;
  query.usage = m_info.usage;
  query.flags = m_info.flags;
  query.handleType = m_info.sharing.type;
  const VexaImageFormatLimits limits = device.adapter->getImageFormatLimits(query);
  if (!limits.valid)
    return false;
  const VkExternalMemoryFeatureFlags needed =
      m_info.sharing.mode == 2 ? VK_EXTERNAL_MEMORY_FEATURE_EXPORTABLE_BIT : VK_EXTERNAL_MEMORY_FEATURE_IMPORTABLE_BIT;
  if (limits.externalFeatures & needed)
    return true;
  Logger::err("Failed to create shared resource: Image cannot be shared");
  return false;
}

VkImageCreateInfo getVkImageCreateInfo(const VexaImageCreateInfo& image) {
  VkImageCreateInfo info = {};
  info.sType = VK_STRUCTURE_TYPE_IMAGE_CREATE_INFO;
  info.flags = image.flags;
  info.imageType = image.type;
  info.format = image.format;
  info.extent = image.extent;
  info.mipLevels = image.mipLevels;
  info.arrayLayers = image.numLayers;
  info.samples = image.sampleCount;
  info.tiling = image.tiling;
  info.usage = image.usage;
  info.sharingMode = VK_SHARING_MODE_EXCLUSIVE;
  info.initialLayout = image.initialLayout;
  return info;
}

VkImageCreateInfo VexaImage::vkCreateInfo(const VexaImageUsageInfo& request) const {
  VkImageCreateInfo info = getVkImageCreateInfo(m_info);
  info.flags |= request.flags;
  info.usage |= request.usage;
  return info;
}

Rc<VexaResourceAllocation> VexaImage::createStorageForUsage(const VexaImageUsageInfo& request, uint32_t mode) {
  VkImageCreateInfo info = vkCreateInfo(request);

  small_vector<VkFormat, 4> formats = m_viewFormats;
  VkImageFormatListCreateInfo formatList = {};
  if (!(m_formatInfo && (m_formatInfo->aspectMask & VK_IMAGE_ASPECT_PLANE_0_BIT))) {
    for (uint32_t i = 0; i < request.viewFormatCount; i++) {
      const VkFormat format = request.viewFormats[i];
      if (format != m_info.format && std::find(formats.begin(), formats.end(), format) == formats.end())
        formats.push_back(format);
    }
    if ((m_info.flags & VK_IMAGE_CREATE_MUTABLE_FORMAT_BIT) && !formats.empty()) {
      formatList.sType = VK_STRUCTURE_TYPE_IMAGE_FORMAT_LIST_CREATE_INFO;
      formatList.viewFormatCount = uint32_t(formats.size());
      formatList.pViewFormats = formats.data();
      info.pNext = &formatList;
    }
  }

  VkExternalMemoryImageCreateInfo external = {};
  VkExportMemoryAllocateInfo exportInfo = {};
  VkImportMemoryWin32HandleInfoKHR importInfo = {};
  const void* sharedChain = nullptr;
  if (m_shared) {
    external.sType = VK_STRUCTURE_TYPE_EXTERNAL_MEMORY_IMAGE_CREATE_INFO;
    external.pNext = info.pNext;
    external.handleTypes = m_info.sharing.type;
    info.pNext = &external;
    if (m_info.sharing.mode == 2) {
      exportInfo.sType = VK_STRUCTURE_TYPE_EXPORT_MEMORY_ALLOCATE_INFO;
      exportInfo.handleTypes = m_info.sharing.type;
      sharedChain = &exportInfo;
    } else {
      importInfo.sType = VK_STRUCTURE_TYPE_IMPORT_MEMORY_WIN32_HANDLE_INFO_KHR;
      importInfo.handleType = m_info.sharing.type;
      importInfo.handle = reinterpret_cast<HANDLE>(m_info.sharing.handle);
      sharedChain = &importInfo;
    }
  }

  VexaAllocationInfo storageRequest;
  storageRequest.resourceCookie = cookie();
  storageRequest.properties = memoryFlags();
  storageRequest.mode = mode | (m_info.ignoreDedicatedPreference ? VexaAllocationModes::IgnoreDedicatedPreference : 0);
  // Only memory this image exported can be asked for a handle again: an
  // image whose sharing check failed has plain memory, and imported memory
  // was made elsewhere.
  storageRequest.exportHandleType =
      m_shared && m_info.sharing.mode == 2 ? m_info.sharing.type : VexaNoExportHandle;
  return allocator()->createImageResource(info, storageRequest, sharedChain);
}

Rc<VexaResourceAllocation> VexaImage::swapStorageAndUsage(Rc<VexaResourceAllocation> storage,
                                                          const VexaImageUsageInfo& request) {
  Rc<VexaResourceAllocation> old = std::exchange(m_storage, std::move(storage));
  const bool storageChanged = m_storage != old;
  if (storageChanged) {
    m_imageHandle = m_storage->image();
    m_mapAddress = m_storage->mapAddress();
    if (m_info.debugName && (m_storage->flags() & VexaResourceAllocation::OwnsImage))
      nameObject(VK_OBJECT_TYPE_IMAGE, uint64_t(m_imageHandle), m_info.debugName);
  }

  const VkAccessFlags accessBefore = m_info.access;
  m_info.flags |= request.flags;
  m_info.usage |= request.usage;
  m_info.stages |= request.stages;
  m_info.access |= request.access;
  if (request.colorSpace != VexaNoColorSpace)
    m_info.colorSpace = request.colorSpace;
  addViewFormats(request.viewFormatCount, request.viewFormats);

  if (m_info.usage & VK_IMAGE_USAGE_ATTACHMENT_FEEDBACK_LOOP_BIT_EXT)
    m_generalLayout = m_generalLayout && m_unifiedLayouts;
  m_pinned |= request.pin;

  if (request.layout == VK_IMAGE_LAYOUT_UNDEFINED || m_generalLayout) {
    if (storageChanged || (m_info.access & ~accessBefore))
      m_version++;
  } else {
    m_info.layout = request.layout;
    m_version++;
  }
  updateRelocationState(m_storage.ptr());
  return old;
}

bool VexaImage::isRelocatable() const noexcept {
  return !m_mapAddress && !m_shared && !m_pinned && !(m_info.flags & VK_IMAGE_CREATE_SPARSE_BINDING_BIT);
}

Rc<VexaResourceAllocation> VexaImage::allocateRelocationStorage(uint32_t mode) {
  if (!isRelocatable())
    return nullptr;
  return createStorageForUsage(VexaImageUsageInfo(), mode);
}

void VexaImage::setDebugName(const char* name) {
  if (!m_info.debugName)
    return;
  m_debugName = formatDebugName(name, "Image");
  m_info.debugName = m_debugName.c_str();
  if (m_storage->flags() & VexaResourceAllocation::OwnsImage)
    nameObject(VK_OBJECT_TYPE_IMAGE, uint64_t(m_imageHandle), m_info.debugName);
}

intptr_t VexaImage::getSharedHandle() const {
  if (!m_shared)
    return -1;
  const VexaDeviceFunctions& vk = *vkd();
  VkMemoryGetWin32HandleInfoKHR info = {};
  info.sType = VK_STRUCTURE_TYPE_MEMORY_GET_WIN32_HANDLE_INFO_KHR;
  info.memory = m_storage->memory();
  info.handleType = m_info.sharing.type;
  HANDLE handle = nullptr;
  if (vk.vkGetMemoryWin32HandleKHR(vk.device(), &info, &handle) != VK_SUCCESS) {
    Logger::warn("VexaImage::VexaImage: Failed to get shared handle for image");
    return -1;
  }
  return reinterpret_cast<intptr_t>(handle);
}

VkImageLayout VexaImage::pickLayout(VkImageLayout layout) const noexcept {
  if (m_generalLayout)
    return VK_IMAGE_LAYOUT_GENERAL;
  if (m_info.layout == VK_IMAGE_LAYOUT_ATTACHMENT_FEEDBACK_LOOP_OPTIMAL_EXT &&
      layout != VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL && layout != VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL &&
      layout != VK_IMAGE_LAYOUT_GENERAL)
    return VK_IMAGE_LAYOUT_ATTACHMENT_FEEDBACK_LOOP_OPTIMAL_EXT;
  if (m_info.tiling != VK_IMAGE_TILING_OPTIMAL)
    return VK_IMAGE_LAYOUT_GENERAL;
  return layout;
}

VkExtent3D VexaImage::mipLevelExtent(uint32_t mip) const noexcept {
  return {std::max(m_info.extent.width >> mip, 1u), std::max(m_info.extent.height >> mip, 1u),
          std::max(m_info.extent.depth >> mip, 1u)};
}

Rc<VexaImageView> VexaImage::getOrCreateView(const VexaImageViewKey& key) {
  std::lock_guard lock(m_viewLock);
  auto entry = m_views.try_emplace(key, this, key).first;
  return Rc<VexaImageView>(&entry->second);
}

}  // namespace vexa
