// Private arrays copied from one constant buffer of an array, chosen by a
// descriptor index the shader computes: the scratch pass reads such a copy
// through a generated function, which must get that index from its caller.

#include "irkit/passes/legalize_corpus.h"

namespace irkit::test {

namespace {

const char* CbvArrayDeclarations = R"(
  %cbs = DclCbv u32x4[4] %ep 0 0 2
  %out = DclUav u32[] %ep 0 1 1 2 0
)";

// Elements 1 and 2 of the buffer that %k picks, copied to an array and
// read back at the index %p1 & 1.
std::string copyTwoRowsPickedBy(const std::string& declarations, const std::string& index) {
  return makeComputeProgram(std::string(CbvArrayDeclarations) + "%s = DclScratch u32[2] %ep\n" + declarations,
    index + R"(
      %cd = DescriptorLoad void %cbs %k
      %r1 = BufferLoad u32x4 %cd %c1
      %r2 = BufferLoad u32x4 %cd %c2
      %x1 = CompositeExtract u32 %r1 %c0
      %x2 = CompositeExtract u32 %r2 %c0
      ScratchStore void %s %c0 %x1
      ScratchStore void %s %c1 %x2
      %e = IAnd u32 %p1 %c1
      %v = ScratchLoad u32 %s %e
      %od = DescriptorLoad void %out null
      BufferStore void %od %c0 %v 4
    )");
}

std::vector<LegalizeCorpusEntry> buildComputedDescriptorCorpus() {
  std::vector<LegalizeCorpusEntry> corpus;

  // Two rows of the buffer the push data picks, read back at that index.
  corpus.push_back({ "CopiedFromPushDataDescriptor", R"(
      %ep = EntryPoint void %main 32
      SetCsWorkgroupSize void %ep 1 1 1
      %pd = DclPushData u32 %ep 0 32
      %cbs = DclCbv u32x4[2] %ep 0 0 2
      %out = DclUav u32[] %ep 0 1 1 2 0
      %s = DclScratch u32[2] %ep
      %c0 = Constant u32 0
      %c1 = Constant u32 1
      %main = Function void
      %p = PushDataLoad u32 %pd null
      %k = IAnd u32 %p %c1
      %cd = DescriptorLoad void %cbs %k
      %r0 = BufferLoad u32x4 %cd %c0
      %r1 = BufferLoad u32x4 %cd %c1
      %x0 = CompositeExtract u32 %r0 %c0
      %x1 = CompositeExtract u32 %r1 %c0
      ScratchStore void %s %c0 %x0
      ScratchStore void %s %c1 %x1
      %v = ScratchLoad u32 %s %k
      %od = DescriptorLoad void %out null
      BufferStore void %od %c0 %v 4
      FunctionEnd void
    )", true, true });

  // The descriptor index read from another buffer, taken modulo the array
  // size, and the copy read at an index of its own.
  corpus.push_back({ "DescriptorFromBufferValue", makeComputeProgram(std::string(CbvArrayDeclarations) + R"(
      %in = DclUav u32[] %ep 0 2 1 2 0
      %s = DclScratch u32[3] %ep
    )", R"(
      %id = DescriptorLoad void %in null
      %raw = BufferLoad u32 %id %c0 4
      %k = UMod u32 %raw %c2
      %cd = DescriptorLoad void %cbs %k
      %r1 = BufferLoad u32x4 %cd %c1
      %r2 = BufferLoad u32x4 %cd %c2
      %r3 = BufferLoad u32x4 %cd %c3
      %x1 = CompositeExtract u32 %r1 %c3
      %x2 = CompositeExtract u32 %r2 %c3
      %x3 = CompositeExtract u32 %r3 %c3
      ScratchStore void %s %c0 %x1
      ScratchStore void %s %c1 %x2
      ScratchStore void %s %c2 %x3
      %v = ScratchLoad u32 %s %r
      %od = DescriptorLoad void %out null
      BufferStore void %od %c0 %v 4
    )"), true, true });

  // A signed descriptor index: the load function takes it as unsigned.
  corpus.push_back({ "SignedDescriptorIndex", copyTwoRowsPickedBy("%i1 = Constant i32 1\n", R"(
      %signed = ConsumeAs i32 %p0
      %k = IAnd i32 %signed %i1
    )"), true, true });

  // A raw word of an untyped buffer as the index. Not run on the driver:
  // the word lies past the array there.
  corpus.push_back({ "UntypedDescriptorIndex", copyTwoRowsPickedBy("%in = DclUav ?[] %ep 0 2 1 2 0\n", R"(
      %id = DescriptorLoad void %in null
      %k = BufferLoad ? %id %c0 4
    )"), true, false });

  // Rows copied component by component, as scalarisation leaves a vector
  // store, and one read back whole at a computed element.
  std::string addresses;
  std::string copies;
  for (uint32_t element = 0; element < 2; element++) {
    for (uint32_t component = 0; component < 4; component++) {
      std::string at = std::to_string(element) + std::to_string(component);
      addresses += "%a" + at + " = Constant u32x2 " + std::to_string(element) + " " + std::to_string(component) + "\n";
      copies += "%x" + at + " = CompositeExtract u32 %r" + std::to_string(element + 2) + " %c"
        + std::to_string(component) + "\nScratchStore void %s %a" + at + " %x" + at + "\n";
    }
  }
  corpus.push_back({ "VectorRowsOfAComputedDescriptor", makeComputeProgram(std::string(CbvArrayDeclarations)
    + "%s = DclScratch u32x4[2] %ep\n" + addresses, R"(
      %k = UShr u32 %p0 %c3
      %kb = IAnd u32 %k %c1
      %cd = DescriptorLoad void %cbs %kb
      %r2 = BufferLoad u32x4 %cd %c2
      %r3 = BufferLoad u32x4 %cd %c3
    )" + copies + R"(
      %e = IAnd u32 %p1 %c1
      %v = ScratchLoad u32x4 %s %e
      %od = DescriptorLoad void %out null
      %v0 = CompositeExtract u32 %v %c0
      %v1 = CompositeExtract u32 %v %c1
      %v2 = CompositeExtract u32 %v %c2
      %v3 = CompositeExtract u32 %v %c3
      BufferStore void %od %c0 %v0 4
      BufferStore void %od %c1 %v1 4
      BufferStore void %od %c2 %v2 4
      BufferStore void %od %c3 %v3 4
    )"), true, true });

  // The copy read in a loop and in a branch after it.
  corpus.push_back({ "ReadInALoopAndABranch", makeComputeProgram(std::string(CbvArrayDeclarations) + R"(
      %s = DclScratch u32[4] %ep
      %t = DclTmp u32 %ep
      %i = DclTmp u32 %ep
    )", R"(
      %k = IAnd u32 %p0 %c1
      %cd = DescriptorLoad void %cbs %k
      %r0 = BufferLoad u32x4 %cd %c0
      %r1 = BufferLoad u32x4 %cd %c1
      %r2 = BufferLoad u32x4 %cd %c2
      %r3 = BufferLoad u32x4 %cd %c3
      %x0 = CompositeExtract u32 %r0 %c1
      %x1 = CompositeExtract u32 %r1 %c1
      %x2 = CompositeExtract u32 %r2 %c1
      %x3 = CompositeExtract u32 %r3 %c1
      ScratchStore void %s %c0 %x0
      ScratchStore void %s %c1 %x1
      ScratchStore void %s %c2 %x2
      ScratchStore void %s %c3 %x3
      TmpStore void %t %c0
    )" + makeLoopOverI(R"(
      %x = ScratchLoad u32 %s %iv
      %tv = TmpLoad u32 %t
      %weighted = IMul u32 %x %iv
      %sum = IAdd u32 %tv %weighted
      TmpStore void %t %sum
    )") + R"(
      %big = UGt bool %p1 %c7
      %ifbig = ScopedIf void %endbig %big
      %y = ScratchLoad u32 %s %r
      %tb = TmpLoad u32 %t
      %more = IAdd u32 %tb %y
      TmpStore void %t %more
      %endbig = ScopedEndIf void %ifbig
      %od = DescriptorLoad void %out null
      %total = TmpLoad u32 %t
      BufferStore void %od %c0 %total 4
    )"), true, true });

  return corpus;
}

}

const std::vector<LegalizeCorpusEntry>& getComputedDescriptorCorpus() {
  static const std::vector<LegalizeCorpusEntry> corpus = buildComputedDescriptorCorpus();
  return corpus;
}

}
