#pragma once

#include "backend/submit/command_buffer_kind.h"

namespace vexa {

class VexaCommandList;
class VexaDevice;

// A debug-utilities label around presentation work, for captures; nothing
// is recorded unless capture debugging is on and the instance has labels.
// color: red, green, blue, alpha in 0-255.
void beginDebugLabel(VexaDevice& device, VexaCommandList& cmdList, VexaCmdBuffer kind, const char* name,
                     const float (&color)[4]);
void endDebugLabel(VexaDevice& device, VexaCommandList& cmdList, VexaCmdBuffer kind);

}  // namespace vexa
