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

// An if/else on selector == one (%r == 1 unless given) that samples one
// texture or the other into the temporary.
std::string ifElseSample(const std::string& whenOne, const std::string& otherwise,
    const std::string& otherIndex = "null", const std::string& selector = "%r", const std::string& one = "%c1") {
  return "%s = DescriptorLoad void %smp null\n%is = IEq bool " + selector + " " + one
    + "\n%if = ScopedIf void %endif %is\n"
    + sampleX("a", whenOne) + "TmpStore void %tmp %a\n%else = ScopedElse void %if\n"
    + sampleX("b", otherwise, otherIndex) + "TmpStore void %tmp %b\n%endif = ScopedEndIf void %if\n";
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

  const std::string baseAndLayers = std::string(SelectionDeclarations) + R"(
    %t7 = DclSrv f32 %ep 0 7 1 5
    %layers = DclSrv f32 %ep 0 8 4 5
  )";
  // Bit 2 of the word picks the base or the layer its low bits name.
  const std::string pickBit = "%s = DescriptorLoad void %smp null\n%q = UShr u32 %p1 %c2\n%sel = IAnd u32 %q %c1\n";

  // A material's base texture or one layer of its detail array: the layer
  // is no single register, so the pick stays as written.
  corpus.push_back({ "BaseOrComputedLayer", makeComputeProgram(baseAndLayers, pickBit
    + "%is = IEq bool %sel %c0\n%if = ScopedIf void %endif %is\n" + sampleX("a", "%t7")
    + "TmpStore void %tmp %a\n%else = ScopedElse void %if\n" + sampleX("b", "%layers", "%r")
    + "TmpStore void %tmp %b\n%endif = ScopedEndIf void %if\n" + storeSum("%f0")), true, true });

  // The same as a switch.
  corpus.push_back({ "SwitchOverBaseOrComputedLayer", makeComputeProgram(baseAndLayers, pickBit
    + "TmpStore void %tmp %f0\n%sw = ScopedSwitch void %endsw %sel\nScopedSwitchCase void %sw 0\n" + sampleX("a", "%t7")
    + "TmpStore void %tmp %a\nScopedSwitchBreak void %sw\nScopedSwitchCase void %sw 1\n" + sampleX("b", "%layers", "%r")
    + "TmpStore void %tmp %b\nScopedSwitchBreak void %sw\n%endsw = ScopedEndSwitch void %sw\n" + storeSum("%f0")),
    true, true });

  // A pick of register 8 or element 0 of the array at register 9, which
  // the merge then joins to the pick's array; a load of the array at a
  // signed index moves along, its index made unsigned before the offset.
  corpus.push_back({ "PickThenSignedIndexIntoTheArray", makeComputeProgram(std::string(SelectionDeclarations) + R"(
      %t8 = DclSrv f32 %ep 0 8 1 5
      %t9 = DclSrv f32 %ep 0 9 2 5
      %i1 = Constant i32 1
    )", ifElseSample("%t8", "%t9", "%c0") + "%pi = Cast i32 %p1\n%si = IAnd i32 %pi %i1\n"
      + sampleX("e", "%t9", "%si") + storeSum("%e")), true, true });

  // A 64-bit selector whose low word is 1 whatever the push word in its
  // high word: only a zero word reads the first texture.
  corpus.push_back({ "U64SelectorAbove32Bits", makeComputeProgram(pair + R"(
      %w1 = Constant u64 1
      %c32 = Constant u32 32
    )", "%wide = ConvertItoI u64 %p0\n%high = IShl u64 %wide %c32\n%sel = IOr u64 %high %w1\n"
      + ifElseSample("%t8", "%t9", "null", "%sel", "%w1") + storeSum("%f0")), true, true });

  // An i64 switch over -1 to 1 on a word minus 1 widened as unsigned:
  // word 0 gives 2^32 - 1, which is no case and keeps 0.
  corpus.push_back({ "I64SwitchOnAWordMinusOne", makeComputeProgram(std::string(SelectionDeclarations) + R"(
      %t8 = DclSrv f32 %ep 0 8 1 5
      %t9 = DclSrv f32 %ep 0 9 1 5
      %t10 = DclSrv f32 %ep 0 10 1 5
    )", "%s = DescriptorLoad void %smp null\n%rm = ISub u32 %r %c1\n%si = ConvertItoI i64 %rm\n"
      "TmpStore void %tmp %f0\n%sw = ScopedSwitch void %endsw %si\nScopedSwitchCase void %sw -1\n" + sampleX("a", "%t8")
      + "TmpStore void %tmp %a\nScopedSwitchBreak void %sw\nScopedSwitchCase void %sw 0\n" + sampleX("b", "%t9")
      + "TmpStore void %tmp %b\nScopedSwitchBreak void %sw\nScopedSwitchCase void %sw 1\n" + sampleX("c", "%t10")
      + "TmpStore void %tmp %c\nScopedSwitchBreak void %sw\n%endsw = ScopedEndSwitch void %sw\n" + storeSum("%f0")),
    true, true });

  // A per-pixel pick of a typed buffer whose first word picks the texture
  // sampled next: both descriptor indices differ between pixels.
  LegalizeCorpusEntry chained = { "PixelPickByAnEarlierPick", R"(
      %ep = EntryPoint void %main 1
      %smp = DclSampler void %ep 0 0 1
      %uv = DclInput f32x2 %ep 0 0
      %xin = DclInput u32 %ep 1 0 1
      %out = DclOutput f32x4 %ep 0 0
      %t5 = DclSrv u32 %ep 0 5 1 0
      %t6 = DclSrv u32 %ep 0 6 1 0
      %t8 = DclSrv f32 %ep 0 8 1 5
      %t9 = DclSrv f32 %ep 0 9 1 5
      %k = DclTmp u32 %ep
      %tmp = DclTmp f32x4 %ep
      %c0 = Constant u32 0
      %c3 = Constant u32 3
      %main = Function void
      %x = InputLoad u32 %xin null
      %uvv = InputLoad f32x2 %uv null
      %s = DescriptorLoad void %smp null
      %flat = IEq bool %x %c3
      %if = ScopedIf void %endif %flat
      %da = DescriptorLoad void %t5 null
      %wa = BufferLoad u32x4 %da %c0
      %ka = CompositeExtract u32 %wa %c0
      TmpStore void %k %ka
      %else = ScopedElse void %if
      %db = DescriptorLoad void %t6 null
      %wb = BufferLoad u32x4 %db %c0
      %kb = CompositeExtract u32 %wb %c0
      TmpStore void %k %kb
      %endif = ScopedEndIf void %if
      %kv = TmpLoad u32 %k
      %first = IEq bool %kv %c0
      %if2 = ScopedIf void %endif2 %first
      %dc = DescriptorLoad void %t8 null
      %vc = ImageSample f32x4 %dc %s null %uvv null null null null null null null
      TmpStore void %tmp %vc
      %else2 = ScopedElse void %if2
      %dd = DescriptorLoad void %t9 null
      %vd = ImageSample f32x4 %dd %s null %uvv null null null null null null null
      TmpStore void %tmp %vd
      %endif2 = ScopedEndIf void %if2
      %p = TmpLoad f32x4 %tmp
      OutputStore void %out null %p
      FunctionEnd void
    )", false, false };
  chained.nonUniformDecorations = 3;
  corpus.push_back(chained);

  // A pick inside a function whose selector is its parameter: the
  // descriptor index varies as the arguments of its calls do.
  struct CalledPick {
    const char* name;
    std::string code;
    uint32_t nonUniformDecorations;
    std::string functions = "";
  };
  const CalledPick calledPicks[] = {
    { "PixelPickInACalledFunction", "%y = FunctionCall f32x4 %f %d\n", 2 },
    // One call with the flat input, one with a push-data word.
    { "PixelPickInAFunctionCalledWithBothKinds",
      "%y0 = FunctionCall f32x4 %f %w\n%y1 = FunctionCall f32x4 %f %d\n%y = FAdd f32x4 %y0 %y1\n", 2 },
    // The same push-data word at both calls: no NonUniform.
    { "PixelPickInAFunctionCalledWithAUniformWord",
      "%y0 = FunctionCall f32x4 %f %w\n%y1 = FunctionCall f32x4 %f %w\n%y = FAdd f32x4 %y0 %y1\n", 0 },
    // Through a function that only passes its parameter on.
    { "PixelPickTwoCallsDeep", "%y = FunctionCall f32x4 %g %d\n", 2,
      "%g = Function f32x4 %pg\n%gl = ParamLoad u32 %g %pg\n%gy = FunctionCall f32x4 %f %gl\n"
      "Return f32x4 %gy\nFunctionEnd void\n" },
  };
  for (const CalledPick& pick : calledPicks) {
    LegalizeCorpusEntry entry = { pick.name, R"(
        %ep = EntryPoint void %main 1
        %dec = DclInput u32 %ep 1 0 1
        %o0 = DclOutput f32x4 %ep 0 0
        %pd = DclPushData u32 %ep 0 1
        %smp = DclSampler void %ep 0 0 1
        %t8 = DclSrv f32 %ep 0 8 1 5
        %t9 = DclSrv f32 %ep 0 9 1 5
        %pl = DclParam u32
        %pg = DclParam u32
        %r = DclTmp f32x4 %ep
        %c0 = Constant u32 0
        %lod1 = Constant f32 1.0
        %uv = Constant f32x2 0.25 0.5
        %main = Function void
        %d = InputLoad u32 %dec null
        %w = PushDataLoad u32 %pd null
      )" + pick.code + R"(
        OutputStore void %o0 null %y
        FunctionEnd void
      )" + pick.functions + R"(
        %f = Function f32x4 %pl
        %layer = ParamLoad u32 %f %pl
        %fs = DescriptorLoad void %smp null
        %is0 = IEq bool %layer %c0
        %if = ScopedIf void %endif %is0
        %d8 = DescriptorLoad void %t8 null
        %v8 = ImageSample f32x4 %d8 %fs null %uv null %lod1 null null null null null
        TmpStore void %r %v8
        %else = ScopedElse void %if
        %d9 = DescriptorLoad void %t9 null
        %v9 = ImageSample f32x4 %d9 %fs null %uv null %lod1 null null null null null
        TmpStore void %r %v9
        %endif = ScopedEndIf void %if
        %rv = TmpLoad f32x4 %r
        Return f32x4 %rv
        FunctionEnd void
      )", false, false };
    entry.nonUniformDecorations = pick.nonUniformDecorations;
    corpus.push_back(entry);
  }

  // Patches of three control points in, four out: the module's
  // OutputVertices is the output count.
  corpus.push_back({ "HullShaderControlPoints", R"(
      %ep = EntryPoint void %cp %pc 8
      SetTessControlPoints void %ep 3 4
      SetTessDomain void %ep 3
      SetTessPrimitive void %ep 3 0 0
      %in = DclInput f32x4[3] %ep 0 0 0
      %out = DclOutput f32x4[4] %ep 0 0
      %id = DclInputBuiltIn u32 %ep 11
      %outer = DclOutputBuiltIn f32[4] %ep 14
      %inner = DclOutputBuiltIn f32[2] %ep 13
      %c0 = Constant u32 0
      %c1 = Constant u32 1
      %c2 = Constant u32 2
      %c3 = Constant u32 3
      %f1 = Constant f32 1.0
      %cp = Function void
      %i = InputLoad u32 %id null
      %src = UMin u32 %i %c2
      %v = InputLoad f32x4 %in %src
      OutputStore void %out %i %v
      FunctionEnd void
      %pc = Function void
      OutputStore void %outer %c0 %f1
      OutputStore void %outer %c1 %f1
      OutputStore void %outer %c2 %f1
      OutputStore void %inner %c0 %f1
      FunctionEnd void
    )", false, false, false, 4 });

  // A geometry shader of one stream, its mask written as 0: no
  // GeometryStreams.
  corpus.push_back({ "GeometryShaderOfOneStream", R"(
      %ep = EntryPoint void %main 4
      SetGsInputPrimitive void %ep 3
      SetGsOutputPrimitive void %ep 3 0
      SetGsOutputVertices void %ep 3
      SetGsInstances void %ep 1
      %in = DclInput f32x4[3] %ep 0 0 0
      %out = DclOutput f32x4 %ep 0 0
      %c0 = Constant u32 0
      %c1 = Constant u32 1
      %c2 = Constant u32 2
      %main = Function void
      %v0 = InputLoad f32x4 %in %c0
      OutputStore void %out null %v0
      EmitVertex void 0
      %v1 = InputLoad f32x4 %in %c1
      OutputStore void %out null %v1
      EmitVertex void 0
      %v2 = InputLoad f32x4 %in %c2
      OutputStore void %out null %v2
      EmitVertex void 0
      EmitPrimitive void 0
      FunctionEnd void
    )", false, false, false, 3 });

  return corpus;
}

}

const std::vector<LegalizeCorpusEntry>& getDescriptorSelectionCorpus() {
  static const std::vector<LegalizeCorpusEntry> corpus = buildSelectionCorpus();
  return corpus;
}

}
