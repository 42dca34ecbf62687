#pragma once

#include <cstdint>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace irkit::test {

// Writes random scoped code from a seed: ifs with and without else, loops
// bounded by counters of their own, switches with fall-through, breaks,
// continues and early returns, nested up to four deep, reading and writing
// the temporaries %t0 to %t3 and the outputs %o0 and %o1. It expects the
// declarations of the differential test's program frame (inputs %a and %b,
// constants %c0 to %c9) and declares what else it needs inline.
class ScopedProgramGenerator {
public:
  explicit ScopedProgramGenerator(uint64_t seed) : m_random(seed) { }

  std::string generate();

private:
  struct Open {
    std::string name;
    bool loop;
  };

  std::mt19937_64 m_random;
  std::ostringstream m_out;
  uint32_t m_names = 0;
  uint32_t m_statements = 0;
  std::vector<Open> m_open;

  uint32_t pick(uint32_t count) { return uint32_t(m_random() % count); }
  std::string fresh(const char* prefix) { return "%" + std::string(prefix) + std::to_string(m_names++); }

  std::string constant(uint32_t value);
  std::string value(uint32_t depth);
  std::string condition();

  void block(uint32_t depth);
  void statement(uint32_t depth, bool construct);
  void ifStatement(uint32_t depth);
  void loopStatement(uint32_t depth);
  void switchStatement(uint32_t depth);
  void leaveStatement();
};

}
