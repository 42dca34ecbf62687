#pragma once

#include <cstdint>

#include "util/rc.h"

namespace vexa::test {

// A reference-counted object that counts its own destruction.
class Counted : public RcObject {
public:
  explicit Counted(int& destroyed) : m_destroyed(destroyed) {}
  ~Counted() { m_destroyed++; }

private:
  int& m_destroyed;
};

// A class with a count of its own, so a test can read it; it also takes
// and gives back references in batches, as RcReserve asks.
class Probe {
public:
  explicit Probe(int& destroyed) : m_destroyed(destroyed) {}
  ~Probe() { m_destroyed++; }

  void incRef() { m_count++; }
  void incRef(uint32_t count) { m_count += count; }
  uint32_t decRef() { return --m_count; }
  uint32_t decRef(uint32_t count) { return m_count -= count; }
  uint32_t count() const { return m_count; }

private:
  uint32_t m_count = 0;
  int& m_destroyed;
};

}  // namespace vexa::test
