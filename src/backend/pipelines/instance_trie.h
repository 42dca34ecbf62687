#pragma once

#include <atomic>
#include <bit>
#include <cstdint>
#include <utility>

namespace vexa {

// How the trie hashes and compares a key; a key type offers hash() and eq().
template <typename Key>
struct VexaTrieKeyTraits {
  static uint32_t hash(const Key& key) { return key.hash(); }
  static bool equal(const Key& a, const Key& b) { return a.eq(b); }
};

// The per-state instances of a pipeline object, found without a lock on
// every draw that changed pipeline state. A 32-way hash trie: a node sits in
// the slot its hash selects at its depth, goes one level deeper under a node
// of another hash, and joins the `next` chain of a node with the same hash.
// Nodes are complete before one compare-and-swap publishes them, links go
// from null to a node once, and nothing is removed until the trie dies, so
// readers need no lock. Shared by the graphics (416-byte) and compute
// (96-byte) keys.
template <typename Key, typename Data, typename Traits = VexaTrieKeyTraits<Key>>
class VexaInstanceTrie {
public:
  static constexpr uint32_t SlotCount = 32;

  VexaInstanceTrie() = default;
  ~VexaInstanceTrie() { freeTable(m_root); }

  VexaInstanceTrie(const VexaInstanceTrie&) = delete;
  VexaInstanceTrie& operator=(const VexaInstanceTrie&) = delete;

  // The data of the node whose key equals this one, or null. Objects used
  // with few states keep at most three root slots without children; those
  // are scanned without hashing the key at all.
  const Data* find(const Key& key) const {
    uint32_t mask = m_root.mask.load(std::memory_order_acquire);
    if (!mask)
      return nullptr;

    if (std::popcount(mask) <= 3) {
      bool hasChildren = false;
      for (uint32_t bits = mask; bits; bits &= bits - 1u) {
        const Node* node = m_root.slots[std::countr_zero(bits)].load(std::memory_order_acquire);
        hasChildren |= node->children.mask.load(std::memory_order_acquire) != 0;
        if (const Data* data = findInChain(node, key))
          return data;
      }
      if (!hasChildren)
        return nullptr;
    }

    uint32_t hash = Traits::hash(key);
    uint32_t index = indexValue(hash);
    const Table* table = &m_root;
    for (uint32_t level = 0;; level++) {
      const Node* node = table->slots[slotAt(index, level)].load(std::memory_order_acquire);
      if (!node)
        return nullptr;
      if (node->hash == hash) {
        if (const Data* data = findInChain(node, key))
          return data;
      }
      table = &node->children;
    }
  }

  Data* find(const Key& key) { return const_cast<Data*>(std::as_const(*this).find(key)); }

  // Builds the node whole, then publishes it. The caller makes sure the key
  // is not in the trie yet (the pipeline object looks again under its lock).
  template <typename... Args>
  Data* insert(const Key& key, Args&&... args) {
    uint32_t hash = Traits::hash(key);
    Node* node = new Node(key, hash, std::forward<Args>(args)...);
    uint32_t index = indexValue(hash);

    Table* table = &m_root;
    for (uint32_t level = 0;; level++) {
      uint32_t slot = slotAt(index, level);
      Node* expected = nullptr;
      if (table->slots[slot].compare_exchange_strong(expected, node, std::memory_order_acq_rel)) {
        table->mask.fetch_or(1u << slot, std::memory_order_release);
        return &node->data;
      }
      if (expected->hash == hash) {
        appendToChain(expected, node);
        return &node->data;
      }
      table = &expected->children;
    }
  }

  // Every node's data, children before parents. Only for a caller that
  // keeps inserts out, such as a destructor or the owner's lock holder.
  template <typename Fn>
  void forEach(Fn&& fn) {
    visitTable(m_root, fn);
  }

  // Slot of a level: 5 bits of hash + byte-swap(hash), wrapping after six.
  static uint32_t indexValue(uint32_t hash) { return hash + byteSwap(hash); }
  static uint32_t slotAt(uint32_t index, uint32_t level) { return (index >> ((5u * level) % 32u)) & 31u; }

private:
  struct Node;

  struct Table {
    std::atomic<Node*> slots[SlotCount] = {};
    std::atomic<uint32_t> mask = 0;
  };

  // 32-byte aligned, so the key copy compares in whole blocks.
  struct alignas(32) Node {
    template <typename... Args>
    Node(const Key& k, uint32_t h, Args&&... args) : key(k), hash(h), data(std::forward<Args>(args)...) {}

    Key key;
    uint32_t hash;
    Data data;
    Table children;
    std::atomic<Node*> next = nullptr;
  };

  Table m_root;

  static uint32_t byteSwap(uint32_t value) {
    return (value >> 24) | ((value >> 8) & 0xff00u) | ((value << 8) & 0xff0000u) | (value << 24);
  }

  static const Data* findInChain(const Node* node, const Key& key) {
    for (; node; node = node->next.load(std::memory_order_acquire)) {
      if (Traits::equal(node->key, key))
        return &node->data;
    }
    return nullptr;
  }

  static void appendToChain(Node* node, Node* added) {
    for (;;) {
      Node* expected = nullptr;
      if (node->next.compare_exchange_strong(expected, added, std::memory_order_acq_rel))
        return;
      node = expected;
    }
  }

  template <typename Fn>
  static void visitTable(Table& table, Fn& fn) {
    for (std::atomic<Node*>& slot : table.slots) {
      for (Node* node = slot.load(std::memory_order_acquire); node; node = node->next.load(std::memory_order_acquire)) {
        visitTable(node->children, fn);
        fn(node->data);
      }
    }
  }

  static void freeTable(Table& table) {
    for (std::atomic<Node*>& slot : table.slots) {
      Node* node = slot.load(std::memory_order_relaxed);
      while (node) {
        freeTable(node->children);
        delete std::exchange(node, node->next.load(std::memory_order_relaxed));
      }
    }
  }
};

}  // namespace vexa
