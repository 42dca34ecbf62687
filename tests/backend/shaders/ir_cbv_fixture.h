#pragma once

// A compute shader that copies word 0 of array element 0 of each of its
// uniform buffers, all u32x4[4], into the word of a raw UAV (register 0)
// at the buffer's register.

#include <cstdint>
#include <string>
#include <vector>

namespace vexa::test {

struct CbvDeclaration {
  uint32_t reg = 0;
  // 1: a single buffer; 0: an unbounded array; else an array of that many.
  uint32_t count = 1;
};

inline std::string uniformBufferCopyShader(const std::vector<CbvDeclaration>& cbvs) {
  std::string declarations = "%out = DclUav u32[] %ep 0 0 1 2 0\n";
  std::string code = "%o = DescriptorLoad void %out null\n";
  std::string constants = "%c0 = Constant u32 0\n";
  for (const CbvDeclaration& cbv : cbvs) {
    const std::string r = std::to_string(cbv.reg);
    declarations += "%cb" + r + " = DclCbv u32x4[4] %ep 0 " + r + " " + std::to_string(cbv.count) + "\n";
    code += "%d" + r + " = DescriptorLoad void %cb" + r + (cbv.count == 1 ? " null\n" : " %c0\n");
    code += "%v" + r + " = BufferLoad u32x4 %d" + r + " %c0 16\n";
    code += "%x" + r + " = CompositeExtract u32 %v" + r + " %c0\n";
    code += "BufferStore void %o %k" + r + " %x" + r + " 4\n";
    constants += "%k" + r + " = Constant u32 " + r + "\n";
  }
  return "%ep = EntryPoint void %main 32\nSetCsWorkgroupSize void %ep 1 1 1\n" + declarations +
         "%main = Function void\n" + code + "FunctionEnd void\n" + constants;
}

}  // namespace vexa::test
