#include "irkit/spirv/storage_buffer_cbvs.h"

#include <algorithm>
#include <vector>

namespace irkit::spirv {

std::unordered_set<ir::SsaDef> selectStorageBufferCbvs(const ir::Builder& builder, uint32_t maxSize,
    int32_t maxCount, ir::SsaDef fixedUniform) {
  std::unordered_set<ir::SsaDef> selected;
  if (!maxSize && maxCount < 0)
    return selected;

  std::vector<const ir::Op*> cbvs;
  for (const ir::Op& op : builder.getDeclarations()) {
    if (op.getOpCode() == ir::OpCode::DclCbv && op.getDef() != fixedUniform)
      cbvs.push_back(&op);
  }

  // Stable, so that CBVs on one register keep program order and equal
  // programs give equal modules.
  std::stable_sort(cbvs.begin(), cbvs.end(), [] (const ir::Op* a, const ir::Op* b) {
    auto space = [] (const ir::Op* op) { return uint32_t(op->getOperand(1).getValue()); };
    auto index = [] (const ir::Op* op) { return uint32_t(op->getOperand(2).getValue()); };
    if (space(a) != space(b))
      return space(a) < space(b);
    return index(a) < index(b);
  });

  int64_t uniformCount = 0;
  for (const ir::Op* cbv : cbvs) {
    auto arraySize = int64_t(uint32_t(cbv->getOperand(3).getValue()));

    bool select = false;
    if (maxSize && cbv->getType().byteSize() > maxSize)
      select = true;
    else if (maxCount >= 0)
      select = !arraySize || uniformCount + arraySize >= maxCount;

    if (select)
      selected.insert(cbv->getDef());
    else
      uniformCount += arraySize;
  }
  return selected;
}

}
