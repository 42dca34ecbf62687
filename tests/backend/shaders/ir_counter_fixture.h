#pragma once

// A compute shader that increments one UAV counter and decrements another
// and writes both results through the result address at byte 0 of its own
// push data: words 0 and 1 of the result buffer.

namespace vexa::test {

inline constexpr const char* CounterResultShader = R"(
  %ep = EntryPoint void %main 32
  SetCsWorkgroupSize void %ep 1 1 1
  %out = DclPushData u64 %ep 0 32
  %ua = DclUav u32[] %ep 0 0 1 2 0
  %ka = DclUavCounter u32 %ep %ua
  %ub = DclUav u32[] %ep 0 1 1 2 0
  %kb = DclUavCounter u32 %ep %ub
  %main = Function void
  %da = DescriptorLoad void %ka null
  %up = CounterAtomic u32 %da 13
  %db = DescriptorLoad void %kb null
  %down = CounterAtomic u32 %db 14
  %address = PushDataLoad u64 %out null
  %results = Pointer u32[] %address 4
  MemoryStore void %results %c0 %up 4
  MemoryStore void %results %c1 %down 4
  FunctionEnd void
  %c0 = Constant u32 0
  %c1 = Constant u32 1
)";

}  // namespace vexa::test
