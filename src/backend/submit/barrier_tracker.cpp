/*
 * Remembers which address ranges were read or written since the last clear and tells whether a new
 * access may conflict with them. The ranges live in 64 red-black trees, 32 for reads and 32 for
 * writes, which share one node array and link by index, 0 meaning none. Insertion keeps the ranges
 * of a tree disjoint by widening or merging nodes, and every lookup depends on that. Removal may
 * give up the balance but never the order.
 */
#include "backend/submit/barrier_tracker.h"

#include <algorithm>
#include <utility>

namespace vexa {

namespace {

// Both ends are inclusive, so 0-63 and 64-127 do not overlap.
bool overlaps(const VexaAddressRange& a, const VexaAddressRange& b) {
  return a.resource() == b.resource() && a.rangeStart <= b.rangeEnd && b.rangeStart <= a.rangeEnd;
}

// Compares offsets only; callers pass a node found by overlap, which is of the same resource.
bool contains(const VexaAddressRange& outer, const VexaAddressRange& inner) {
  return outer.rangeStart <= inner.rangeStart && inner.rangeEnd <= outer.rangeEnd;
}

// Within one resource, ranges of one tree never overlap, so the start
// orders them.
bool goesRight(const VexaAddressRange& node, const VexaAddressRange& query) {
  if (node.resource() != query.resource())
    return node.resource() < query.resource();
  return node.rangeStart < query.rangeStart;
}

}  // namespace

VexaBarrierTracker::VexaBarrierTracker(uint32_t maxNodes) : m_maxNodes(std::min(maxNodes, MaxNodes)) {
  // Slot 0 is the null link and the roots have fixed slots after it, so the first range of a tree
  // needs no allocation.
  m_nodes.resize(RootCount + 1, Node{});
}

// A resourceLow of 1 becomes 0x16EBF, folds to 0x16EBE and leaves 30, giving root 31 for reads and
// 63 for writes. Different resources can share a tree, where goesRight keeps them apart.
uint32_t VexaBarrierTracker::rootOf(const VexaAddressRange& range, VexaAccess access) {
  uint32_t hash = range.resourceLow * 93887u;
  hash = (hash ^ (hash >> 16)) & 31;
  return access == VexaAccess::Write ? hash + 33 : hash + 1;
}

bool VexaBarrierTracker::isTreeEmpty(uint32_t root) const {
  return !(m_rootMask[(root - 1) / 32] & (1u << ((root - 1) % 32)));
}

void VexaBarrierTracker::setTreeBits(uint32_t root, bool empty) {
  const uint32_t bit = 1u << ((root - 1) % 32);
  if (empty) {
    m_rootMask[(root - 1) / 32] &= ~bit;
    m_rootChildMask[(root - 1) / 32] &= ~bit;
  } else {
    m_rootMask[(root - 1) / 32] |= bit;
  }
}

// An overlap is no conflict if both accesses have the same non-zero accessOp and the stored range
// covers the whole query. Partial cover is not enough, as the rest may touch a node with another
// operation.
bool VexaBarrierTracker::findRange(const VexaAddressRange& range, VexaAccess access) const {
  if (m_saturated)
    return true;
  const uint32_t node = findNode(range, rootOf(range, access));
  if (!node)
    return false;
  const VexaAddressRange& found = m_nodes[node].key;
  return !(range.accessOp && found.accessOp == range.accessOp && contains(found, range));
}

uint32_t VexaBarrierTracker::findNode(const VexaAddressRange& range, uint32_t root) const {
  if (isTreeEmpty(root))
    return 0;
  for (uint32_t n = root; n;) {
    const VexaAddressRange& key = m_nodes[n].key;
    if (overlaps(key, range))
      return n;
    n = goesRight(key, range) ? right(n) : left(n);
  }
  return 0;
}

// insertNode returns 0 when it stored the range or ran out of nodes; otherwise it names an
// overlapping node and has changed nothing.
void VexaBarrierTracker::insertRange(const VexaAddressRange& range, VexaAccess access) {
  const uint32_t root = rootOf(range, access);
  uint32_t node = insertNode(range, root);
  if (!node)
    return;

  VexaAddressRange& found = m_nodes[node].key;
  // Mixed operations become 0, which findRange never accepts as compatible.
  if (found.accessOp != range.accessOp)
    found.accessOp = 0;
  if (contains(found, range))
    return;

  // The parts of the new range outside the found node: when nothing else
  // lies there, widening the node keeps the tree ordered.
  bool others = false;
  if (range.rangeStart < found.rangeStart) {
    VexaAddressRange below = range;
    below.rangeEnd = found.rangeStart - 1;
    others = findNode(below, root) != 0;
  }
  if (!others && range.rangeEnd > found.rangeEnd) {
    VexaAddressRange above = range;
    above.rangeStart = found.rangeEnd + 1;
    others = findNode(above, root) != 0;
  }
  // With 100-199 stored, adding 150-299 probes 200-299; if that is free, the node simply grows to
  // 100-299. A stored 250-260 would prevent this, so below both nodes are removed and 100-299 is
  // inserted anew.
  if (!others) {
    found.rangeStart = std::min(found.rangeStart, range.rangeStart);
    found.rangeEnd = std::max(found.rangeEnd, range.rangeEnd);
    return;
  }

  VexaAddressRange merged = range;
  for (; node; node = findNode(range, root)) {
    // A copy, because removeNode can overwrite the node's key.
    const VexaAddressRange key = m_nodes[node].key;
    merged.rangeStart = std::min(merged.rangeStart, key.rangeStart);
    merged.rangeEnd = std::max(merged.rangeEnd, key.rangeEnd);
    if (merged.accessOp != key.accessOp)
      merged.accessOp = 0;
    removeNode(node, root);
  }
  // This cannot run out of nodes: the removals have freed at least one or emptied the tree.
  insertNode(merged, root);
}

uint32_t VexaBarrierTracker::insertNode(const VexaAddressRange& range, uint32_t root) {
  if (isTreeEmpty(root)) {
    m_nodes[root].key = range;
    m_nodes[root].links = 0;
    setTreeBits(root, false);
    return 0;
  }

  uint32_t last = root;
  bool rightSide = false;
  for (uint32_t n = root; n;) {
    const VexaAddressRange& key = m_nodes[n].key;
    if (overlaps(key, range))
      return n;
    last = n;
    rightSide = goesRight(key, range);
    n = rightSide ? right(n) : left(n);
  }

  const uint32_t node = allocNode();
  if (!node) {
    // Full: forgetting the range would miss a hazard, so until the next
    // clear every access counts as one.
    m_saturated = true;
    return 0;
  }
  m_nodes[node].key = range;
  // Bit 0 is the colour, so the node starts out red and without children.
  m_nodes[node].links = 1;
  setParent(node, last);
  if (rightSide)
    setRight(last, node);
  else
    setLeft(last, node);

  // A red node directly below the root breaks no rule. A tree marked as unbalanced has lost its
  // colour rules, so it is only kept ordered.
  if (last != root && !(m_nodes[root].links & 1))
    fixInsertion(node, root);
  m_rootChildMask[(root - 1) / 32] |= 1u << ((root - 1) % 32);
  return 0;
}

// Rotations exchange the keys and colours of the two nodes and relink
// their children, so the top of the rotated subtree keeps its index and
// the roots never move.
void VexaBarrierTracker::rotateLeft(uint32_t x) {
  // y stays below x and b below y, so only a and c get a new parent.
  const uint32_t y = right(x);
  const uint32_t a = left(x), b = left(y), c = right(y);
  std::swap(m_nodes[x].key, m_nodes[y].key);
  const bool xRed = isRed(x), yRed = isRed(y);
  setRed(x, yRed);
  setRed(y, xRed);
  setLeft(x, y);
  setRight(x, c);
  setLeft(y, a);
  setRight(y, b);
  if (a)
    setParent(a, y);
  if (c)
    setParent(c, x);
}

void VexaBarrierTracker::rotateRight(uint32_t x) {
  const uint32_t y = left(x);
  const uint32_t a = left(y), b = right(y), c = right(x);
  std::swap(m_nodes[x].key, m_nodes[y].key);
  const bool xRed = isRed(x), yRed = isRed(y);
  setRed(x, yRed);
  setRed(y, xRed);
  setLeft(x, a);
  setRight(x, y);
  setLeft(y, b);
  setRight(y, c);
  if (a)
    setParent(a, x);
  if (c)
    setParent(c, y);
}

// The classic fix-up; as rotations keep indices in place, the node and its
// parent keep naming the same positions after the inner rotation.
void VexaBarrierTracker::fixInsertion(uint32_t node, uint32_t root) {
  // A red parent is never the root here, so a grandparent exists.
  while (node != root && isRed(parent(node))) {
    const uint32_t p = parent(node);
    const uint32_t g = parent(p);
    const bool parentOnLeft = left(g) == p;
    const uint32_t uncle = parentOnLeft ? right(g) : left(g);
    if (isRed(uncle)) {
      setRed(p, false);
      setRed(uncle, false);
      setRed(g, true);
      node = g;
      continue;
    }
    if (parentOnLeft) {
      if (node == right(p))
        rotateLeft(p);
      setRed(p, false);
      setRed(g, true);
      rotateRight(g);
    } else {
      if (node == left(p))
        rotateRight(p);
      setRed(p, false);
      setRed(g, true);
      rotateLeft(g);
    }
    break;
  }
  // Recolouring may have turned the root red, which would read as the unbalanced mark.
  setRed(root, false);
}

// Plain removal without the red-black fix-up: removing a black node marks
// the tree as unbalanced (the root's colour bit) until the next clear.
void VexaBarrierTracker::removeNode(uint32_t node, uint32_t root) {
  if (left(node) && right(node)) {
    // The successor has no left child, so at most one child is left to handle. Moving the key
    // instead of the node keeps the root in its slot.
    uint32_t successor = right(node);
    while (left(successor))
      successor = left(successor);
    m_nodes[node].key = m_nodes[successor].key;
    node = successor;
  }

  if (node != root && !isRed(node))
    m_nodes[root].links |= 1;

  const uint32_t child = left(node) ? left(node) : right(node);
  if (child) {
    m_nodes[node].key = m_nodes[child].key;
    const uint32_t l = left(child), r = right(child);
    setLeft(node, l);
    setRight(node, r);
    if (l)
      setParent(l, node);
    if (r)
      setParent(r, node);
    if (node != root)
      setRed(node, isRed(child));
    // With its old links, the freed slot would make allocNode hand out the grandchildren, which
    // are still in use.
    m_nodes[child].links = 0;
    freeNode(child);
    return;
  }

  if (node == root) {
    // Also drops the unbalanced mark, so the tree starts afresh.
    m_nodes[root].links = 0;
    setTreeBits(root, true);
    return;
  }
  const uint32_t p = parent(node);
  if (left(p) == node)
    setLeft(p, 0);
  else
    setRight(p, 0);
  m_nodes[node].links = 0;
  freeNode(node);
}

// A freed subtree is handed out one level per allocation: the children of
// a reused node go onto the free list then.
uint32_t VexaBarrierTracker::allocNode() {
  if (m_freeList.empty()) {
    // Slot 0 counts towards the size, so with a limit of 100 the last index is 100.
    if (m_nodes.size() > m_maxNodes)
      return 0;
    m_nodes.push_back(Node{});
    return uint32_t(m_nodes.size() - 1);
  }
  const uint32_t node = m_freeList.back();
  m_freeList.pop_back();
  if (const uint32_t l = left(node))
    m_freeList.push_back(l);
  if (const uint32_t r = right(node))
    m_freeList.push_back(r);
  m_nodes[node].links = 0;
  return node;
}

void VexaBarrierTracker::freeNode(uint32_t node) {
  m_freeList.push_back(node);
}

void VexaBarrierTracker::clear() {
  m_rootMask[0] = m_rootMask[1] = 0;
  m_saturated = false;
  // Visits only trees marked as having had children and queues just the nodes below their roots,
  // so the cost does not grow with the number of ranges. insertNode resets the other roots on
  // their next use.
  for (uint32_t kind = 0; kind < 2; kind++) {
    for (uint32_t bits = m_rootChildMask[kind]; bits; bits &= bits - 1) {
      const uint32_t root = kind * 32 + uint32_t(__builtin_ctz(bits)) + 1;
      if (const uint32_t l = left(root))
        m_freeList.push_back(l);
      if (const uint32_t r = right(root))
        m_freeList.push_back(r);
      m_nodes[root].links = 0;
    }
    m_rootChildMask[kind] = 0;
  }
}

}  // namespace vexa
