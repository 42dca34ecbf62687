// Programs that reach private arrays through computed vector components and
// atomics that read their memory with the other signedness, as shaders that
// index a vector by a loop counter or take InterlockedMin of a signed value
// in a uint buffer do.

#include "irkit/passes/legalize_corpus.h"

namespace irkit::test {

namespace {

const char* OutputBuffer = "%out = DclUav u32[] %ep 0 1 1 2 0\n";

std::vector<LegalizeCorpusEntry> buildComputedComponentCorpus() {
  std::vector<LegalizeCorpusEntry> corpus;

  // One component of a two-element vector array, element and component
  // taken from the input.
  corpus.push_back({ "ReadAtComputedComponent", makeComputeProgram(std::string(OutputBuffer) + R"(
      %vec = DclScratch u32x4[2] %ep
      %k = Constant u32x4 5 6 7 8
    )", R"(
      ScratchStore void %vec %c0 %p
      ScratchStore void %vec %c1 %k
      %e = IAnd u32 %p0 %c1
      %comp = IAnd u32 %p0 %c3
      %addr = CompositeConstruct u32x2 %e %comp
      %one = ScratchLoad u32 %vec %addr
      %od = DescriptorLoad void %out null
      BufferStore void %od %c0 %one 4
    )"), true, true });

  // A loop writes one computed component of alternating elements, then
  // both elements are read whole.
  corpus.push_back({ "LoopWritesComputedComponent", makeComputeProgram(std::string(OutputBuffer) + R"(
      %vec = DclScratch u32x4[2] %ep
      %i = DclTmp u32 %ep
    )", R"(
      ScratchStore void %vec %c0 %p
      ScratchStore void %vec %c1 %p
    )" + makeLoopOverI(R"(
      %ei = IAnd u32 %iv %c1
      %a = CompositeConstruct u32x2 %ei %r
      %x = IMul u32 %iv %p0
      ScratchStore void %vec %a %x
    )") + R"(
      %v0 = ScratchLoad u32x4 %vec %c0
      %v1 = ScratchLoad u32x4 %vec %c1
      %sum = IAdd u32x4 %v0 %v1
      %od = DescriptorLoad void %out null
      %s0 = CompositeExtract u32 %sum %c0
      %s1 = CompositeExtract u32 %sum %c1
      %s2 = CompositeExtract u32 %sum %c2
      %s3 = CompositeExtract u32 %sum %c3
      BufferStore void %od %c0 %s0 4
      BufferStore void %od %c1 %s1 4
      BufferStore void %od %c2 %s2 4
      BufferStore void %od %c3 %s3 4
    )"), true, true });

  // A loop sums the components of one element, indexed by the counter, and
  // reads two components from a computed start.
  corpus.push_back({ "LoopSumsComponents", makeComputeProgram(std::string(OutputBuffer) + R"(
      %vec = DclScratch u32x4[2] %ep
      %k = Constant u32x4 5 6 7 8
      %t = DclTmp u32 %ep
      %i = DclTmp u32 %ep
    )", R"(
      ScratchStore void %vec %c0 %k
      ScratchStore void %vec %c1 %p
      TmpStore void %t %c0
      %e = IAnd u32 %p0 %c1
    )" + makeLoopOverI(R"(
      %a = CompositeConstruct u32x2 %e %iv
      %x = ScratchLoad u32 %vec %a
      %tv = TmpLoad u32 %t
      %weighted = IMul u32 %x %iv
      %next = IAdd u32 %tv %weighted
      TmpStore void %t %next
    )") + R"(
      %start = IAnd u32 %p1 %c2
      %pa = CompositeConstruct u32x2 %e %start
      %pair = ScratchLoad u32x2 %vec %pa
      %od = DescriptorLoad void %out null
      %total = TmpLoad u32 %t
      %q0 = CompositeExtract u32 %pair %c0
      %q1 = CompositeExtract u32 %pair %c1
      BufferStore void %od %c0 %total 4
      BufferStore void %od %c1 %q0 4
      BufferStore void %od %c2 %q1 4
    )"), true, true });

  // An address computed as a whole vector, not put together from parts.
  corpus.push_back({ "ReadAtComputedVectorAddress", makeComputeProgram(std::string(OutputBuffer) + R"(
      %vec = DclScratch u32x4[2] %ep
      %k = Constant u32x4 5 6 7 8
      %mask = Constant u32x2 1 3
    )", R"(
      ScratchStore void %vec %c0 %p
      ScratchStore void %vec %c1 %k
      %pa = CompositeConstruct u32x2 %p0 %p1
      %addr = IAnd u32x2 %pa %mask
      %one = ScratchLoad u32 %vec %addr
      %od = DescriptorLoad void %out null
      BufferStore void %od %c0 %one 4
    )"), true, true });

  // A table written only with constants becomes an array constant; its
  // read picks a computed component.
  corpus.push_back({ "ConstantTableAtComputedComponent", makeComputeProgram(std::string(OutputBuffer) + R"(
      %tab = DclScratch u32x2[2] %ep
      %k0 = Constant u32x2 10 11
      %k1 = Constant u32x2 12 13
    )", R"(
      ScratchStore void %tab %c0 %k0
      ScratchStore void %tab %c1 %k1
      %e = IAnd u32 %p0 %c1
      %comp = IAnd u32 %p1 %c1
      %addr = CompositeConstruct u32x2 %e %comp
      %one = ScratchLoad u32 %tab %addr
      %od = DescriptorLoad void %out null
      BufferStore void %od %c0 %one 4
    )"), true, true });

  // Copied from one computed component of two constant-buffer elements.
  corpus.push_back({ "CopiedFromComputedConstantBufferComponent", makeComputeProgram(std::string(OutputBuffer) + R"(
      %cb = DclCbv u32x4[4] %ep 0 0 1
      %copy = DclScratch u32[2] %ep
    )", R"(
      %cd = DescriptorLoad void %cb %c0
      %comp = IAnd u32 %p0 %c3
      %a1 = CompositeConstruct u32x2 %c1 %comp
      %x1 = BufferLoad u32 %cd %a1
      ScratchStore void %copy %c0 %x1
      %a2 = CompositeConstruct u32x2 %c2 %comp
      %x2 = BufferLoad u32 %cd %a2
      ScratchStore void %copy %c1 %x2
      %e = IAnd u32 %p1 %c1
      %one = ScratchLoad u32 %copy %e
      %od = DescriptorLoad void %out null
      BufferStore void %od %c0 %one 4
    )"), true, true });

  // A copy of constant-buffer vectors, component by component, read at a
  // computed component.
  corpus.push_back({ "ConstantBufferCopyReadAtComputedComponent", makeComputeProgram(std::string(OutputBuffer) + R"(
      %cb = DclCbv u32x4[4] %ep 0 0 1
      %rows = DclScratch u32x2[2] %ep
      %k00 = Constant u32x2 0 0
      %k01 = Constant u32x2 0 1
      %k10 = Constant u32x2 1 0
      %k11 = Constant u32x2 1 1
    )", R"(
      %cd = DescriptorLoad void %cb %c0
      %row1 = BufferLoad u32x4 %cd %c1
      %x10 = CompositeExtract u32 %row1 %c0
      %x11 = CompositeExtract u32 %row1 %c1
      ScratchStore void %rows %k00 %x10
      ScratchStore void %rows %k01 %x11
      %row2 = BufferLoad u32x4 %cd %c2
      %x20 = CompositeExtract u32 %row2 %c0
      %x21 = CompositeExtract u32 %row2 %c1
      ScratchStore void %rows %k10 %x20
      ScratchStore void %rows %k11 %x21
      %e = IAnd u32 %p1 %c1
      %comp = IAnd u32 %p0 %c1
      %addr = CompositeConstruct u32x2 %e %comp
      %one = ScratchLoad u32 %rows %addr
      %od = DescriptorLoad void %out null
      BufferStore void %od %c0 %one 4
    )"), true, true });

  // Too large to promote: two components written and read from a fixed
  // component on, in memory.
  corpus.push_back({ "LargeArrayPairAtAComponent", makeComputeProgram(std::string(OutputBuffer) + R"(
      %big = DclScratch u32x4[16] %ep
      %i = DclTmp u32 %ep
    )", makeLoopOverI(R"(
      %x = IMul u32 %iv %p0
      %v = CompositeConstruct u32x4 %x %iv %p1 %x
      ScratchStore void %big %iv %v
    )") + R"(
      %e = IAnd u32 %p1 %c3
      %pair = CompositeConstruct u32x2 %p0 %p1
      %at2 = CompositeConstruct u32x2 %e %c2
      ScratchStore void %big %at2 %pair
      %at1 = CompositeConstruct u32x2 %e %c1
      %two = ScratchLoad u32x2 %big %at1
      %q0 = CompositeExtract u32 %two %c0
      %q1 = CompositeExtract u32 %two %c1
      %od = DescriptorLoad void %out null
      BufferStore void %od %c0 %q0 4
      BufferStore void %od %c1 %q1 4
    )"), true, true });

  return corpus;
}

std::vector<LegalizeCorpusEntry> buildAtomicSignednessCorpus() {
  std::vector<LegalizeCorpusEntry> corpus;

  // InterlockedMax of a signed value on a uint buffer.
  corpus.push_back({ "SignedMaxOnUintBuffer", makeComputeProgram(R"(
      %buf = DclUav u32[] %ep 0 0 1 2 0
    )", R"(
      %d = DescriptorLoad void %buf null
      %v = Cast i32 %p0
      %old = BufferAtomic i32 %d %c0 %v 7
      %oldu = Cast u32 %old
      BufferStore void %d %c1 %oldu 4
    )"), true, true });

  // An untyped buffer takes an unsigned add and a signed min.
  corpus.push_back({ "UntypedBufferAddAndSignedMin", makeComputeProgram(R"(
      %raw = DclUav ?[] %ep 0 0 1 2 0
    )", R"(
      %d = DescriptorLoad void %raw null
      %added = BufferAtomic u32 %d %c0 %p0 4
      %sv = Cast i32 %p1
      %least = BufferAtomic i32 %d %c1 %sv 6
      %lu = Cast u32 %least
      %sum = IAdd u32 %added %lu
      BufferStore void %d %c2 %sum 4
    )"), true, true });

  // A negated offset into a uint buffer: signed min and max, a signed
  // compare-exchange and an unsigned min on the same memory.
  corpus.push_back({ "NegativeOffsetOnUintBuffer", makeComputeProgram(R"(
      %buf = DclUav u32[] %ep 0 0 1 2 0
    )", R"(
      %d = DescriptorLoad void %buf null
      %s = Cast i32 %p0
      %n = INeg i32 %s
      %least = BufferAtomic i32 %d %c1 %n 6
      %most = BufferAtomic i32 %d %c2 %n 7
      %stored = BufferLoad u32 %d %c3 4
      %expected = Cast i32 %stored
      %pair = CompositeConstruct i32x2 %expected %n
      %swapped = BufferAtomic i32 %d %c3 %pair 3
      %umin = BufferAtomic u32 %d %c4 %p1 8
      %a = Cast u32 %least
      %b = Cast u32 %most
      %c = Cast u32 %swapped
      %ab = IAdd u32 %a %b
      %abc = IAdd u32 %ab %c
      %all = IAdd u32 %abc %umin
      BufferStore void %d %c0 %all 4
    )"), true, true });

  // Shared memory: a signed min and a signed swap on uint slots.
  corpus.push_back({ "SharedSignedMinAndSwap", makeComputeProgram(std::string(OutputBuffer) + R"(
      %lds = DclLds u32[2] %ep
    )", R"(
      LdsStore void %lds %c0 %p1
      LdsStore void %lds %c1 %p1
      %sv = Cast i32 %p0
      %m = LdsAtomic i32 %lds %c0 %sv 6
      %cmp = Cast i32 %p1
      %pair = CompositeConstruct i32x2 %cmp %sv
      %swapped = LdsAtomic i32 %lds %c1 %pair 3
      %after0 = LdsLoad u32 %lds %c0
      %after1 = LdsLoad u32 %lds %c1
      %mu = Cast u32 %m
      %su = Cast u32 %swapped
      %od = DescriptorLoad void %out null
      BufferStore void %od %c0 %mu 4
      BufferStore void %od %c1 %su 4
      BufferStore void %od %c2 %after0 4
      BufferStore void %od %c3 %after1 4
    )"), true, true });

  return corpus;
}

}

const std::vector<LegalizeCorpusEntry>& getComputedComponentCorpus() {
  static const std::vector<LegalizeCorpusEntry> corpus = buildComputedComponentCorpus();
  return corpus;
}

const std::vector<LegalizeCorpusEntry>& getAtomicSignednessCorpus() {
  static const std::vector<LegalizeCorpusEntry> corpus = buildAtomicSignednessCorpus();
  return corpus;
}

}
