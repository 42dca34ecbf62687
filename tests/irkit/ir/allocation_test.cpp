#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>

#include "irkit/ir/builder.h"

using namespace irkit::ir;

// Counts every allocation of this test program while a test asks for it, so
// that the inline capacities of Types, operand lists and use lists are shown
// to keep ordinary ops free of heap blocks.
namespace {

std::atomic<bool> g_counting = false;
std::atomic<uint32_t> g_allocations = 0;

void* allocate(std::size_t size) {
  if (g_counting.load(std::memory_order_relaxed))
    g_allocations.fetch_add(1u, std::memory_order_relaxed);
  if (void* block = std::malloc(size ? size : 1u))
    return block;
  throw std::bad_alloc();
}

class AllocationCount {
public:
  AllocationCount() {
    g_allocations = 0;
    g_counting = true;
  }

  ~AllocationCount() {
    g_counting = false;
  }

  uint32_t get() const { return g_allocations.load(); }
};

}

void* operator new(std::size_t size) { return allocate(size); }
void* operator new[](std::size_t size) { return allocate(size); }
void operator delete(void* block) noexcept { std::free(block); }
void operator delete[](void* block) noexcept { std::free(block); }
void operator delete(void* block, std::size_t) noexcept { std::free(block); }
void operator delete[](void* block, std::size_t) noexcept { std::free(block); }

// The nothrow forms must pair with the same free, or the sanitizers'
// own operator new would hand blocks to this operator delete.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  try { return allocate(size); } catch (const std::bad_alloc&) { return nullptr; }
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  try { return allocate(size); } catch (const std::bad_alloc&) { return nullptr; }
}
void operator delete(void* block, const std::nothrow_t&) noexcept { std::free(block); }
void operator delete[](void* block, const std::nothrow_t&) noexcept { std::free(block); }

namespace {

// The largest ordinary op: 8 struct members and 11 operands.
Op makeWideOp(SsaDef first) {
  Type type;
  for (uint32_t i = 0; i < 8; i++)
    type.addStructMember(BasicType(ScalarType::F32, 4));

  Op op(OpCode::CompositeConstruct, type);
  for (uint32_t i = 0; i < 11; i++)
    op.addOperand(SsaDef(first.getId() + i % 3u));
  return op;
}

}

TEST(IrkitAllocation, OrdinaryOpsAllocateNothingBeyondPages) {
  Builder builder;
  SsaDef function = builder.add(Op::Function(Type()));
  SsaDef first = builder.add(Op::Label());
  builder.add(Op::Label());
  builder.add(Op::Label());
  builder.setCursor(first);

  AllocationCount count;

  // Each of the three leading labels ends up with four users.
  for (uint32_t i = 0; i < 4; i++)
    builder.add(makeWideOp(first));

  for (uint32_t i = 0; i < 100; i++) {
    SsaDef def = builder.add(Op::FAdd(ScalarType::F32, function, function));
    builder.rewriteOp(def, Op::FMul(ScalarType::F32, function, function));
    builder.remove(def);
  }

  Op copy = builder.getOp(SsaDef(5));
  builder.rewriteOp(SsaDef(5), std::move(copy));
  EXPECT_EQ(0u, count.get());
  EXPECT_EQ(4u, builder.getUses(first).size());
}

TEST(IrkitAllocation, Def4096OpensTheSecondPage) {
  Builder builder;
  for (uint32_t i = 1; i < 4096; i++)
    builder.add(Op::Label());

  AllocationCount count;
  EXPECT_EQ(SsaDef(4096), builder.add(Op::Label()));
  EXPECT_EQ(1u, count.get());
  EXPECT_EQ(SsaDef(4097), builder.add(Op::Label()));
  EXPECT_EQ(1u, count.get());
}

TEST(IrkitAllocation, FifthUserGrowsTheUseList) {
  Builder builder;
  SsaDef value = builder.add(Op::Function(Type()));

  AllocationCount count;
  for (uint32_t i = 0; i < 4; i++)
    builder.add(Op::Return(Type(), value));
  EXPECT_EQ(0u, count.get());

  builder.add(Op::Return(Type(), value));
  EXPECT_EQ(1u, count.get());
}
