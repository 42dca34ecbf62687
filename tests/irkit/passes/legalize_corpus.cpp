/*
 * Supplies a fixed set of small shaders, written as IR text, and the options to legalize them
 * with. The programs are in scoped form, with structured ifs, loops and switches and temporaries
 * instead of labels and phis. Helpers wrap declarations and code in an entry point, shared
 * constants and a main function, and the finished list is built on first use. Since everything is
 * joined as plain text, a name taken by a helper must not be defined again in the fragments passed
 * to it.
 */
#include "irkit/passes/legalize_corpus.h"

namespace irkit::test {

namespace {

// These go into every program ahead of its own declarations, so fragments can use the names
// without declaring them. makeLoopOverI relies on %c0, %c1 and %c4, and makeComputeProgram on %c0,
// %c1 and %c3.
const char* Constants = R"(
  %c0 = Constant u32 0
  %c1 = Constant u32 1
  %c2 = Constant u32 2
  %c3 = Constant u32 3
  %c4 = Constant u32 4
  %c7 = Constant u32 7
)";

}

// The code can use %p0 and %p1, the first two words of push data, which keep results dependent on
// input. It can also use %r, the second word masked to 0 to 3 as an index known only at run time:
// a %p1 of 6 gives 2. The names %pi, %p, %p0, %p1 and %r are therefore taken. The code is in
// scoped form and needs neither a label nor a Return.
std::string makeComputeProgram(const std::string& declarations, const std::string& code) {
  return "%ep = EntryPoint void %main 32\nSetCsWorkgroupSize void %ep 1 1 1\n"
    "%pi = DclPushData u32x4 %ep 0 32\n" + std::string(Constants) + declarations
    + "%main = Function void\n%p = PushDataLoad u32x4 %pi null\n"
      "%p0 = CompositeExtract u32 %p %c0\n%p1 = CompositeExtract u32 %p %c1\n"
      "%r = IAnd u32 %p1 %c3\n"
    + code + "FunctionEnd void\n";
}

// The caller has to declare %i as a u32 temporary. The exit test comes before the body, so the
// body runs four times, with %iv from 0 to 3, and the loop breaks once %iv is 4. The next index is
// computed from %iv and not from a fresh load, so a store to %i inside the body would be
// overwritten. The fixed names %loop, %if, %iv, %done and %inext allow one such loop per program
// and none of these names in the body.
std::string makeLoopOverI(const std::string& body) {
  return R"(
      TmpStore void %i %c0
      %loop = ScopedLoop void %endloop
      %iv = TmpLoad u32 %i
      %done = UGe bool %iv %c4
      %if = ScopedIf void %endif %done
      ScopedLoopBreak void %loop
      %endif = ScopedEndIf void %if
  )" + body + R"(
      %inext = IAdd u32 %iv %c1
      TmpStore void %i %inext
      %endloop = ScopedEndLoop void %loop
  )";
}

namespace {

// Unlike makeComputeProgram, this adds no push data, so the declarations have to bring whatever
// inputs the code reads.
std::string shader(uint32_t stage, const std::string& declarations, const std::string& code) {
  return "%ep = EntryPoint void %main " + std::to_string(stage) + "\n" + std::string(Constants)
    + declarations + "%main = Function void\n" + code + "FunctionEnd void\n";
}

// Each entry is a program of its own, so names such as %t or %if can recur from one to the next.
// Results are made to depend on inputs and on the order of accesses. In the program with two
// functions, an input of 5 makes the callee store 15 to %t and 5 to %u, so the caller outputs 20;
// an input of 3 skips the branch and gives 6. Losing a store across the call would change both
// sums.
std::vector<LegalizeCorpusEntry> buildCorpus() {
  // In the first program, push data of 1 and 2 gives the sums 1, 3, 8 and 19 in shared memory, as
  // each round doubles what it read back. The buffer then gets 38 in element 0 and has 8, the
  // shared element at index 2, added to element 1.
  std::vector<LegalizeCorpusEntry> corpus;

  // Shared memory filled and read back in a loop, the result added into an
  // untyped read-write buffer.
  corpus.push_back({ "ComputeLdsAndUav", makeComputeProgram(R"(
      %lds = DclLds u32[4] %ep
      %buf = DclUav ?[] %ep 0 0 1 2 0
      %t = DclTmp u32 %ep
      %i = DclTmp u32 %ep
    )", R"(
      TmpStore void %t %p0
    )" + makeLoopOverI(R"(
      %tv = TmpLoad u32 %t
      %sum = IAdd u32 %tv %iv
      LdsStore void %lds %iv %sum
      %back = LdsLoad u32 %lds %iv
      %twice = IAdd u32 %back %back
      TmpStore void %t %twice
    )") + R"(
      %x = LdsLoad u32 %lds %r
      %d = DescriptorLoad void %buf null
      %old = BufferLoad ? %d %c1 4
      %oldu = ConsumeAs u32 %old
      %new = IAdd u32 %oldu %x
      BufferStore void %d %c1 %new 4
      %tl = TmpLoad u32 %t
      BufferStore void %d %c0 %tl 4
    )"), true, true });

  // A private array copied from a constant buffer and another filled in a
  // loop, both read at a computed index.
  corpus.push_back({ "ComputeScratchAndCbvArrays", makeComputeProgram(R"(
      %cb = DclCbv u32x4[4] %ep 0 0 1
      %out = DclUav u32[] %ep 0 1 1 2 0
      %copy = DclScratch u32[3] %ep
      %fill = DclScratch u32[4] %ep
      %i = DclTmp u32 %ep
    )", R"(
      %cd = DescriptorLoad void %cb %c0
      %row1 = BufferLoad u32x4 %cd %c1
      %e1 = CompositeExtract u32 %row1 %c2
      ScratchStore void %copy %c0 %e1
      %row2 = BufferLoad u32x4 %cd %c2
      %e2 = CompositeExtract u32 %row2 %c2
      ScratchStore void %copy %c1 %e2
      %row3 = BufferLoad u32x4 %cd %c3
      %e3 = CompositeExtract u32 %row3 %c2
      ScratchStore void %copy %c2 %e3
    )" + makeLoopOverI(R"(
      %v = IMul u32 %iv %p0
      ScratchStore void %fill %iv %v
    )") + R"(
      %a = ScratchLoad u32 %copy %r
      %b = ScratchLoad u32 %fill %r
      %od = DescriptorLoad void %out null
      BufferStore void %od %c0 %a 4
      BufferStore void %od %c1 %b 4
    )"), true, true });

  // Atomics that change nothing next to ones that do, and a UAV read after
  // a write.
  corpus.push_back({ "ComputeAtomics", makeComputeProgram(R"(
      %buf = DclUav u32[] %ep 0 0 1 2 0
      %lds = DclLds u32[2] %ep
    )", R"(
      %d = DescriptorLoad void %buf null
      LdsStore void %lds %c0 %p0
      %seen = LdsAtomic u32 %lds %c0 %c0 4
      %added = BufferAtomic u32 %d %c2 %p0 4
      %same = BufferAtomic u32 %d %c2 %c0 11
      BufferAtomic u32 %d %c3 %c0 4
      %sum = IAdd u32 %seen %same
      %sum2 = IAdd u32 %sum %added
      BufferStore void %d %c0 %sum2 4
      %back = BufferLoad u32 %d %c0 4
      BufferStore void %d %c1 %back 4
    )"), true, true });

  // Minimum precision through a temporary, legacy multiplies and dot
  // products on both sides of a branch.
  corpus.push_back({ "PixelMinPrecisionLegacyDots", shader(1, R"(
      %in = DclInput f32x4 %ep 0 0 0
      %out = DclOutput f32x4 %ep 0 0
      %t = DclTmp minf16 %ep
      %f0 = Constant f32 0.0
    )", R"(
      %v = InputLoad f32x4 %in null
      %x = CompositeExtract f32 %v %c0
      %y = CompositeExtract f32 %v %c1
      %h = ConvertFtoF minf16 %x
      TmpStore void %t %h
      %cond = FLt bool %x %y
      %if = ScopedIf void %endif %cond
      %l = FMulLegacy f32 %x %y
      %m = FMadLegacy f32 %x %y %l
      %lh = ConvertFtoF minf16 %m
      TmpStore void %t %lh
      %else = ScopedElse void %if
      %dp = FDot f32 %v %v
      %dl = FDotLegacy f32 %v %v
      %sum = FAdd f32 %dp %dl
      %sh = ConvertFtoF minf16 %sum
      TmpStore void %t %sh
      %endif = ScopedEndIf void %if
      %tv = TmpLoad minf16 %t
      %f = ConvertFtoF f32 %tv
      %vec = CompositeConstruct f32x4 %f %x %y %f0
      OutputStore void %out null %vec
    )"), false, false });

  // Minimum-precision integers through a switch.
  corpus.push_back({ "VertexSwitchMinInt", shader(2, R"(
      %in = DclInput u32 %ep 0 0 1
      %out = DclOutput u32 %ep 0 0
      %t = DclTmp minu16 %ep
      %m5 = Constant minu16 5
      %m9 = Constant minu16 9
    )", R"(
      %v = InputLoad u32 %in null
      %sel = IAnd u32 %v %c3
      TmpStore void %t %m5
      %sw = ScopedSwitch void %endsw %sel
      ScopedSwitchCase void %sw 1
      TmpStore void %t %m9
      ScopedSwitchBreak void %sw
      ScopedSwitchCase void %sw 2
      %n = ConvertItoI minu16 %v
      TmpStore void %t %n
      ScopedSwitchBreak void %sw
      ScopedSwitchDefault void %sw
      ScopedSwitchBreak void %sw
      %endsw = ScopedEndSwitch void %sw
      %tv = TmpLoad minu16 %t
      %w = ConvertItoI u32 %tv
      OutputStore void %out null %w
    )"), true, false });

  // A rasterizer-ordered read-modify-write of a buffer.
  corpus.push_back({ "PixelRasterizerOrdered", shader(1, R"(
      %in = DclInput u32 %ep 0 0 1
      %buf = DclUav u32[] %ep 0 0 1 2 8
    )", R"(
      %v = InputLoad u32 %in null
      %d = DescriptorLoad void %buf null
      %old = BufferLoad u32 %d %c0 4
      %new = IAdd u32 %old %v
      BufferStore void %d %c0 %new 4
    )"), true, false });

  // A derivative taken inside a branch.
  corpus.push_back({ "PixelDerivativeInBranch", shader(1, R"(
      %in = DclInput f32 %ep 0 0 0
      %out = DclOutput f32 %ep 0 0
      %t = DclTmp f32 %ep
      %f0 = Constant f32 0.0
    )", R"(
      %v = InputLoad f32 %in null
      TmpStore void %t %f0
      %cond = FLt bool %f0 %v
      %if = ScopedIf void %endif %cond
      %dx = DerivX f32 %v 0
      TmpStore void %t %dx
      %endif = ScopedEndIf void %if
      %tv = TmpLoad f32 %t
      OutputStore void %out null %tv
    )"), false, false });

  // One of two textures sampled depending on an input: the selection the
  // descriptor-phi pass turns into one indexed descriptor.
  corpus.push_back({ "PixelDescriptorSelection", shader(1, R"(
      %smp = DclSampler void %ep 0 0 1
      %uv = DclInput f32x2 %ep 0 0
      %xin = DclInput i32 %ep 1 0 1
      %out = DclOutput f32x4 %ep 0 0
      %t5 = DclSrv f32 %ep 0 5 1 5
      %t6 = DclSrv f32 %ep 0 6 1 5
      %tmp = DclTmp f32x4 %ep
      %i3 = Constant i32 3
    )", R"(
      %x = InputLoad i32 %xin null
      %uvv = InputLoad f32x2 %uv null
      %s = DescriptorLoad void %smp null
      %cond = IEq bool %x %i3
      %if = ScopedIf void %endif %cond
      %da = DescriptorLoad void %t5 null
      %va = ImageSample f32x4 %da %s null %uvv null null null null null null null
      TmpStore void %tmp %va
      %else = ScopedElse void %if
      %db = DescriptorLoad void %t6 null
      %vb = ImageSample f32x4 %db %s null %uvv null null null null null null null
      TmpStore void %tmp %vb
      %endif = ScopedEndIf void %if
      %p = TmpLoad f32x4 %tmp
      OutputStore void %out null %p
    )"), false, false });

  // A vertex shader with a semantic on its second output, whose value passes through a temporary
  // changed in a branch. For the input (-1, 2, 3, 4), %tex gets (-2, 4, 6, 8) while %out keeps the
  // input; with a positive x both are equal. It is the one entry that sets the last flag; the
  // others leave it at its default.
  corpus.push_back({ "VertexTransformFeedback", shader(2, R"(
      %out = DclOutput f32x4 %ep 0 0
      %tex = DclOutput f32x4 %ep 1 0
      Semantic void %tex 0 "TEXCOORD"
      %in = DclInput f32x4 %ep 0 0
      %t = DclTmp f32x4 %ep
      %f0 = Constant f32 0.0
    )", R"(
      %v = InputLoad f32x4 %in null
      TmpStore void %t %v
      %x = CompositeExtract f32 %v %c0
      %neg = FLt bool %x %f0
      %if = ScopedIf void %endif %neg
      %w = FAdd f32x4 %v %v
      TmpStore void %t %w
      %endif = ScopedEndIf void %if
      %tv = TmpLoad f32x4 %t
      OutputStore void %out null %v
      OutputStore void %tex null %tv
    )"), true, false, true });

  // Two functions share temporaries: the callee reads one the caller
  // wrote and writes one the caller reads after the call.
  corpus.push_back({ "VertexFunctionsSharingTemporaries", "%ep = EntryPoint void %main 2\n" + std::string(Constants) + R"(
      %in = DclInput u32 %ep 0 0 1
      %out = DclOutput u32 %ep 0 0
      %t = DclTmp u32 %ep
      %u = DclTmp u32 %ep
      %main = Function void
      %v = InputLoad u32 %in null
      TmpStore void %t %v
      TmpStore void %u %c7
      %call = FunctionCall void %f
      %tv = TmpLoad u32 %t
      %uv = TmpLoad u32 %u
      %sum = IAdd u32 %tv %uv
      OutputStore void %out null %sum
      FunctionEnd void
      %f = Function void
      %x = TmpLoad u32 %t
      %big = UGt bool %x %c4
      %if = ScopedIf void %endif %big
      %y = IMul u32 %x %c3
      TmpStore void %t %y
      %endif = ScopedEndIf void %if
      TmpStore void %u %x
      FunctionEnd void
    )", true, false });

  return corpus;
}

}

const std::vector<LegalizeCorpusEntry>& getLegalizeCorpus() {
  // The function-local static is built once, on the first call, and lives until the program exits,
  // so references to the list and its entries stay valid. The entries are shared by all callers,
  // so a test has to parse the text into a program of its own before changing it.
  static const std::vector<LegalizeCorpusEntry> corpus = buildCorpus();
  return corpus;
}

ir::LegalizationOptions getCorpusOptions() {
  ir::LegalizationOptions options = ir::LegalizationOptions::irShaderDefaults();
  // The switches are set explicitly so that the programs reach these passes whatever the defaults
  // are: ComputeLdsAndUav loads shared memory after storing to it, ComputeAtomics reads a UAV
  // after writing it, and PixelDescriptorSelection needs the descriptor-phi pass.
  options.sync.insertLdsBarriers = 1;
  options.sync.insertUavBarriers = 1;
  options.descriptorPhi.enabled = 1;
  return options;
}

}
