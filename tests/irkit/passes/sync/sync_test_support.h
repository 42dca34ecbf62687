#pragma once

#include <string>

#include "irkit/ir_text.h"
#include "irkit/passes/sync/sync_pass.h"

namespace irkit::test {

// The op under def as printIr writes it, without its "%N = " prefix.
std::string printOpAt(const ir::Builder& builder, ir::SsaDef def);

// The code ops between two defs (exclusive), "OpCode operands" each, " | "
// between them.
std::string printOpsBetween(const ir::Builder& builder, ir::SsaDef first, ir::SsaDef last);

ir::SyncPass::Options makeSyncOptions(bool lds, bool uav, bool rov = false, bool workgroupScope = false);

}
