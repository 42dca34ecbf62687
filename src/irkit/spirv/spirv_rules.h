#pragma once

#include <cstdint>

#include <spirv/unified1/spirv.hpp11>

#include "irkit/ir/op.h"

namespace irkit::spirv {

// Small translation rules that the emitters of the SPIR-V builder share.
// They depend on nothing but their arguments.

// Thread maps to Invocation, Quad and Subgroup to Subgroup, Global to
// QueueFamily; anything unknown to Invocation.
spv::Scope translateScope(ir::Scope scope);

// The wider of two scopes (Device, QueueFamily, Workgroup, Subgroup in that
// order), Invocation when neither is one of them.
spv::Scope widestScope(spv::Scope a, spv::Scope b);

// A UAV read or written only needs no coherence; a coherent one is made
// visible to the queue family; otherwise compute threads share through the
// workgroup.
spv::Scope getUavMemoryScope(ir::UavFlag flags, ir::ShaderStage stage);

// Semantics of a barrier over the memory types with the given order
// (Acquire, Release or AcquireRelease); 0 without memory types.
uint32_t getMemorySemantics(ir::MemoryType types, spv::MemorySemanticsMask order);

// FPFastMathMode mask that the op flags allow.
uint32_t getFpFastMathMode(ir::OpFlag flags);

// Float arithmetic and comparisons that take floating-point mode decorations.
bool isFloatModeOp(const ir::Op& op);

// Per-patch hull outputs and domain inputs: the tessellation factors and the
// user declarations without a per-vertex array dimension.
bool isPatchConstantIo(const ir::Op& declaration, ir::ShaderStage stage);

// OpInBoundsAccessChain for ops flagged inbounds, else OpAccessChain.
spv::Op getAccessChainOpcode(const ir::Op& op);

// Storage class of the variable a load or store opcode reaches.
spv::StorageClass getStorageClass(ir::OpCode opCode);

// Resource kind literal of a declaration; BufferTyped when it has none.
ir::ResourceKind getResourceKind(const ir::Op& declaration);

// UAV flags literal of a declaration; none when it has no flags operand.
ir::UavFlag getUavFlags(const ir::Op& declaration);

// Constant buffers, UAV counters and raw or structured SRVs and UAVs are
// blocks reached through pointers rather than loaded descriptors.
bool isBufferBlockDescriptor(const ir::Op& declaration);

// Image operands of a typed UAV read: texels another invocation may have
// written need NonPrivateTexel, precise accesses VolatileTexel.
void addUavTexelOperands(uint32_t& mask, const ir::Op& declaration, const ir::Op& access,
  ir::ShaderStage stage);

// NonPrivateTexel for UAV texels that other invocations may see.
void addNonPrivateTexelOperand(uint32_t& mask, const ir::Op& declaration, ir::ShaderStage stage);

}
