/*
 * Tests a vector that keeps its first N elements inline and moves to a heap block when it outgrows
 * them. Tracked elements log copies, moves and destructions to a shared list, which the tests
 * empty after setup so that only the operation under test shows up. Other element types count
 * destructions, throw while being copied or are too big to allocate, to check ownership and that a
 * failed growth leaves the vector as it was.
 */
#include "util/small_vector.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <new>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "util/rc.h"
#include "util/counted.h"

namespace vexa {
namespace {

// Records what happens to its instances, by id.
class Tracked {
public:
  // One list serves all instances, so events from different vectors appear in the order they
  // happened. The fixture clears it before each test.
  static std::vector<std::string>& events() {
    static std::vector<std::string> list;
    return list;
  }

  // Not recorded, so an emplace_back that needs no growth leaves the list empty.
  explicit Tracked(int id) : m_id(id) {}
  Tracked(const Tracked& other) : m_id(other.m_id) { record("copy"); }
  // Being noexcept lets growth move these elements; FragileCopy below covers the other case.
  Tracked(Tracked&& other) noexcept : m_id(other.m_id) {
    // Marks the source as moved from, so its later destruction reads "destroy -1" and differs from
    // losing a live element.
    other.m_id = -1;
    record("move");
  }
  ~Tracked() { record("destroy"); }

  // This also leaves the class without move assignment, so the vector can only construct and
  // destroy elements, never assign over them.
  Tracked& operator=(const Tracked&) = delete;

  int id() const { return m_id; }

private:
  void record(const char* what) {
    events().push_back(std::string(what) + " " + std::to_string(m_id));
  }

  int m_id;
};

class SmallVectorTest : public testing::Test {
protected:
  SmallVectorTest() { Tracked::events().clear(); }

  // Returns the events so far and leaves the list empty, so each call covers only what happened
  // since the last one.
  std::vector<std::string> takeEvents() { return std::exchange(Tracked::events(), {}); }
};

template <typename Vector>
std::vector<int> ids(const Vector& v) {
  std::vector<int> result;
  for (const auto& element : v)
    result.push_back(element.id());
  return result;
}

template <size_t N>
std::vector<size_t> capacitiesWhilePushing(int count) {
  small_vector<int, N> v;
  std::vector<size_t> capacities;
  for (int i = 0; i < count; i++) {
    v.push_back(i);
    capacities.push_back(v.capacity());
  }
  // Checks that the values survived every growth on the way.
  for (int i = 0; i < count; i++)
    EXPECT_EQ(i, v[i]);
  return capacities;
}

TEST_F(SmallVectorTest, CapacityDoubles) {
  EXPECT_EQ((std::vector<size_t>{2, 2, 4, 4, 8, 8, 8, 8, 16}), capacitiesWhilePushing<2>(9));
  EXPECT_EQ((std::vector<size_t>{1, 2, 4, 4, 8}), capacitiesWhilePushing<1>(5));
  EXPECT_EQ((std::vector<size_t>{3, 3, 3, 6, 6, 6, 12}), capacitiesWhilePushing<3>(7));
}

TEST_F(SmallVectorTest, ReserveDoublesUntilItFits) {
  struct Case {
    size_t wanted;
    size_t capacity;
  };
  // Capacity starts at the inline 2 and doubles until the request fits: for 10 it goes 2, 4, 8,
  // 16. A request of 1 or 2 changes nothing.
  const Case cases[] = {{1, 2}, {2, 2}, {3, 4}, {10, 16}, {16, 16}, {17, 32}};
  for (const Case& c : cases) {
    small_vector<int, 2> v;
    v.reserve(c.wanted);
    EXPECT_EQ(c.capacity, v.capacity()) << "reserve(" << c.wanted << ")";
    EXPECT_EQ(0u, v.size());
  }
}

TEST_F(SmallVectorTest, GrowthMovesElementsInOrder) {
  small_vector<Tracked, 2> two;
  two.emplace_back(0);
  two.emplace_back(1);
  takeEvents();

  two.emplace_back(2);
  EXPECT_EQ(4u, two.capacity());
  // All elements are moved to the new block before any old one is destroyed. The new element
  // leaves no event, as it is built from an int.
  EXPECT_EQ((std::vector<std::string>{"move 0", "move 1", "destroy -1", "destroy -1"}),
            takeEvents());

  two.emplace_back(3);
  EXPECT_EQ(std::vector<std::string>{}, takeEvents());

  two.emplace_back(4);
  EXPECT_EQ(8u, two.capacity());
  EXPECT_EQ((std::vector<std::string>{"move 0", "move 1", "move 2", "move 3", "destroy -1",
                                      "destroy -1", "destroy -1", "destroy -1"}),
            takeEvents());
  EXPECT_EQ((std::vector<int>{0, 1, 2, 3, 4}), ids(two));

  small_vector<Tracked, 1> one;
  one.emplace_back(0);
  one.emplace_back(1);
  EXPECT_EQ(2u, one.capacity());
  EXPECT_EQ((std::vector<std::string>{"move 0", "destroy -1"}), takeEvents());
  one.emplace_back(2);
  EXPECT_EQ(4u, one.capacity());
  EXPECT_EQ((std::vector<std::string>{"move 0", "move 1", "destroy -1", "destroy -1"}),
            takeEvents());
  EXPECT_EQ((std::vector<int>{0, 1, 2}), ids(one));
}

TEST_F(SmallVectorTest, DestroysElementsFirstToLast) {
  {
    small_vector<Tracked, 4> inlineOnly;
    for (int i = 0; i < 3; i++)
      inlineOnly.emplace_back(i);
    takeEvents();
  }
  EXPECT_EQ((std::vector<std::string>{"destroy 0", "destroy 1", "destroy 2"}), takeEvents());

  {
    small_vector<Tracked, 2> onHeap;
    for (int i = 0; i < 5; i++)
      onHeap.emplace_back(i);
    takeEvents();
    onHeap.clear();
    // clear() destroys the elements but keeps the heap block, so the next element needs no growth.
    EXPECT_EQ(8u, onHeap.capacity());
    EXPECT_EQ((std::vector<std::string>{"destroy 0", "destroy 1", "destroy 2", "destroy 3",
                                        "destroy 4"}),
              takeEvents());
    onHeap.emplace_back(7);
  }
  EXPECT_EQ((std::vector<std::string>{"destroy 7"}), takeEvents());
}

using test::Counted;

TEST_F(SmallVectorTest, ReleasesRcElements) {
  int destroyed = 0;
  {
    small_vector<Rc<Counted>, 2> refs;
    for (int i = 0; i < 5; i++)
      refs.push_back(new Counted(destroyed));
    // Growing moved the references; none was dropped.
    EXPECT_EQ(0, destroyed);

    small_vector<Rc<Counted>, 2> copy;
    copy = refs;
    // The copy holds its own reference to each object, so clearing the source destroys none of
    // them. They go when the copy leaves scope.
    refs.clear();
    EXPECT_EQ(0, destroyed);
  }
  EXPECT_EQ(5, destroyed);
}

TEST_F(SmallVectorTest, SelfCopyAssignmentKeepsContents) {
  small_vector<Tracked, 2> inlineOnly;
  inlineOnly.emplace_back(0);
  small_vector<Tracked, 2> onHeap;
  for (int i = 0; i < 3; i++)
    onHeap.emplace_back(i);
  takeEvents();

  auto& inlineAlias = inlineOnly;
  // The alias names the same vector, so this is a true self-assignment. Clearing the target first,
  // as ordinary copy assignment does, would destroy the elements to be copied.
  inlineOnly = inlineAlias;
  auto& heapAlias = onHeap;
  onHeap = heapAlias;

  EXPECT_EQ(std::vector<int>{0}, ids(inlineOnly));
  EXPECT_EQ((std::vector<int>{0, 1, 2}), ids(onHeap));
  EXPECT_EQ(std::vector<std::string>{}, takeEvents());
}

TEST_F(SmallVectorTest, CopyAssignmentClearsThenCopiesInOrder) {
  small_vector<Tracked, 2> source;
  for (int i = 0; i < 3; i++)
    source.emplace_back(i);
  small_vector<Tracked, 2> target;
  target.emplace_back(9);
  takeEvents();

  target = source;
  EXPECT_EQ((std::vector<std::string>{"destroy 9", "copy 0", "copy 1", "copy 2"}), takeEvents());
  EXPECT_EQ((std::vector<int>{0, 1, 2}), ids(target));
  // Three elements do not fit the inline 2, so capacity doubles once. Clearing came first, which
  // is why no move of element 9 was logged.
  EXPECT_EQ(4u, target.capacity());

  small_vector<Tracked, 2> copied(source);
  EXPECT_EQ((std::vector<int>{0, 1, 2}), ids(copied));
}

TEST_F(SmallVectorTest, AppendingOwnElementWhileGrowing) {
  // Long enough to live on the heap, so a moved-from string is empty.
  const std::string first(40, 'a');
  const std::string second(40, 'b');

  small_vector<std::string, 2> v;
  v.push_back(first);
  v.push_back(second);
  // The vector is full at 2, so the argument refers into storage that this call replaces. The new
  // element must get its value before v[0] is moved from, or it would be empty.
  v.push_back(v[0]);
  v.emplace_back(v[1]);
  // Size 4 equals capacity 4, so this call grows again with its argument in the old block, this
  // time on the heap.
  v.push_back(v[3]);

  EXPECT_EQ((std::vector<std::string>{first, second, first, second, second}),
            std::vector<std::string>(v.begin(), v.end()));

  // Going from 5 to 9 elements exceeds capacity 8, so the fill value also lies in the block being
  // replaced, yet must serve for all four new elements.
  v.resize(9, v[0]);
  EXPECT_EQ(9u, v.size());
  EXPECT_EQ(first, v[8]);
}

TEST_F(SmallVectorTest, GrowthBeyondTheLimitFailsCleanly) {
  small_vector<int, 2> v;
  for (int i = 0; i < 3; i++)
    v.push_back(i);

  std::vector<size_t> tooLarge = {small_vector<int, 2>::MaxCapacity + 1, SIZE_MAX};
  if constexpr (sizeof(size_t) > 4) {
    // Would pass for 1 if the count were cut to 32 bits.
    tooLarge.push_back((uint64_t(1) << 32) + 1);
  }
  for (size_t wanted : tooLarge) {
    EXPECT_THROW(v.reserve(wanted), std::length_error) << wanted;
    // The size check has to come before any change: capacity stays at the 4 reached by the third
    // push.
    EXPECT_EQ(4u, v.capacity());
    EXPECT_EQ((std::vector<int>{0, 1, 2}), std::vector<int>(v.begin(), v.end()));
  }
}

TEST_F(SmallVectorTest, AbsurdAllocationFailsCleanly) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "AddressSanitizer aborts on absurd allocation sizes instead of failing them";
#else
  // 2^31 elements of 1 MiB: no system can give 2 PiB, and on 32 bits the
  // byte count does not even fit size_t.
  struct Huge {
    char bytes[1 << 20];
  };
  // The inline storage alone takes 1 MiB, so the vector itself is put on the heap rather than the
  // stack.
  auto v = std::make_unique<small_vector<Huge, 1>>();
  v->emplace_back().bytes[0] = 7;

  // The count is within the limit, so the failure comes as bad_alloc and not as length_error.
  EXPECT_THROW(v->reserve(small_vector<Huge, 1>::MaxCapacity), std::bad_alloc);
  EXPECT_EQ(1u, v->capacity());
  EXPECT_EQ(1u, v->size());
  EXPECT_EQ(7, (*v)[0].bytes[0]);
#endif
}

// Its move may throw, so growing copies it; the copy fails on demand.
class FragileCopy {
public:
  // Number of copies that still succeed; the one after them throws. With 2, the copies see 2, 1
  // and 0, and the third fails.
  static int& copiesLeft() {
    static int left = 0;
    return left;
  }

  explicit FragileCopy(int id) : m_id(std::make_unique<int>(id)) {}
  FragileCopy(const FragileCopy& other) : m_id(std::make_unique<int>(*other.m_id)) {
    if (copiesLeft()-- == 0)
      throw std::runtime_error("copy failed");
  }
  // noexcept(false) is what makes growth choose the copy. A failed move halfway would leave the
  // originals already emptied.
  FragileCopy(FragileCopy&& other) noexcept(false) : m_id(std::move(other.m_id)) {}

  int id() const { return *m_id; }

private:
  std::unique_ptr<int> m_id;
};

TEST_F(SmallVectorTest, FailedCopyDuringGrowthLeavesVectorUnchanged) {
  // Enough for the setup, which copies two elements when it grows from 2 to 4.
  FragileCopy::copiesLeft() = 100;
  small_vector<FragileCopy, 2> v;
  for (int i = 0; i < 4; i++)
    v.emplace_back(i);

  // Growing from 4 to 8 copies elements 0 and 1 and throws on element 2. The old block was only
  // read, so it still holds all four.
  FragileCopy::copiesLeft() = 2;
  EXPECT_THROW(v.emplace_back(4), std::runtime_error);
  EXPECT_EQ(4u, v.capacity());
  EXPECT_EQ((std::vector<int>{0, 1, 2, 3}), ids(v));

  // Exactly enough for the four existing elements; the new one is built from its int and uses no
  // copy.
  FragileCopy::copiesLeft() = 4;
  v.emplace_back(4);
  EXPECT_EQ((std::vector<int>{0, 1, 2, 3, 4}), ids(v));
}

TEST_F(SmallVectorTest, MoveTakesHeapBlockOrElements) {
  small_vector<Tracked, 2> onHeap;
  for (int i = 0; i < 3; i++)
    onHeap.emplace_back(i);
  const Tracked* block = onHeap.data();
  takeEvents();

  small_vector<Tracked, 2> taken(std::move(onHeap));
  // A heap block changes owner as a whole: same address, no element events, and the source falls
  // back to its empty inline storage.
  EXPECT_EQ(block, taken.data());
  EXPECT_EQ(std::vector<std::string>{}, takeEvents());
  EXPECT_EQ(0u, onHeap.size());
  EXPECT_EQ(2u, onHeap.capacity());

  small_vector<Tracked, 2> inlineOnly;
  inlineOnly.emplace_back(5);
  takeEvents();
  taken = std::move(inlineOnly);
  // Inline elements have no block to hand over, so each is moved singly, after the target's old
  // elements are destroyed. The target also gives up its heap block, returning to capacity 2.
  EXPECT_EQ((std::vector<std::string>{"destroy 0", "destroy 1", "destroy 2", "move 5",
                                      "destroy -1"}),
            takeEvents());
  EXPECT_EQ(std::vector<int>{5}, ids(taken));
  EXPECT_EQ(2u, taken.capacity());
  EXPECT_TRUE(inlineOnly.empty());
}

TEST_F(SmallVectorTest, ResizeAndPopBack) {
  small_vector<int, 2> v;
  v.resize(5);
  EXPECT_EQ((std::vector<int>{0, 0, 0, 0, 0}), std::vector<int>(v.begin(), v.end()));
  v.resize(7, 3);
  EXPECT_EQ(8u, v.capacity());
  // Seven elements, five zeros and two threes, shrink to six here; pop_back then removes the other
  // three.
  v.resize(6);
  v.pop_back();
  EXPECT_EQ((std::vector<int>{0, 0, 0, 0, 0}), std::vector<int>(v.begin(), v.end()));
  v.back() = 1;
  v.front() = 2;
  EXPECT_EQ((std::vector<int>{2, 0, 0, 0, 1}), std::vector<int>(v.begin(), v.end()));
}

}  // namespace
}  // namespace vexa
