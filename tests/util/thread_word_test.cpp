// The per-thread word: its own value in each thread, zero at first, in the
// environment block's own slots and past them, and again zero in a word
// that reuses a slot given back.
#include "util/thread_word.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <thread>
#include <vector>

namespace vexa {
namespace {

// More than the environment block holds, whatever the process took first.
constexpr size_t kWords = 80;

std::vector<std::unique_ptr<ThreadWord>> MakeWords() {
  std::vector<std::unique_ptr<ThreadWord>> words;
  for (size_t i = 0; i < kWords; i++) {
    words.push_back(std::make_unique<ThreadWord>());
    EXPECT_TRUE(words.back()->available());
  }
  return words;
}

TEST(ThreadWord, EachThreadKeepsItsOwnValueInEveryWord) {
  const auto words = MakeWords();
  for (size_t i = 0; i < kWords; i++) {
    EXPECT_EQ(0u, words[i]->get()) << i;
    words[i]->set(0x1000 + i);
  }
  std::vector<uintptr_t> seen(kWords, ~uintptr_t(0));
  std::thread([&] {
    for (size_t i = 0; i < kWords; i++) {
      seen[i] = words[i]->get();
      words[i]->set(0x2000 + i);
    }
    for (size_t i = 0; i < kWords; i++)
      EXPECT_EQ(0x2000 + i, words[i]->get()) << i;
  }).join();
  for (size_t i = 0; i < kWords; i++) {
    EXPECT_EQ(0u, seen[i]) << "another thread's value in word " << i;
    EXPECT_EQ(0x1000 + i, words[i]->get()) << i;
  }
}

TEST(ThreadWord, AWordMadeAfterOneIsGivenBackReadsZero) {
  // Every slot one of these words had is given back holding a value; the
  // next words take those slots again.
  for (int round = 0; round < 2; round++) {
    const auto words = MakeWords();
    for (size_t i = 0; i < kWords; i++) {
      EXPECT_EQ(0u, words[i]->get()) << "round " << round << ", word " << i;
      words[i]->set(~uintptr_t(i));
    }
  }
}

}  // namespace
}  // namespace vexa
