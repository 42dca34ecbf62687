#include "backend/submit/command_list.h"

#include "backend/device/device.h"

namespace vexa {

VexaCommandList::VexaCommandList(VexaDevice* device) : m_device(device), m_lifetime("VexaCommandList") {}

VexaCommandList::~VexaCommandList() = default;

}  // namespace vexa
