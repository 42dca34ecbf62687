// Textures picked by a push-data word from registers in a row: the
// descriptor-phi pass turns each pick into one sample of a new descriptor
// array, and its declaration merge moves the program's other loads of those
// registers into that array.

#include "irkit/passes/legalize_corpus.h"

namespace irkit::test {

namespace {

const char* SelectionDeclarations = R"(
  %smp = DclSampler void %ep 0 0 1
  %out = DclUav u32[] %ep 0 1 1 2 0
  %tmp = DclTmp f32 %ep
  %f0 = Constant f32 0.0
  %uv = Constant f32x2 0.625 0.375
)";

// Component x of a sample at level 0 through the descriptor, in %name.
std::string sampleX(const std::string& name, const std::string& descriptor, const std::string& index = "null") {
  return "%d" + name + " = DescriptorLoad void " + descriptor + " " + index + "\n"
    "%v" + name + " = ImageSample f32x4 %d" + name + " %s null %uv null %f0 null null null null null\n"
    "%" + name + " = CompositeExtract f32 %v" + name + " %c0\n";
}

// The temporary plus the value, stored as bits to word 0 of the UAV.
std::string storeSum(const std::string& value) {
  return "%tv = TmpLoad f32 %tmp\n%sum = FAdd f32 %tv " + value + "\n%bits = Cast u32 %sum\n"
    "%od = DescriptorLoad void %out null\nBufferStore void %od %c0 %bits 4\n";
}

// An if/else on %r == 1 that samples one texture or the other into the
// temporary.
std::string ifElseSample(const std::string& whenOne, const std::string& otherwise) {
  return "%s = DescriptorLoad void %smp null\n%is = IEq bool %r %c1\n%if = ScopedIf void %endif %is\n"
    + sampleX("a", whenOne) + "TmpStore void %tmp %a\n%else = ScopedElse void %if\n"
    + sampleX("b", otherwise) + "TmpStore void %tmp %b\n%endif = ScopedEndIf void %if\n";
}

std::vector<LegalizeCorpusEntry> buildSelectionCorpus() {
  std::vector<LegalizeCorpusEntry> corpus;

  const std::string pair = std::string(SelectionDeclarations) + R"(
    %t8 = DclSrv f32 %ep 0 8 1 5
    %t9 = DclSrv f32 %ep 0 9 1 5
  )";

  // A base texture sampled again after the material's pick: its load
  // joins the new array at element 0.
  corpus.push_back({ "SelectionThenFirstTextureAgain", makeComputeProgram(pair,
    ifElseSample("%t8", "%t9") + sampleX("e", "%t8") + storeSum("%e")), true, true });

  // The same with the other texture, at element 1.
  corpus.push_back({ "SelectionThenSecondTextureAgain", makeComputeProgram(pair,
    ifElseSample("%t8", "%t9") + sampleX("e", "%t9") + storeSum("%e")), true, true });

  // A switch on a signed word over three registers, the first sampled again
  // after it; other values keep 0.
  corpus.push_back({ "SignedSwitchThenFirstTextureAgain", makeComputeProgram(std::string(SelectionDeclarations) + R"(
      %t4 = DclSrv f32 %ep 0 4 1 5
      %t5 = DclSrv f32 %ep 0 5 1 5
      %t6 = DclSrv f32 %ep 0 6 1 5
    )", "%s = DescriptorLoad void %smp null\n%si = Cast i32 %r\nTmpStore void %tmp %f0\n"
      "%sw = ScopedSwitch void %endsw %si\nScopedSwitchCase void %sw 0\n" + sampleX("a", "%t4")
      + "TmpStore void %tmp %a\nScopedSwitchBreak void %sw\nScopedSwitchCase void %sw 1\n" + sampleX("b", "%t5")
      + "TmpStore void %tmp %b\nScopedSwitchBreak void %sw\nScopedSwitchCase void %sw 2\n" + sampleX("c", "%t6")
      + "TmpStore void %tmp %c\nScopedSwitchBreak void %sw\n%endsw = ScopedEndSwitch void %sw\n"
      + sampleX("e", "%t4") + storeSum("%e")), true, true });

  // The first texture declared after the code, so that it outnumbers the
  // new array: the merge widens it to the array's registers, and its own
  // load must name element 0.
  std::string widened = makeComputeProgram(std::string(SelectionDeclarations) + "%t9 = DclSrv f32 %ep 0 9 1 5\n",
    ifElseSample("%t8", "%t9") + sampleX("e", "%t8") + storeSum("%e"));
  corpus.push_back({ "WidenedTextureKeepsItsOwnLoad", widened + "%t8 = DclSrv f32 %ep 0 8 1 5\n", true, true });

  return corpus;
}

}

const std::vector<LegalizeCorpusEntry>& getDescriptorSelectionCorpus() {
  static const std::vector<LegalizeCorpusEntry> corpus = buildSelectionCorpus();
  return corpus;
}

}
