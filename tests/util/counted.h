#pragma once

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

}  // namespace vexa::test
