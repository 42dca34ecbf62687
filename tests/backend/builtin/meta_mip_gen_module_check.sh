#!/bin/sh
# The embedded mip-generation module passes the validator for Vulkan 1.3
# and keeps the interface its pipeline layout and callers rely on.
set -e
module="$1"
spirv-val --target-env vulkan1.3 "$module"
text=$(spirv-dis "$module")
expect() {
  if ! printf '%s\n' "$text" | grep -Eq "$1"; then
    echo "missing from the module: $1" >&2
    exit 1
  fi
}
expect 'OpEntryPoint GLCompute %main "main"'
expect 'OpExecutionMode %main LocalSize 512 1 1'
expect 'OpExecutionMode %main SubgroupUniformControlFlowKHR'
expect 'OpMemoryModel PhysicalStorageBuffer64 Vulkan'
expect 'OpDecorate %c_format SpecId 0'
expect 'OpDecorate %c_format_dwords SpecId 1'
expect '%c_format = OpSpecConstant %uint 0$'
expect '%c_format_dwords = OpSpecConstant %uint 2$'
expect 'OpDecorate %s_samplers DescriptorSet 0'
expect 'OpDecorate %s_samplers Binding 0'
expect 'OpDecorate %s_base_mip DescriptorSet 1'
expect 'OpDecorate %s_base_mip Binding 0'
expect 'OpDecorate %s_dst_mips DescriptorSet 1'
expect 'OpDecorate %s_dst_mips Binding 1'
expect '%s_dst_mips = OpVariable %_ptr_UniformConstant__arr_[0-9a-z_]+_uint_12 UniformConstant'
expect 'OpMemberDecorate %push_data_t 0 Offset 0'
expect 'OpMemberDecorate %push_data_t 1 Offset 8'
expect 'OpMemberDecorate %push_data_t 2 Offset 12'
echo "meta_mip_gen_comp.spv: valid, interface as expected"
