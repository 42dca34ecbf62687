#include <gtest/gtest.h>

#include "backend/builtin/meta_pipeline_table.h"

namespace vexa {
namespace {

TEST(MetaPipelineTable, HashesWholeWordsInOrder) {
  struct Case {
    std::vector<uint32_t> words;
    uint32_t hash;
  };
  const Case cases[] = {
      {{}, 0x811c9dc5u},
      {{0}, 0x050c5d1fu},
      {{1, 2}, 0xed74208au},
      {{2, 1}, 0x5c7b8b0cu},
  };
  for (const Case& c : cases)
    EXPECT_EQ(c.hash, hashMetaKeyWords(c.words.data(), c.words.size())) << c.words.size();
}

struct TwoWordKey {
  uint32_t a = 0;
  uint32_t b = 0;
};

std::vector<std::string> g_tableErrors;

TEST(MetaPipelineTable, CreatesOncePerKeyAndRemembersFailures) {
  g_tableErrors.clear();
  VexaMetaPipelineTable<TwoWordKey, int> table("TableTest",
                                               [](const std::string& line) { g_tableErrors.push_back(line); });
  int creations = 0;
  auto create = [&](const TwoWordKey& key) -> int {
    creations++;
    if (key.a == 7)
      throw VexaError("refused");
    return int(key.a * 10 + key.b);
  };
  auto name = [](const TwoWordKey& key) { return str::format("shader_", key.a); };

  EXPECT_EQ(12, table.get({1, 2}, create, name));
  EXPECT_EQ(12, table.get({1, 2}, create, name));
  EXPECT_EQ(21, table.get({2, 1}, create, name));
  EXPECT_EQ(2, creations);

  // A failed key answers the empty value without a second attempt; other
  // keys still work.
  EXPECT_EQ(0, table.get({7, 0}, create, name));
  EXPECT_EQ(0, table.get({7, 0}, create, name));
  EXPECT_EQ(3, creations);
  EXPECT_EQ(std::vector<std::string>{"TableTest: Failed to create shader_7: refused"}, g_tableErrors);
  EXPECT_EQ(30, table.get({3, 0}, create, name));

  int values = 0;
  table.forEach([&](int value) { values += value; });
  EXPECT_EQ(12 + 21 + 0 + 30, values);
}

}  // namespace
}  // namespace vexa
