/*
 * Exercises the instance trie by itself, with traits that count hash computations and can force
 * collisions. Keys come from small integers and the stored value is usually that same integer, so
 * a wrong hit shows up as a wrong number. Most tests run on one thread; one sets eight readers
 * beside a single writer, and the last uses a smaller key type. The counters are static and are
 * reset before each test of the fixture.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "backend/pipelines/graphics_state.h"
#include "backend/pipelines/instance_trie.h"
#include "backend/pipelines/key_words.h"

namespace vexa {
namespace {

using Key = VexaGraphicsPipelineStateInfo;

// Counts the hashes a lookup computes and can force every key onto one
// hash.
struct CountingTraits {
  static inline std::atomic<uint32_t> hashes = 0;
  // Must not change while a trie holds keys: they were filed under the old hash and would no
  // longer be found.
  static inline bool collide = false;

  static uint32_t hash(const Key& key) {
    hashes++;
    return collide ? 0x5eed5eedu : key.hash();
  }
  static bool equal(const Key& a, const Key& b) { return a.eq(b); }
};

using Trie = VexaInstanceTrie<Key, uint32_t, CountingTraits>;

// The value itself is in word 0, so different values always give different keys; the multiplied
// copy spreads more bits for the hash.
Key keyFor(uint32_t value) {
  Key key;
  key.specConstants[0] = value;
  key.specConstants[7] = value * 2654435761u;
  return key;
}

// Values whose keys land in distinct root slots, so that the root fills as
// a test needs.
std::vector<uint32_t> valuesInDistinctRootSlots(uint32_t count) {
  // The count must not exceed the number of root slots, or the loop finds no further free slot and
  // does not end. Values start at 1, which leaves 0 free as a key that was not inserted.
  std::vector<uint32_t> values;
  uint32_t used = 0;
  for (uint32_t value = 1; values.size() < count; value++) {
    uint32_t slot = Trie::slotAt(Trie::indexValue(keyFor(value).hash()), 0);
    // One bit for each taken slot; a value whose slot is already taken is passed over.
    if (!(used & (1u << slot))) {
      used |= 1u << slot;
      values.push_back(value);
    }
  }
  return values;
}

class InstanceTrieTest : public testing::Test {
protected:
  void SetUp() override {
    CountingTraits::hashes = 0;
    CountingTraits::collide = false;
  }
};

TEST_F(InstanceTrieTest, FewRootSlotsAreScannedWithoutHashing) {
  Trie trie;
  EXPECT_EQ(nullptr, trie.find(keyFor(1)));

  std::vector<uint32_t> values = valuesInDistinctRootSlots(4);
  for (uint32_t i = 0; i < 3; i++)
    *trie.insert(keyFor(values[i])) = values[i];

  // The inserts hash as well, so the count starts again before the lookups.
  CountingTraits::hashes = 0;
  for (uint32_t i = 0; i < 3; i++)
    EXPECT_EQ(values[i], *trie.find(keyFor(values[i])));
  // The miss is covered too: with three filled slots, comparing the keys is enough to know that a
  // key is absent.
  EXPECT_EQ(nullptr, trie.find(keyFor(values[3])));
  EXPECT_EQ(0u, CountingTraits::hashes.load());

  *trie.insert(keyFor(values[3])) = values[3];
  CountingTraits::hashes = 0;
  for (uint32_t value : values)
    EXPECT_EQ(value, *trie.find(keyFor(value)));
  EXPECT_EQ(nullptr, trie.find(keyFor(0)));
  // With a fourth slot filled every lookup hashes exactly once: four hits and one miss make 5.
  EXPECT_EQ(5u, CountingTraits::hashes.load());
}

TEST_F(InstanceTrieTest, CollidingKeysAreFoundThroughTheChain) {
  Trie trie;
  // Set before the first insert. All keys then share their slot at every level and only the
  // comparison of whole keys tells them apart; the seventh key has to be checked against the whole
  // chain before it counts as absent.
  CountingTraits::collide = true;
  for (uint32_t value = 1; value <= 6; value++)
    *trie.insert(keyFor(value)) = value;
  for (uint32_t value = 1; value <= 6; value++) {
    ASSERT_NE(nullptr, trie.find(keyFor(value))) << value;
    EXPECT_EQ(value, *trie.find(keyFor(value)));
  }
  EXPECT_EQ(nullptr, trie.find(keyFor(7)));
}

TEST_F(InstanceTrieTest, DeepTriesFindEveryKey) {
  Trie trie;
  // Far more keys than the root has slots, so most lookups must go down through further levels.
  for (uint32_t value = 0; value < 3000; value++)
    *trie.insert(keyFor(value)) = value;
  for (uint32_t value = 0; value < 3000; value++)
    ASSERT_EQ(value, *trie.find(keyFor(value)));
  EXPECT_EQ(nullptr, trie.find(keyFor(3000)));
}

// A published node is always complete: readers beside a writer find every
// key the writer has announced, with its data in place.
TEST_F(InstanceTrieTest, ReadersBesideAWriterSeeOnlyCompleteNodes) {
  struct Instance {
    // Holds the complement of the value, so 5 goes with 0xfffffffffffffffa. An instance read
    // before both fields were written would not match.
    uint64_t handle;
    uint32_t value;
  };
  VexaInstanceTrie<Key, Instance> trie;
  constexpr uint32_t KeyCount = 10000;
  constexpr int ReaderCount = 8;
  std::atomic<uint32_t> published = 0;
  std::atomic<uint32_t> failures = 0;

  std::vector<std::thread> readers;
  for (int r = 0; r < ReaderCount; r++) {
    readers.emplace_back([&, r] {
      uint32_t seen = 0;
      while (seen < KeyCount) {
        seen = published.load(std::memory_order_acquire);
        // Skipped while nothing has been announced, which also avoids a remainder by 0.
        for (uint32_t n = 0; n < 64 && seen; n++) {
          // Always below `seen`, so the key has been announced. With seen = 100, n = 1 and r = 2
          // it is (100 + 97 + 62) % 100 = 59.
          uint32_t i = (seen + n * 97u + uint32_t(r) * 31u) % seen;
          const Instance* instance = trie.find(keyFor(i));
          if (!instance || instance->value != i || instance->handle != ~uint64_t(i))
            failures++;
        }
      }
    });
  }
  for (uint32_t i = 0; i < KeyCount; i++) {
    trie.insert(keyFor(i), Instance{~uint64_t(i), i});
    // Announced only after the insert has returned; the release pairs with the readers' acquire.
    // The other order would let a reader ask for a key not yet there.
    published.store(i + 1u, std::memory_order_release);
  }
  for (std::thread& reader : readers)
    reader.join();
  EXPECT_EQ(0u, failures.load());
}

// The compute pipeline's 96-byte key shares the trie.
struct ComputeKey {
  // 20 * 4 + 16 = 96 bytes without padding. Hash and comparison read the raw bytes, so padding
  // would bring in undefined contents.
  uint32_t specConstants[20] = {};
  uint8_t reserved[16] = {};

  uint32_t hash() const { return hashKeyWords<sizeof(*this)>(this); }
  bool eq(const ComputeKey& other) const { return keyWordsEqual<sizeof(*this)>(this, &other); }
};
static_assert(sizeof(ComputeKey) == 96);

TEST_F(InstanceTrieTest, ServesOtherKeySizes) {
  VexaInstanceTrie<ComputeKey, uint64_t> trie;
  for (uint32_t i = 0; i < 100; i++) {
    ComputeKey key;
    // Each number lands in the word of its remainder: 45 in word 5, 46 in word 6. That is why 46
    // in word 5 must not be found below.
    key.specConstants[i % 20] = i;
    *trie.insert(key) = i;
  }
  ComputeKey key;
  key.specConstants[5] = 45;
  ASSERT_NE(nullptr, trie.find(key));
  EXPECT_EQ(45u, *trie.find(key));
  key.specConstants[5] = 46;
  EXPECT_EQ(nullptr, trie.find(key));
}

}  // namespace
}  // namespace vexa
