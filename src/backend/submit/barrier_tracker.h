#pragma once

#include <cstdint>
#include <vector>

#include "backend/memory/access.h"

namespace vexa {

// One byte range of a buffer or subresource range of an image that recorded
// GPU work reads or writes. The end is inclusive.
struct VexaAddressRange {
  uint32_t resourceLow = 0;
  uint16_t resourceHigh = 0;
  // The kind of image access; two accesses of one non-zero kind need no
  // barrier between them.
  uint16_t accessOp = 0;
  uint64_t rangeStart = 0;
  uint64_t rangeEnd = 0;

  uint64_t resource() const { return uint64_t(resourceHigh) << 32 | resourceLow; }
};

// The ranges that GPU commands recorded since the last barrier flush read
// or wrote, so the context knows when a new access needs the pending
// barriers first. Ranges live in 64 small red-black trees (32 per access
// kind, spread by a hash of the resource) whose roots never move, in one
// vector of 32-byte nodes with 21-bit links; clearing after a flush only
// touches the trees that had children and frees their nodes lazily.
class VexaBarrierTracker {
public:
  // Node indices are 21 bits wide.
  static constexpr uint32_t MaxNodes = (1u << 21) - 1;

  // `maxNodes` only shrinks in tests, to reach the limit quickly.
  explicit VexaBarrierTracker(uint32_t maxNodes = MaxNodes);

  VexaBarrierTracker(const VexaBarrierTracker&) = delete;
  VexaBarrierTracker& operator=(const VexaBarrierTracker&) = delete;

  // Whether a remembered range of the access kind overlaps `range`. Once
  // the node limit was reached every query answers true until `clear`:
  // an extra barrier is safe, a missing one is not.
  bool findRange(const VexaAddressRange& range, VexaAccess access) const;

  // Remembers the range, merged with every range of its tree it overlaps.
  void insertRange(const VexaAddressRange& range, VexaAccess access);

  void clear();

  // Nodes allocated so far, the roots and the unused node 0 included.
  uint32_t nodeCount() const { return uint32_t(m_nodes.size()); }

private:
  struct Node {
    uint64_t links;
    VexaAddressRange key;
  };
  static_assert(sizeof(Node) == 32);

  static constexpr uint32_t RootCount = 64;

  static uint32_t rootOf(const VexaAddressRange& range, VexaAccess access);

  uint32_t findNode(const VexaAddressRange& range, uint32_t root) const;
  uint32_t insertNode(const VexaAddressRange& range, uint32_t root);
  void removeNode(uint32_t node, uint32_t root);
  void fixInsertion(uint32_t node, uint32_t root);
  void rotateLeft(uint32_t node);
  void rotateRight(uint32_t node);
  uint32_t allocNode();
  void freeNode(uint32_t node);

  bool isTreeEmpty(uint32_t root) const;
  void setTreeBits(uint32_t root, bool empty);

  uint32_t left(uint32_t n) const { return uint32_t(m_nodes[n].links >> 1) & MaxNodes; }
  uint32_t right(uint32_t n) const { return uint32_t(m_nodes[n].links >> 22) & MaxNodes; }
  uint32_t parent(uint32_t n) const { return uint32_t(m_nodes[n].links >> 43) & MaxNodes; }
  bool isRed(uint32_t n) const { return n && (m_nodes[n].links & 1); }
  void setLeft(uint32_t n, uint32_t child) { setField(n, 1, child); }
  void setRight(uint32_t n, uint32_t child) { setField(n, 22, child); }
  void setParent(uint32_t n, uint32_t p) { setField(n, 43, p); }
  void setRed(uint32_t n, bool red) { m_nodes[n].links = (m_nodes[n].links & ~uint64_t(1)) | uint64_t(red); }
  void setField(uint32_t n, uint32_t shift, uint32_t value) {
    m_nodes[n].links = (m_nodes[n].links & ~(uint64_t(MaxNodes) << shift)) | uint64_t(value) << shift;
  }

  uint32_t m_rootMask[2] = {};
  uint32_t m_rootChildMask[2] = {};
  uint32_t m_maxNodes;
  bool m_saturated = false;
  std::vector<Node> m_nodes;
  std::vector<uint32_t> m_freeList;
};

}  // namespace vexa
