/*
 * Checks how a tracker collects pairs of signal and value and raises them on notify(). The signals
 * used here append each raise to one log owned by the fixture, so a test compares that log with
 * the full expected sequence, order included. Each signal also sets a flag when it is destroyed,
 * which shows when the tracker lets go of its references. Adding the same signal again merges into
 * its first entry, and notify() leaves the entries in place until reset().
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "backend/memory/signal_tracker.h"

namespace vexa {
namespace {

// A signal that writes every raise into a log shared with other signals,
// so the order across signals shows.
class RecordingSignal final : public sync::Signal {
public:
  using Log = std::vector<std::pair<std::string, uint64_t>>;

  // The log and the flag are held by reference and must outlive the signal; both belong to the
  // fixture, which outlives the locals of a test body.
  RecordingSignal(std::string name, Log& log, bool& destroyed)
  : m_name(std::move(name)), m_log(log), m_destroyed(destroyed) { }

  ~RecordingSignal() override { m_destroyed = true; }

  uint64_t value() const override { return m_value; }
  void signal(uint64_t value) override {
    m_value = value;
    m_log.emplace_back(m_name, value);
  }
  void wait(uint64_t) override { }

private:
  std::string m_name;
  Log& m_log;
  bool& m_destroyed;
  uint64_t m_value = 0;
};

class VexaSignalTrackerTest : public ::testing::Test {
protected:
  // The flag is created before the signal that refers to it. Its index for destroyed() is the
  // number of make() calls before this one.
  Rc<sync::Signal> make(const char* name) {
    m_destroyed.push_back(std::make_unique<bool>(false));
    return new RecordingSignal(name, log, *m_destroyed.back());
  }

  bool destroyed(size_t index) const { return *m_destroyed[index]; }

  RecordingSignal::Log log;

private:
  // Each flag has its own heap allocation, so the references held by the signals stay valid when
  // the vector grows.
  std::vector<std::unique_ptr<bool>> m_destroyed;
};

struct MergeCase {
  uint64_t first;
  uint64_t second;
  uint64_t expected;
};

class VexaSignalTrackerMergeTest : public VexaSignalTrackerTest,
                                   public ::testing::WithParamInterface<MergeCase> { };

// Covers a smaller, a larger and an equal second value. Comparing the whole log also proves that
// the signal is raised once: 5 then 3 logs just 5.
TEST_P(VexaSignalTrackerMergeTest, SameSignalKeepsOneEntryWithTheLargerValue) {
  const MergeCase c = GetParam();
  Rc<sync::Signal> fence = make("fence");

  VexaSignalTracker tracker;
  tracker.add(fence, c.first);
  tracker.add(fence, c.second);
  tracker.notify();

  const RecordingSignal::Log expected = { { "fence", c.expected } };
  EXPECT_EQ(expected, log);
}

INSTANTIATE_TEST_SUITE_P(Values, VexaSignalTrackerMergeTest,
                         ::testing::Values(MergeCase{ .first = 5, .second = 3, .expected = 5 },
                                           MergeCase{ .first = 3, .second = 5, .expected = 5 },
                                           MergeCase{ .first = 7, .second = 7, .expected = 7 }));

TEST_F(VexaSignalTrackerTest, NotifyKeepsInsertionOrder) {
  Rc<sync::Signal> b = make("b");
  Rc<sync::Signal> a = make("a");

  VexaSignalTracker tracker;
  tracker.add(b, 2);
  tracker.add(a, 9);
  // Merges into the entry b already has, so b keeps its first place and is raised with 4, ahead of
  // a.
  tracker.add(b, 4);
  tracker.notify();

  const RecordingSignal::Log expected = { { "b", 4 }, { "a", 9 } };
  EXPECT_EQ(expected, log);
}

TEST_F(VexaSignalTrackerTest, EmptyTrackerSignalsNothing) {
  VexaSignalTracker tracker;
  tracker.notify();
  EXPECT_TRUE(log.empty());
}

TEST_F(VexaSignalTrackerTest, NotifyTwiceSignalsTheSameValuesTwice) {
  VexaSignalTracker tracker;
  tracker.add(make("fence"), 6);
  tracker.notify();
  tracker.notify();

  const RecordingSignal::Log expected = { { "fence", 6 }, { "fence", 6 } };
  EXPECT_EQ(expected, log);
}

TEST_F(VexaSignalTrackerTest, ResetDropsEntriesAndTheirReferences) {
  VexaSignalTracker tracker;
  // The tracker holds the only lasting reference, so reset() must destroy the signal at once.
  tracker.add(make("gone"), 1);
  tracker.reset();
  EXPECT_TRUE(destroyed(0));

  tracker.notify();
  EXPECT_TRUE(log.empty());

  // The emptied tracker is usable again, with a fresh entry for a signal.
  Rc<sync::Signal> fence = make("fence");
  tracker.add(fence, 3);
  tracker.notify();
  const RecordingSignal::Log expected = { { "fence", 3 } };
  EXPECT_EQ(expected, log);
}

// The temporary reference is gone after add(), so the signal lives on through the tracker alone
// and dies with it.
TEST_F(VexaSignalTrackerTest, TrackerKeepsItsSignalsAlive) {
  {
    VexaSignalTracker tracker;
    tracker.add(make("fence"), 1);
    EXPECT_FALSE(destroyed(0));
  }
  EXPECT_TRUE(destroyed(0));
}

TEST_F(VexaSignalTrackerTest, NullSignalIsIgnored) {
  VexaSignalTracker tracker;
  // The null entry must neither crash notify() nor take the place of the real signal that follows.
  tracker.add(nullptr, 4);
  tracker.add(make("fence"), 2);
  tracker.notify();

  const RecordingSignal::Log expected = { { "fence", 2 } };
  EXPECT_EQ(expected, log);
}

}  // namespace
}  // namespace vexa
