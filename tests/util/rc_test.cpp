#include "util/rc.h"

#include <gtest/gtest.h>

#include <atomic>
#include <barrier>
#include <cstdint>
#include <thread>
#include <type_traits>

#include "util/counted.h"

namespace vexa {
namespace {

using test::Counted;
using test::Probe;

TEST(RcTest, LastReferenceDestroysOnce) {
  int destroyed = 0;
  {
    Rc<Counted> a = new Counted(destroyed);
    Rc<Counted> b = a;
    a = nullptr;
    EXPECT_EQ(0, destroyed);
    EXPECT_FALSE(a);
    EXPECT_TRUE(b);
  }
  EXPECT_EQ(1, destroyed);
}

TEST(RcTest, NullTakesNoReference) {
  Rc<Counted> a;
  Rc<Counted> b = nullptr;
  Rc<Counted> c = static_cast<Counted*>(nullptr);
  EXPECT_EQ(nullptr, a);
  EXPECT_EQ(a, b);
  EXPECT_EQ(nullptr, c.ptr());
  b.releaseRef();
  EXPECT_EQ(nullptr, b);
}

TEST(RcTest, CopyTakesAndMoveTransfersTheReference) {
  int destroyed = 0;
  Probe* probe = new Probe(destroyed);

  Rc<Probe> a = probe;
  EXPECT_EQ(1u, probe->count());

  Rc<Probe> b = a;
  EXPECT_EQ(2u, probe->count());

  Rc<Probe> c = std::move(a);
  EXPECT_EQ(2u, probe->count());
  EXPECT_EQ(nullptr, a);
  EXPECT_EQ(probe, c);

  Rc<Probe> d;
  d = std::move(c);
  EXPECT_EQ(2u, probe->count());
  EXPECT_EQ(nullptr, c);

  d = nullptr;
  EXPECT_EQ(1u, probe->count());
  EXPECT_EQ(0, destroyed);

  b.releaseRef();
  EXPECT_EQ(1, destroyed);
}

TEST(RcTest, CopyAssignmentSwitchesReferences) {
  int destroyedOld = 0;
  int destroyedNew = 0;
  Probe* fresh = new Probe(destroyedNew);

  Rc<Probe> target = new Probe(destroyedOld);
  Rc<Probe> source = fresh;
  target = source;

  EXPECT_EQ(1, destroyedOld);
  EXPECT_EQ(2u, fresh->count());
  EXPECT_EQ(source, target);
}

TEST(RcTest, SelfAssignmentKeepsTheObject) {
  int destroyed = 0;
  Probe* probe = new Probe(destroyed);
  Rc<Probe> a = probe;
  Rc<Probe>& alias = a;

  a = alias;
  EXPECT_EQ(1u, probe->count());

  a = std::move(alias);
  EXPECT_EQ(1u, probe->count());
  EXPECT_EQ(probe, a);
  EXPECT_EQ(0, destroyed);
}

// The last holder of an object is the object the assigned Rc comes from:
// taking the new reference first keeps the source alive.
struct Node : RcObject {
  explicit Node(int& destroyed) : destroyed(destroyed) {}
  ~Node() { destroyed++; }
  int& destroyed;
  Rc<Node> next;
};

TEST(RcTest, AssignFromMemberOfReleasedObject) {
  int destroyed = 0;
  Rc<Node> head = new Node(destroyed);
  head->next = new Node(destroyed);
  head->next->next = new Node(destroyed);
  Node* second = head->next.ptr();
  Node* third = second->next.ptr();

  head = head->next;
  EXPECT_EQ(1, destroyed);
  EXPECT_EQ(second, head);

  head = std::move(head->next);
  EXPECT_EQ(2, destroyed);
  EXPECT_EQ(third, head);
}

class Base : public RcObject {
public:
  explicit Base(int& destroyed) : m_destroyed(destroyed) {}
  virtual ~Base() { m_destroyed++; }

private:
  int& m_destroyed;
};

class Derived : public Base {
public:
  Derived(int& destroyed, int& derivedDestroyed) : Base(destroyed), m_derived(derivedDestroyed) {}
  ~Derived() override { m_derived++; }

private:
  int& m_derived;
};

class PlainBase : public RcObject {};
class PlainDerived : public PlainBase {};

// Only a virtual destructor lets a base pointer delete the whole object.
static_assert(std::is_constructible_v<Rc<Base>, const Rc<Derived>&>);
static_assert(std::is_constructible_v<Rc<Base>, Rc<Derived>&&>);
static_assert(!std::is_constructible_v<Rc<PlainBase>, const Rc<PlainDerived>&>);
static_assert(!std::is_constructible_v<Rc<PlainBase>, Rc<PlainDerived>&&>);

TEST(RcTest, BaseReferenceDestroysThroughVirtualDestructor) {
  int destroyed = 0;
  int derivedDestroyed = 0;
  {
    Rc<Derived> derived = new Derived(destroyed, derivedDestroyed);
    Rc<Base> base = derived;
    Rc<Base> moved = std::move(derived);
    EXPECT_EQ(base, moved);
  }
  EXPECT_EQ(1, destroyed);
  EXPECT_EQ(1, derivedDestroyed);
}

// Two threads drop the last two references at the same moment, many times
// over: exactly one of them destroys the object (ASan reports any second
// destruction as a double free).
TEST(RcTest, RacingLastReleasesDestroyOnce) {
  constexpr int kRounds = 20000;
  std::atomic<int> destroyed = 0;

  struct Shared : RcObject {
    explicit Shared(std::atomic<int>& destroyed) : destroyed(destroyed) {}
    ~Shared() { destroyed++; }
    std::atomic<int>& destroyed;
  };

  Rc<Shared> slots[2];
  std::barrier sync(3);

  auto dropper = [&](int index) {
    for (int round = 0; round < kRounds; round++) {
      sync.arrive_and_wait();  // slots filled
      slots[index] = nullptr;
      sync.arrive_and_wait();  // round done
    }
  };
  std::thread a(dropper, 0);
  std::thread b(dropper, 1);

  for (int round = 0; round < kRounds; round++) {
    Rc<Shared> object = new Shared(destroyed);
    slots[0] = object;
    slots[1] = std::move(object);
    sync.arrive_and_wait();
    sync.arrive_and_wait();
    ASSERT_EQ(round + 1, destroyed.load());
  }
  a.join();
  b.join();
}

// Stand-in for the paged resources: one 64-bit counter whose 20-bit fields
// count references (bits 0-19) and GPU uses of access kinds 1 and 2 (bits
// 20-39 and 40-59). The object lives until the whole counter is 0.
class FakePagedResource {
public:
  explicit FakePagedResource(int& destroyed) : m_destroyed(destroyed) {}
  virtual ~FakePagedResource() { m_destroyed++; }

  void incRef() { m_counter.fetch_add(1, std::memory_order_relaxed); }
  uint64_t decRef() { return m_counter.fetch_sub(1, std::memory_order_acq_rel) - 1; }

  void acquireGpu(uint32_t kind) { m_counter.fetch_add(gpuUnit(kind), std::memory_order_relaxed); }

  void releaseGpu(uint32_t kind) {
    if (m_counter.fetch_sub(gpuUnit(kind), std::memory_order_acq_rel) == gpuUnit(kind))
      delete this;
  }

  uint64_t counter() const { return m_counter.load(); }

private:
  static uint64_t gpuUnit(uint32_t kind) { return uint64_t(1) << (20 * kind); }

  std::atomic<uint64_t> m_counter = 0;
  int& m_destroyed;
};

class FakeImage : public FakePagedResource {
public:
  using FakePagedResource::FakePagedResource;
};

class RcPagedTest : public testing::TestWithParam<uint32_t> {};

TEST_P(RcPagedTest, GpuUsesOutliveTheLastReference) {
  const uint32_t kind = GetParam();
  const uint64_t gpuUnit = uint64_t(1) << (20 * kind);
  int destroyed = 0;

  FakeImage* image = new FakeImage(destroyed);
  Rc<FakePagedResource> ref = Rc<FakeImage>(image);
  Rc<FakePagedResource> second = ref;
  EXPECT_EQ(2u, image->counter());

  image->acquireGpu(kind);
  ref = nullptr;
  second = nullptr;

  // For kind 2 the low 32 bits are now 0: a count cut to 32 bits would
  // destroy the image while the GPU still uses it.
  EXPECT_EQ(0, destroyed);
  EXPECT_EQ(gpuUnit, image->counter());

  image->releaseGpu(kind);
  EXPECT_EQ(1, destroyed);
}

INSTANTIATE_TEST_SUITE_P(AccessKinds, RcPagedTest, testing::Values(1u, 2u));

}  // namespace
}  // namespace vexa
