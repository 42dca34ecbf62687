// Texture picks whose selector is as uniform as the values it comes from:
// a helper's parameter, whatever the helper returns or however its callers
// reach it, and a thread-id component picked by a computed index. Only a
// pick that differs between invocations needs NonUniform, and a module
// with one declares the non-uniform indexing capability that some devices
// lack.

#include "irkit/passes/legalize_corpus.h"

#include <tuple>

namespace irkit::test {

namespace {

// A pixel shader with an interpolated coordinate %c, a pushed word %p and
// a flat input %d that may differ between pixels.
const char* HelperDeclarations = R"(
  %ep = EntryPoint void %main 1
  %uv = DclInput f32x2 %ep 0 0 0
  %dec = DclInput u32 %ep 1 0 1
  %o0 = DclOutput f32x4 %ep 0 0
  %pd = DclPushData u32 %ep 0 1
  %smp = DclSampler void %ep 0 0 1
  %t8 = DclSrv f32 %ep 0 8 1 5
  %t9 = DclSrv f32 %ep 0 9 1 5
  %r = DclTmp f32x4 %ep
  %c0 = Constant u32 0
  %lod1 = Constant f32 1.0
  %half = Constant f32 0.5
)";

const char* HelperMainStart = R"(
  %main = Function void
  %c = InputLoad f32x2 %uv null
  %p = PushDataLoad u32 %pd null
  %d = InputLoad u32 %dec null
)";

// Texture t8 when the selector is 0, else t9, sampled at the coordinate
// and level into %r and read back as <prefix>v; the other values are named
// by the prefix too.
std::string pickInto(const std::string& prefix, const std::string& selector, const std::string& coordinate,
    const std::string& lod) {
  const std::string& f = prefix;
  return f + "s = DescriptorLoad void %smp null\n"
    + f + "is0 = IEq bool " + selector + " %c0\n"
    + f + "if = ScopedIf void " + f + "endif " + f + "is0\n"
    + f + "d8 = DescriptorLoad void %t8 null\n"
    + f + "v8 = ImageSample f32x4 " + f + "d8 " + f + "s null " + coordinate + " null " + lod
    + " null null null null null\n"
    + "TmpStore void %r " + f + "v8\n"
    + f + "else = ScopedElse void " + f + "if\n"
    + f + "d9 = DescriptorLoad void %t9 null\n"
    + f + "v9 = ImageSample f32x4 " + f + "d9 " + f + "s null " + coordinate + " null " + lod
    + " null null null null null\n"
    + "TmpStore void %r " + f + "v9\n"
    + f + "endif = ScopedEndIf void " + f + "if\n"
    + f + "v = TmpLoad f32x4 %r\n";
}

// The body of function %name with parameters %<name>i (the selector) and
// %<name>u (the coordinate): their pick, as %<name>v.
std::string pickByParameter(const std::string& name) {
  const std::string f = "%" + name;
  return f + "il = ParamLoad u32 " + f + " " + f + "i\n"
    + f + "ul = ParamLoad f32x2 " + f + " " + f + "u\n"
    + pickInto(f, f + "il", f + "ul", "%lod1");
}

std::string parameters(const std::string& name) {
  return "%" + name + "i = DclParam u32\n%" + name + "u = DclParam f32x2\n";
}

// The helper %f returns its pick.
std::string pickingHelper() {
  return "%f = Function f32x4 %fi %fu\n" + pickByParameter("f") + "Return f32x4 %fv\nFunctionEnd void\n";
}

// A helper that passes its parameters on to %f.
std::string forwardingHelper(const std::string& name) {
  const std::string f = "%" + name;
  return f + " = Function f32x4 " + f + "i " + f + "u\n"
    + f + "il = ParamLoad u32 " + f + " " + f + "i\n"
    + f + "ul = ParamLoad f32x2 " + f + " " + f + "u\n"
    + f + "y = FunctionCall f32x4 %f " + f + "il " + f + "ul\n"
    + "Return f32x4 " + f + "y\nFunctionEnd void\n";
}

LegalizeCorpusEntry withNonUniform(const char* name, std::string text, uint32_t decorations) {
  LegalizeCorpusEntry entry = { name, std::move(text), false, false };
  entry.nonUniformDecorations = decorations;
  return entry;
}

// A compute shader of eight threads in a row whose pick reads the low bit
// of a LocalThreadId component. %c1 comes first, so that its def is 1:
// the component of an index computed from it must not be read as y.
std::string threadIdPick(const std::string& component) {
  return R"(
    %c1 = Constant u32 1
    %ep = EntryPoint void %main 32
    SetCsWorkgroupSize void %ep 8 1 1
    %tid = DclInputBuiltIn u32x3 %ep 25
    %tix = DclInputBuiltIn u32 %ep 26
    %smp = DclSampler void %ep 0 0 1
    %t8 = DclSrv f32 %ep 0 8 1 5
    %t9 = DclSrv f32 %ep 0 9 1 5
    %out = DclUav u32[] %ep 0 1 1 2 0
    %r = DclTmp f32x4 %ep
    %c0 = Constant u32 0
    %f0 = Constant f32 0.0
    %at = Constant f32x2 0.625 0.375
    %main = Function void
    %ti = InputLoad u32 %tix null
    %b = IAnd u32 %ti %c1
    %k = ISub u32 %c1 %b
  )" + component + R"(
    %bit = IAnd u32 %v %c1
  )" + pickInto("%p", "%bit", "%at", "%f0") + R"(
    %x = CompositeExtract f32 %pv %c0
    %bits = Cast u32 %x
    %od = DescriptorLoad void %out null
    BufferStore void %od %ti %bits 4
    FunctionEnd void
  )";
}

std::vector<LegalizeCorpusEntry> buildUniformityCorpus() {
  std::vector<LegalizeCorpusEntry> corpus;

  // A helper that returns a per-pixel sample, picked by the pushed word at
  // its only call, or by the flat input, which may differ between pixels.
  for (const auto& [name, selector, decorations] : {
         std::tuple<const char*, const char*, uint32_t> { "PushedPickInAHelperOfAPixelResult", "%p", 0 },
         { "PixelPickInAHelperOfAPixelResult", "%d", 2 } }) {
    corpus.push_back(withNonUniform(name, std::string(HelperDeclarations) + parameters("f") + HelperMainStart
      + "%y = FunctionCall f32x4 %f " + selector + " %c\nOutputStore void %o0 null %y\nFunctionEnd void\n"
      + pickingHelper(), decorations));
  }

  // A helper that stores the output itself, called under a per-pixel
  // branch: it depends on its callers' control flow, which says nothing of
  // its parameters.
  for (const auto& [name, selector, decorations] : {
         std::tuple<const char*, const char*, uint32_t> { "PushedPickInAnOutputHelperUnderAPixelBranch", "%p", 0 },
         { "PixelPickInAnOutputHelperUnderAPixelBranch", "%d", 2 } }) {
    corpus.push_back(withNonUniform(name, std::string(HelperDeclarations) + parameters("g") + HelperMainStart
      + "%cx = CompositeExtract f32 %c %c0\n%left = FLt bool %cx %half\n%if0 = ScopedIf void %endif0 %left\n"
        "FunctionCall void %g " + selector + " %c\n%endif0 = ScopedEndIf void %if0\nFunctionEnd void\n"
        "%g = Function void %gi %gu\n" + pickByParameter("g") + "OutputStore void %o0 null %gv\nFunctionEnd void\n",
      decorations));
  }

  // Two helpers that both call the texture helper %f: a uniform pick as
  // long as every path passes uniform words.
  for (const auto& [name, second, decorations] : {
         std::tuple<const char*, const char*, uint32_t> { "PushedPickInADiamondOfHelpers", "%p", 0 },
         { "PixelPickOnOneSideOfADiamondOfHelpers", "%d", 2 } }) {
    corpus.push_back(withNonUniform(name, std::string(HelperDeclarations) + parameters("f") + parameters("g")
      + parameters("h") + HelperMainStart
      + "%yg = FunctionCall f32x4 %g %p %c\n%yh = FunctionCall f32x4 %h " + second + " %c\n"
        "%y = FAdd f32x4 %yg %yh\nOutputStore void %o0 null %y\nFunctionEnd void\n"
      + forwardingHelper("g") + forwardingHelper("h") + pickingHelper(), decorations));
  }

  // A component picked by 1 - (index & 1) is x in odd threads, y in even
  // ones: it differs between threads. The y component itself, of a
  // workgroup one thread high, does not.
  corpus.push_back(withNonUniform("PickByAComputedThreadIdComponent",
    threadIdPick("%v = InputLoad u32 %tid %k\n"), 2));
  corpus.push_back(withNonUniform("PickByTheThreadIdComponentOfOneThread",
    threadIdPick("%v = InputLoad u32 %tid %c1\n"), 0));

  return corpus;
}

}

const std::vector<LegalizeCorpusEntry>& getUniformityCorpus() {
  static const std::vector<LegalizeCorpusEntry> corpus = buildUniformityCorpus();
  return corpus;
}

}
