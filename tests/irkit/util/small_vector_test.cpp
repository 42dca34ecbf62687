/*
 * Checks small_vector, which holds up to N elements inside the object and moves to a heap block
 * when it outgrows them. The tests watch capacity(), data() and isInline() to see which storage is
 * in use, with strings where element ownership matters and integers where sizes or order are
 * enough.
 */
#include <gtest/gtest.h>

#include <string>

#include "irkit/util/small_vector.h"

using irkit::util::small_vector;

namespace {

// Long enough to live on the heap, so the sanitizers see every lost or
// doubly destroyed element.
std::string item(int i) {
  return "element number " + std::to_string(i) + " of the small vector test";
}

// Appends to what is already there; on an empty vector, v[i] ends up equal to item(i).
template<uint32_t N>
void fill(small_vector<std::string, N>& v, int count) {
  for (int i = 0; i < count; i++)
    v.push_back(item(i));
}

}

TEST(IrkitSmallVector, CapacityDoublesFromInline) {
  small_vector<uint32_t, 8> v;
  EXPECT_EQ(8u, v.capacity());

  const struct { uint32_t size; uint32_t capacity; } cases[] = {
    { .size = 8, .capacity = 8 },
    { .size = 9, .capacity = 16 },
    { .size = 16, .capacity = 16 },
    { .size = 17, .capacity = 32 },
    { .size = 33, .capacity = 64 },
  };
  // One vector grows through all rows, so the sizes must ascend. The ninth push takes the capacity
  // from 8 to 16, the 33rd from 32 to 64.
  for (const auto& c : cases) {
    while (v.size() < c.size)
      v.push_back(v.size());
    EXPECT_EQ(c.capacity, v.capacity()) << "size " << c.size;
  }
  for (uint32_t i = 0; i < v.size(); i++)
    EXPECT_EQ(i, v[i]);

  // Clearing also gives up the heap block and returns to the inline storage.
  v.clear();
  EXPECT_EQ(0u, v.size());
  EXPECT_EQ(8u, v.capacity());
  EXPECT_TRUE(v.isInline());
}

TEST(IrkitSmallVector, ReserveDoublesUntilItFits) {
  small_vector<int, 4> v;
  v.reserve(3);
  EXPECT_EQ(4u, v.capacity());
  // Doubling from 4 goes through 8 to 16, the first capacity that holds 9.
  v.reserve(9);
  EXPECT_EQ(16u, v.capacity());
}

TEST(IrkitSmallVector, CopyStartsInlineOrDoubledToFit) {
  small_vector<std::string, 8> small;
  fill(small, 3);
  small_vector<std::string, 8> smallCopy(small);
  EXPECT_EQ(8u, smallCopy.capacity());
  EXPECT_EQ(small, smallCopy);

  small_vector<std::string, 8> large;
  fill(large, 20);
  // Makes the source's capacity larger than its size needs. The copy goes by the 20 elements,
  // doubling 8 to 32, and does not inherit 64.
  large.reserve(64);
  small_vector<std::string, 8> largeCopy(large);
  EXPECT_EQ(32u, largeCopy.capacity());
  EXPECT_EQ(large, largeCopy);

  smallCopy = large;
  EXPECT_EQ(large, smallCopy);
  largeCopy = small;
  EXPECT_EQ(small, largeCopy);
}

TEST(IrkitSmallVector, MoveTakesHeapBlockOrCopiesInline) {
  small_vector<std::string, 4> heap;
  fill(heap, 10);
  // Kept from before the move: an equal address afterwards proves that the block changed hands and
  // no string was copied.
  const std::string* block = heap.data();

  small_vector<std::string, 4> taken(std::move(heap));
  EXPECT_EQ(block, taken.data());
  EXPECT_EQ(10u, taken.size());
  EXPECT_EQ(0u, heap.size());
  EXPECT_EQ(4u, heap.capacity());

  small_vector<std::string, 4> inlineSource;
  fill(inlineSource, 3);
  small_vector<std::string, 4> moved;
  // Seven elements put the target on the heap, so the assignment has to replace a heap block with
  // three inline elements.
  fill(moved, 7);
  moved = std::move(inlineSource);
  EXPECT_EQ(3u, moved.size());
  EXPECT_EQ(item(2), moved[2]);
  EXPECT_TRUE(moved.isInline());
  EXPECT_EQ(0u, inlineSource.size());
}

TEST(IrkitSmallVector, EraseKeepsOrder) {
  small_vector<int, 4> v = { 1, 2, 3, 4, 5 };
  v.erase(1);
  EXPECT_EQ((small_vector<int, 4> { 1, 3, 4, 5 }), v);
  // Index 3 is now the last element, so nothing has to shift.
  v.erase(3);
  EXPECT_EQ((small_vector<int, 4> { 1, 3, 4 }), v);
}

TEST(IrkitSmallVector, AppendAndSelfReferencingPush) {
  small_vector<std::string, 2> a;
  fill(a, 2);
  small_vector<std::string, 8> b;
  fill(b, 3);
  // The two vectors may differ in N; b's elements land at indices 2 to 4.
  a.append(b);
  ASSERT_EQ(5u, a.size());
  EXPECT_EQ(item(1), a[1]);
  EXPECT_EQ(item(2), a[4]);

  // Growing while pushing one of its own elements must not read freed storage.
  small_vector<std::string, 2> c;
  fill(c, 2);
  // The vector is full at two, so this push reallocates while its argument still refers to the old
  // storage.
  c.push_back(c[0]);
  EXPECT_EQ(item(0), c[2]);
}

TEST(IrkitSmallVector, ResizeAndPop) {
  small_vector<std::string, 2> v;
  // Growth past the inline two fills the new places with empty strings.
  v.resize(5);
  EXPECT_EQ(5u, v.size());
  EXPECT_TRUE(v[4].empty());
  v.resize(1);
  EXPECT_EQ(1u, v.size());
  v.pop_back();
  EXPECT_TRUE(v.empty());
}
