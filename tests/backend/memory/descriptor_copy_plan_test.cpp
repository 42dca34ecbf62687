/*
 * Checks how a list of descriptors becomes copy and zero steps, and that the routines behind those
 * steps write exactly the bytes they should. The shape cases build a plan and compare its steps,
 * down to the routine chosen, with a written-out list. The routine tests then call single routines
 * on hand-made steps, or assemble whole plans, and compare each byte with a plain reference.
 * Records supplies source bytes with a known pattern, and SetMemory supplies a destination with
 * chosen alignment, filled with a sentinel that exposes stray writes.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "backend/memory/descriptor_copy_plan.h"

namespace vexa {
namespace {

// The sizes behind these types are set in testSizes, not by a driver. Sampled and Uniform are both
// 16 bytes on purpose of the type-change case: there the type alone can split the run.
constexpr VkDescriptorType Sampled = VK_DESCRIPTOR_TYPE_SAMPLED_IMAGE;
constexpr VkDescriptorType Uniform = VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER;
constexpr VkDescriptorType Texel = VK_DESCRIPTOR_TYPE_UNIFORM_TEXEL_BUFFER;
constexpr VkDescriptorType Small = VK_DESCRIPTOR_TYPE_STORAGE_TEXEL_BUFFER;
constexpr VkDescriptorType Eight = VK_DESCRIPTOR_TYPE_STORAGE_IMAGE;

VexaDescriptorSizeInfo::SizeTable testSizes() {
  VexaDescriptorSizeInfo::SizeTable sizes = {};
  sizes[Sampled] = {16, 1};
  sizes[Uniform] = {16, 1};
  sizes[Texel] = {24, 1};
  sizes[Small] = {4, 1};
  sizes[Eight] = {8, 1};
  return sizes;
}

const VexaDescriptorSizeInfo& sizeTable() {
  static const VexaDescriptorSizeInfo table(64, testSizes());
  return table;
}

// Records filled with bytes that tell record and position apart; each one
// its own allocation, so a read past a record's raw bytes is caught.
class Records {
public:
  // Record 0 starts at 0x40, record 1 at 0x80, record 2 at 0xc0, and each byte is one more than
  // the last, wrapping at 256. Byte 5 of record 1 is thus 0x85, so a copy from the wrong record or
  // position shows up.
  explicit Records(uint32_t count) {
    for (uint32_t i = 0; i < count; i++) {
      m_records.push_back(std::make_unique<VexaDescriptor>());
      for (uint32_t b = 0; b < 256; b++)
        m_records.back()->raw[b] = uint8_t(0x40 * (i + 1) + b);
      m_pointers.push_back(m_records.back().get());
    }
  }

  const VexaDescriptor* const* pointers() const { return m_pointers.data(); }
  const VexaDescriptor& at(uint32_t i) const { return *m_records[i]; }

private:
  std::vector<std::unique_ptr<VexaDescriptor>> m_records;
  // Points at the heap objects, not into m_records, so the pointers stay valid while that vector
  // grows.
  std::vector<const VexaDescriptor*> m_pointers;
};

// A set in write-combined memory is 16-byte aligned; `shift` moves it off.
class SetMemory {
public:
  explicit SetMemory(uint32_t size, uint32_t shift = 0) : m_storage(size + 64, Sentinel), m_size(size) {
    uint8_t* base = m_storage.data();
    // Rounds up to 16 and then applies the shift: a base at 5 mod 16 moves by 11, and the outer
    // modulo keeps an aligned base where it is. That takes at most 15 bytes plus the shift from
    // the 64 spare ones, so sentinel bytes remain behind the set.
    m_set = base + ((16 - reinterpret_cast<uintptr_t>(base) % 16) % 16) + shift;
  }

  static constexpr uint8_t Sentinel = 0xcd;

  uint8_t* data() { return m_set; }
  uint8_t operator[](uint32_t at) const { return m_set[at]; }
  // The set's own size; the spare storage behind it stays readable through operator[].
  uint32_t size() const { return m_size; }

private:
  std::vector<uint8_t> m_storage;
  uint32_t m_size;
  uint8_t* m_set;
};

// One step as plain values: count descriptors starting at record index, each size bytes wide,
// written from offset on. For a run of spaced descriptors size is the stride. Equality and the
// stream operator let EXPECT_EQ compare whole lists and print them.
struct ExpectedStep {
  uint16_t offset;
  uint16_t index;
  uint16_t count;
  uint16_t size;
  VexaDescriptorCopyRoutine routine;

  bool operator==(const ExpectedStep&) const = default;
};

std::string routineName(VexaDescriptorCopyRoutine routine) {
  if (routine == descriptorCopyGeneric)
    return "generic copy";
  if (routine == descriptorClearPlain)
    return "plain clear";
  if (routine == descriptorZeroGeneric)
    return "generic zero";
  // A function pointer carries no name, so the lookup from size to routine is run backwards by
  // trying each size.
  for (uint32_t size = 1; size <= 256; size++) {
    if (routine == descriptorCopyFixed(size))
      return "copy " + std::to_string(size);
    if (routine == descriptorZeroFixed(size))
      return "zero " + std::to_string(size);
  }
  return "unknown";
}

std::ostream& operator<<(std::ostream& stream, const ExpectedStep& step) {
  return stream << "{offset " << step.offset << ", index " << step.index << ", count " << step.count << ", size "
                << step.size << ", " << routineName(step.routine) << "}";
}

std::vector<ExpectedStep> stepsOf(const VexaDescriptorCopyPlan& plan) {
  std::vector<ExpectedStep> steps;
  for (const VexaDescriptorCopyStep& step : plan.steps())
    steps.push_back({step.offset, step.index, step.count, step.size, step.routine});
  return steps;
}

// Gap steps carry index 0 and count 1, with the gap's length as size: zero(8, 32, ...) is offset
// 8, size 24.
ExpectedStep zero(uint16_t start, uint16_t end, VexaDescriptorCopyRoutine routine) {
  return {start, 0, 1, uint16_t(end - start), routine};
}

// Steps are listed by rising offset, gaps included, while descriptors stand in index order, which
// may differ.
struct PlanCase {
  const char* name;
  uint32_t setSize;
  std::vector<VexaDescriptorPlanEntry> descriptors;
  std::vector<ExpectedStep> steps;
};

void PrintTo(const PlanCase& c, std::ostream* stream) {
  *stream << c.name;
}

class DescriptorCopyPlanShapeTest : public testing::TestWithParam<PlanCase> {};

TEST_P(DescriptorCopyPlanShapeTest, BuildsTheExpectedSteps) {
  const PlanCase& c = GetParam();
  // The empty cases pass a count of 0 along with a data() pointer that may be null.
  VexaDescriptorCopyPlan plan(sizeTable(), c.setSize, uint32_t(c.descriptors.size()), c.descriptors.data());
  EXPECT_EQ(c.steps, stepsOf(plan));
}

// A run needs the same type, consecutive indices and an even stride of at most 256 bytes. Sampled
// at 0 and 32 becomes two 32-byte copies, so the padding is filled from the record and needs no
// zero step. A step's index is the place in the list: with offsets 0, 64, 32 the step at 32 has
// index 2. Position matters to the routine too: a 16-byte copy is fixed at 16 but generic at 8 or
// 20, and a 16-byte gap at 16 gets the fixed zero, at 4 the plain clear.
INSTANTIATE_TEST_SUITE_P(Shapes, DescriptorCopyPlanShapeTest, testing::Values(
    PlanCase{"EmptySetIsOneClear", 64, {}, {zero(0, 64, descriptorZeroFixed(64))}},
    PlanCase{"EmptySetOfNoBytesHasNoStep", 0, {}, {}},
    PlanCase{"AdjacentRunIsOneCopy", 48, {{Sampled, 0}, {Sampled, 16}, {Sampled, 32}},
             {{0, 0, 3, 16, descriptorCopyFixed(16)}}},
    PlanCase{"SecondDescriptorSetsTheStride", 96, {{Sampled, 0}, {Sampled, 48}},
             {{0, 0, 2, 48, descriptorCopyFixed(48)}}},
    PlanCase{"SpacedPairJoinsAndLeavesNoGap", 64, {{Sampled, 0}, {Sampled, 32}},
             {{0, 0, 2, 32, descriptorCopyFixed(32)}}},
    PlanCase{"SkippedIndexSplitsTheRun", 80, {{Sampled, 0}, {Uniform, 64}, {Sampled, 32}},
             {{0, 0, 1, 16, descriptorCopyFixed(16)}, zero(16, 32, descriptorZeroFixed(16)),
              {32, 2, 1, 16, descriptorCopyFixed(16)}, zero(48, 64, descriptorZeroFixed(16)),
              {64, 1, 1, 16, descriptorCopyFixed(16)}}},
    PlanCase{"IndicesOutOfOffsetOrderSplitRuns", 32, {{Sampled, 16}, {Sampled, 0}},
             {{0, 1, 1, 16, descriptorCopyFixed(16)}, {16, 0, 1, 16, descriptorCopyFixed(16)}}},
    PlanCase{"TypeChangeSplitsTheRun", 32, {{Sampled, 0}, {Uniform, 16}},
             {{0, 0, 1, 16, descriptorCopyFixed(16)}, {16, 1, 1, 16, descriptorCopyFixed(16)}}},
    PlanCase{"RunAtEightTakesTheGenericCopy", 24, {{Sampled, 8}},
             {zero(0, 8, descriptorZeroFixed(8)), {8, 0, 1, 16, descriptorCopyGeneric}}},
    PlanCase{"RunAtSixteenTakesTheFixedCopy", 32, {{Sampled, 16}},
             {zero(0, 16, descriptorZeroFixed(16)), {16, 0, 1, 16, descriptorCopyFixed(16)}}},
    PlanCase{"GapFromFourToTwentyIsAPlainClear", 36, {{Small, 0}, {Sampled, 20}},
             {{0, 0, 1, 4, descriptorCopyFixed(4)}, zero(4, 20, descriptorClearPlain),
              {20, 1, 1, 16, descriptorCopyGeneric}}},
    PlanCase{"GapFromEightToThirtyTwoIsTheFixedZero", 56, {{Eight, 0}, {Texel, 32}},
             {{0, 0, 1, 8, descriptorCopyFixed(8)}, zero(8, 32, descriptorZeroFixed(24)),
              {32, 1, 1, 24, descriptorCopyFixed(24)}}},
    PlanCase{"TrailingGapIsCleared", 48, {{Eight, 0}},
             {{0, 0, 1, 8, descriptorCopyFixed(8)}, zero(8, 48, descriptorZeroFixed(40))}},
    PlanCase{"StrideAboveARecordStartsANewRun", 316, {{Sampled, 0}, {Sampled, 300}},
             {{0, 0, 1, 16, descriptorCopyFixed(16)}, zero(16, 300, descriptorClearPlain),
              {300, 1, 1, 16, descriptorCopyGeneric}}},
    PlanCase{"StrideOfAWholeRecordStillJoins", 512, {{Sampled, 0}, {Sampled, 256}},
             {{0, 0, 2, 256, descriptorCopyFixed(256)}}}),
    [](const testing::TestParamInfo<PlanCase>& info) { return std::string(info.param.name); });

// Every copy routine against a byte-wise reference: only the run's bytes
// change, each the record's own, also where the set itself is off a
// 16-byte boundary.
TEST(DescriptorCopyRoutineTest, CopiesMatchAByteWiseReference) {
  // The run covers records 1 to 3, which leaves one unused record on either side.
  const Records records(5);
  for (uint32_t size : {4u, 8u, 12u, 16u, 20u, 24u, 32u, 48u, 64u, 96u, 128u, 160u, 192u, 224u, 256u}) {
    std::vector<VexaDescriptorCopyRoutine> routines = {descriptorCopyGeneric};
    // Not every size has a fixed routine; the lookup returns null for the others, and then the
    // generic one is tested alone.
    if (VexaDescriptorCopyRoutine fixed = descriptorCopyFixed(size))
      routines.push_back(fixed);
    for (VexaDescriptorCopyRoutine routine : routines) {
      // The steps are made by hand, so the fixed routines also run at offsets where a plan might
      // choose the generic one.
      for (uint32_t offset : {0u, 4u, 8u, 16u, 24u, 48u}) {
        for (uint32_t shift : {0u, 4u, 8u}) {
          SCOPED_TRACE(testing::Message() << routineName(routine) << " size " << size << " offset " << offset
                                          << " shift " << shift);
          const uint32_t count = 3;
          // The 32 bytes after the run belong to the checked area and must keep the sentinel, as
          // must those before offset.
          SetMemory set(offset + count * size + 32, shift);
          VexaDescriptorCopyStep step;
          step.offset = uint16_t(offset);
          step.index = 1;
          step.count = count;
          step.size = uint16_t(size);
          routine(set.data(), records.pointers(), step);
          finishDescriptorStores();
          for (uint32_t at = 0; at < set.size(); at++) {
            uint8_t expected = SetMemory::Sentinel;
            // With offset 8 and size 24, byte 40 is 32 into the run: record 1 + 1 = 2, byte 8,
            // which is 0xc8.
            if (at >= offset && at < offset + count * size)
              expected = records.at(1 + (at - offset) / size).raw[(at - offset) % size];
            ASSERT_EQ(expected, set[at]) << "byte " << at;
          }
        }
      }
    }
  }
}

// The 24-byte copy puts its second descriptor at 8 mod 16, where a
// non-temporal 16-byte store faults.
TEST(DescriptorCopyRoutineTest, ThreeTwentyFourByteDescriptorsFromAnAlignedSet) {
  const Records records(3);
  const VexaDescriptorPlanEntry descriptors[] = {{Texel, 0}, {Texel, 24}, {Texel, 48}};
  VexaDescriptorCopyPlan plan(sizeTable(), 72, 3, descriptors);
  // Pins the plan to a single step with the fixed 24-byte routine. Otherwise the bytes could match
  // through another routine and the case would go untested.
  ASSERT_EQ(1u, plan.steps().size());
  ASSERT_EQ(descriptorCopyFixed(24), plan.steps()[0].routine);

  SetMemory set(72);
  plan.assemble(set.data(), records.pointers());
  finishDescriptorStores();
  for (uint32_t at = 0; at < 72; at++)
    ASSERT_EQ(records.at(at / 24).raw[at % 24], set[at]) << "byte " << at;
}

// Every zero routine clears exactly its range, sizes that are not a
// multiple of 4 included, wherever the range ends.
TEST(DescriptorCopyRoutineTest, ZerosClearExactlyTheirRange) {
  for (uint32_t size = 1; size <= 80; size++) {
    std::vector<VexaDescriptorCopyRoutine> routines = {descriptorClearPlain, descriptorZeroGeneric};
    if (VexaDescriptorCopyRoutine fixed = descriptorZeroFixed(size))
      routines.push_back(fixed);
    for (VexaDescriptorCopyRoutine routine : routines) {
      // The ends vary the alignment. Size 20 gives ends 20, 23, 68 and 96, hence starts 0, 3, 48
      // and 76: the third puts the start on a multiple of 16, the fourth the end.
      for (uint32_t end : {size, size + 3, 64u + size % 16, 96u}) {
        // Happens for size 80, where 64 + 80 % 16 is 64; the unsigned start would wrap.
        if (end < size)
          continue;
        for (uint32_t shift : {0u, 4u}) {
          SCOPED_TRACE(testing::Message() << routineName(routine) << " [" << end - size << ", " << end << ") shift "
                                          << shift);
          SetMemory set(end + 16, shift);
          VexaDescriptorCopyStep step;
          step.offset = uint16_t(end - size);
          step.count = 1;
          step.size = uint16_t(size);
          // Zero steps read no records, so null is passed for them.
          routine(set.data(), nullptr, step);
          for (uint32_t at = 0; at < set.size(); at++)
            ASSERT_EQ(at >= end - size && at < end ? 0 : SetMemory::Sentinel, set[at]) << "byte " << at;
        }
      }
    }
  }
}

// A whole plan over a set with gaps and runs writes what a byte-wise
// assembly from the descriptor list would.
TEST(DescriptorCopyRoutineTest, AssembledSetMatchesTheDescriptorList) {
  const Records records(6);
  // Leaves gaps at 0, 8, 48, 96, 108 and 146, of 4 to 24 bytes. The two Sampled entries at 16 and
  // 32 touch, so their run has no padding; a wider stride would copy record bytes there and differ
  // from the zeros expected below.
  const std::vector<VexaDescriptorPlanEntry> descriptors = {
      {Small, 4}, {Sampled, 16}, {Sampled, 32}, {Texel, 72}, {Eight, 100}, {Sampled, 130}};
  const uint32_t setSize = 150;
  VexaDescriptorCopyPlan plan(sizeTable(), setSize, uint32_t(descriptors.size()), descriptors.data());

  SetMemory set(setSize);
  plan.assemble(set.data(), records.pointers());
  finishDescriptorStores();
  // Starts as zeros because a plan must clear every byte no descriptor covers.
  std::vector<uint8_t> expected(setSize, 0);
  for (uint32_t i = 0; i < descriptors.size(); i++) {
    for (uint32_t b = 0; b < sizeTable().size(descriptors[i].type); b++)
      expected[descriptors[i].offset + b] = records.at(i).raw[b];
  }
  for (uint32_t at = 0; at < setSize; at++)
    ASSERT_EQ(expected[at], set[at]) << "byte " << at;
  // The first byte past the set, inside SetMemory's spare storage. A size of 150 is no multiple of
  // 4, so a clear of the last gap that rounds up would hit it.
  EXPECT_EQ(SetMemory::Sentinel, set[setSize]);
}

}  // namespace
}  // namespace vexa
