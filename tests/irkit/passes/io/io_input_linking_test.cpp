/*
 * Checks how IoPass fits a consumer's inputs to what the previous stage writes: by redirecting
 * single components, by moving inputs to the place of a matching semantic, and by redeclaring them
 * after a producer's IoMap. The tests compare printed text where the exact rewrite matters, and
 * elsewhere run the shader and compare output bits keyed by (location, component). An IoKey built
 * from bits holds the component mask in its high byte and the location in its low byte, where 0x80
 * marks a built-in; 0x0C03 is thus components 2 and 3 of location 3.
 */
#include <gtest/gtest.h>

#include "irkit/passes/io/io_test.h"

namespace irkit::test {

using namespace ir;

namespace {

// A distinct value for every component a producer writes.
ComponentValues producerValues(const IoMap& outputs) {
  // Built-in keys are skipped because the result is keyed by user location. Steps of 16 per
  // location leave room for the 8 components, so no two values collide: location 2, component 1
  // gives 0x3f800021. Starting at the bits of 1.0f keeps the values ordinary floats just above
  // one, and never zero, so a component wrongly replaced by zero is noticed.
  ComponentValues values;
  for (IoKey key : outputs.keys) {
    if (key.location & IoKey::FlagBits)
      continue;
    for (uint32_t c = 0; c < 8; c++) {
      if (key.mask & (1u << c))
        values[{ key.getLocation(), c }] = 0x3f800000u + key.getLocation() * 16u + c;
    }
  }
  return values;
}

// Feeds the inputs through the declarations the builder has at this moment, so the same values can
// be run before and after a pass has changed those declarations.
ComponentValues runConsumer(const Builder& builder, const ComponentValues& inputs) {
  return irkit::test::outputsByComponent(builder,
    irkit::test::runShader(builder, irkit::test::inputsFromComponents(builder, inputs)));
}

// Component 2 goes to a u32 scalar, so its load takes a null index and is followed by a cast to
// f32 that keeps the bits: the 5 supplied at location 1 arrives as 5. Component 3 goes to a null
// def, which stands for zero and replaces the centroid interpolation as well as it would a plain
// load. Components 0 and 1 still need %in, so its declaration stays.
TEST(IrkitIoRedirect, OneComponentReadsAnotherDeclaration) {
  IrProgram program = parseStage(1, R"(
    %in = DclInput f32x4 %ep 0 0 0
    %s = DclInput u32 %ep 1 0 1
    %o = DclOutput f32x4 %ep 0 0
    %c0 = Constant u32 0
    %c1 = Constant u32 1
    %c2 = Constant u32 2
    %c3 = Constant u32 3
  )", R"(
    %x = InputLoad f32 %in %c0
    %y = InputLoad f32 %in %c1
    %z = InputLoad f32 %in %c2
    %w = InterpolateAtCentroid f32 %in %c3
    OutputStore void %o %c0 %x
    OutputStore void %o %c1 %y
    OutputStore void %o %c2 %z
    OutputStore void %o %c3 %w
  )");
  IoPass pass(program.builder);
  pass.redirectInputComponent(program.builder.getOp(program["in"]), 2, program["s"], SsaDef());
  pass.redirectInputComponent(program.builder.getOp(program["in"]), 3, SsaDef(), SsaDef());
  EXPECT_EQ(normalizeIr(R"(
    %1 = EntryPoint void %9 1
    %2 = DclInput f32x4 %1 0 0 0
    %3 = DclInput u32 %1 1 0 1
    %4 = DclOutput f32x4 %1 0 0
    %5 = Constant u32 0
    %6 = Constant u32 1
    %7 = Constant u32 2
    %8 = Constant u32 3
    %22 = Constant f32 0
    %9 = Function void
    %10 = Label void 0
    %11 = InputLoad f32 %2 %5
    %12 = InputLoad f32 %2 %6
    %21 = InputLoad u32 %3 null
    %13 = Cast f32 %21
    %15 = OutputStore void %4 %5 %11
    %16 = OutputStore void %4 %6 %12
    %17 = OutputStore void %4 %7 %13
    %18 = OutputStore void %4 %8 %22
    %19 = Return void
    %20 = FunctionEnd void
  )"), printProgram(program.builder));
  EXPECT_EQ((ComponentValues { { { 0, 0 }, 1 }, { { 0, 1 }, 2 }, { { 0, 2 }, 5 }, { { 0, 3 }, 0 } }),
    runConsumer(program.builder, { { { 0, 0 }, 1 }, { { 0, 1 }, 2 }, { { 0, 2 }, 3 }, { { 0, 3 }, 4 },
      { { 1, 0 }, 5 } }));
  EXPECT_TRUE(irkit::test::lowersToValidSpirv(program.builder));
}

// Indices into a per-vertex array are (vertex, component) pairs. Redirecting component 3 to
// component 1 of %s turns (1, 3) into (1, 1): the vertex is extracted from the old pair and joined
// with the new component. The second redirect, of component 1, must not mistake that vertex number
// for a component. The load through %j stays on %in, since its component is known only at run
// time.
TEST(IrkitIoRedirect, PerVertexIndicesKeepTheirVertexAndComputedComponentsStay) {
  IrProgram program = parseStage(4, R"(
    %in = DclInput f32x4[3] %ep 0 0
    %s = DclInput f32x2[3] %ep 1 0
    %sel = DclInput u32 %ep 2 0
    %c1 = Constant u32 1
    %c3 = Constant u32 3
  )", R"(
    %i = CompositeConstruct u32x2 %c1 %c3
    %a = InputLoad f32 %in %i
    %k = InputLoad u32 %sel null
    %j = CompositeConstruct u32x2 %c1 %k
    %b = InputLoad f32 %in %j
  )");
  IoPass pass(program.builder);
  pass.redirectInputComponent(program.builder.getOp(program["in"]), 3, program["s"], program["c1"]);
  pass.redirectInputComponent(program.builder.getOp(program["in"]), 1, SsaDef(), SsaDef());
  std::string text = printProgram(program.builder);
  EXPECT_NE(std::string::npos, text.find("%17 = CompositeExtract u32 %9 %16\n%18 = CompositeConstruct u32x2 %17 %5\n"
    "%10 = InputLoad f32 %3 %18\n")) << text;
  EXPECT_NE(std::string::npos, text.find("%13 = InputLoad f32 %2 %12\n")) << text;
}

// The constants follow the caller's declarations, so the first declaration keeps id %2, right
// after the entry point, which some expected texts rely on. The declarations must end with a
// newline, or the first constant would run into their last line.
IrProgram consumerReading(const std::string& declarations, const std::string& code) {
  return parseStage(1, declarations + "%c0 = Constant u32 0\n%c1 = Constant u32 1\n%c2 = Constant u32 2\n"
    "%c3 = Constant u32 3\n", code);
}

// Semantics match on name, ignoring ASCII case, plus index. COLOR 1 moves from location 1 to
// location 3, component 2. COLOR 2 has no partner, and FOG matches just a built-in key, so both
// read zero. The input without a semantic stays at location 6.
TEST(IrkitIoLinkBySemantic, InputsMoveToTheProducersPlace) {
  IoMap producer;
  producer.add(IoKey::fromBits(0x0C03), IoSemantic { "COLOR", 1 });
  producer.add(IoKey::fromBits(0x0F80), IoSemantic { "FOG", 0 });
  producer.add(IoKey::fromBits(0x0F04), IoSemantic { "TEXCOORD", 0 });
  IrProgram program = consumerReading(R"(
    %color = DclInput f32x2 %ep 1 0 0
    Semantic void %color 1 "color"
    %other = DclInput f32x2 %ep 2 0 0
    Semantic void %other 2 "color"
    %fog = DclInput f32 %ep 5 0 0
    Semantic void %fog 0 "fog"
    %tex = DclInput f32x4 %ep 4 0 0
    Semantic void %tex 0 "TexCoord"
    %plain = DclInput f32 %ep 6 0 0
    %o = DclOutput f32x2 %ep 0 0
    %p = DclOutput f32x2 %ep 1 0
    %q = DclOutput f32 %ep 2 0
    %r = DclOutput f32 %ep 3 0
    %t = DclOutput f32x4 %ep 4 0
  )", R"(
    %h = InputLoad f32x4 %tex null
    OutputStore void %t null %h
    %a = InputLoad f32x2 %color null
    OutputStore void %o null %a
    %b = InputLoad f32x2 %other null
    OutputStore void %p null %b
    %f = InputLoad f32 %fog null
    OutputStore void %q null %f
    %g = InputLoad f32 %plain null
    OutputStore void %r null %g
  )");
  EXPECT_TRUE(IoPass(program.builder).linkInputsBySemantic(producer));
  const Op& color = program.builder.getOp(program["color"]);
  EXPECT_EQ(3u, color.getOperand(1).getValue());
  EXPECT_EQ(2u, color.getOperand(2).getValue());
  EXPECT_EQ(4u, program.builder.getOp(program["tex"]).getOperand(1).getValue());
  EXPECT_EQ(6u, program.builder.getOp(program["plain"]).getOperand(1).getValue());
  // Values are also supplied at the old places of %other (2, 0) and %fog (5, 0); the zeros at
  // outputs 1 and 2 show that those places are no longer read.
  EXPECT_EQ((ComponentValues { { { 0, 0 }, 7 }, { { 0, 1 }, 8 }, { { 1, 0 }, 0 }, { { 1, 1 }, 0 }, { { 2, 0 }, 0 },
    { { 3, 0 }, 9 }, { { 4, 0 }, 0 }, { { 4, 1 }, 0 }, { { 4, 2 }, 0 }, { { 4, 3 }, 5 } }),
    runConsumer(program.builder, { { { 3, 2 }, 7 }, { { 3, 3 }, 8 }, { { 2, 0 }, 1 }, { { 5, 0 }, 2 },
      { { 6, 0 }, 9 }, { { 4, 3 }, 5 } }));
  EXPECT_TRUE(irkit::test::lowersToValidSpirv(program.builder));

  // Names differ in a letter beyond ASCII.
  IoMap accented;
  accented.add(IoKey::fromBits(0x0301), IoSemantic { "COLOR\xc3\x89", 0 });
  IrProgram unmatched = consumerReading(R"(
    %color = DclInput f32x2 %ep 1 0 0
    Semantic void %color 0 "color\xc3\xa9"
    %o = DclOutput f32x2 %ep 0 0
  )", "%a = InputLoad f32x2 %color null\nOutputStore void %o null %a\n");
  // Case folding stops at ASCII, so the names count as different; the unmatched input is replaced
  // by zero and its declaration disappears.
  EXPECT_TRUE(IoPass(unmatched.builder).linkInputsBySemantic(accented));
  EXPECT_EQ(std::string::npos, printProgram(unmatched.builder).find("DclInput"));

  // Everything in place: no change, no flag.
  IoMap same;
  same.add(IoKey::fromBits(0x0301), IoSemantic { "COLOR", 0 });
  IrProgram agreeing = consumerReading(R"(
    %color = DclInput f32x2 %ep 1 0 0
    Semantic void %color 0 "color"
    %unused = Constant f32 7.0
  )", "");
  // Here the result means that something changed. The unused constant must survive too, so a call
  // with nothing to move may not tidy up the program either.
  std::string before = printProgram(agreeing.builder);
  EXPECT_FALSE(IoPass(agreeing.builder).linkInputsBySemantic(same));
  EXPECT_EQ(before, printProgram(agreeing.builder));
}

// One producer and consumer pair, given as IR text. The name becomes part of the test's name, so
// it must be unique and made of letters and digits.
struct MatchCase {
  const char* name;
  const char* producer;
  const char* consumer;
  const char* code;
};

class IrkitIoMatchToProducer : public testing::TestWithParam<MatchCase> { };

// The consumer reads what the producer wrote at each (location, component)
// and zero where it wrote nothing.
TEST_P(IrkitIoMatchToProducer, ReadsEachProducedComponent) {
  IrProgram producer = parseStage(2, GetParam().producer, "");
  IoMap outputs = IoMap::forOutputs(producer.builder, 0);
  ComponentValues written = producerValues(outputs);

  IrProgram program = consumerReading(GetParam().consumer, GetParam().code);
  // The reference run must come before the pass, which rewrites this same program. It uses the
  // original declarations with the producer's values, and the rewritten shader has to give the
  // same bits.
  ComponentValues expected = runConsumer(program.builder, written);
  EXPECT_TRUE(IoPass(program.builder).matchInputsToProducer(ShaderStage::Vertex, outputs));
  EXPECT_EQ(expected, runConsumer(program.builder, written)) << printIr(program.builder);

  // Rebuilt from the rewritten program, because the compatibility check has to see the new
  // declarations.
  IoMap inputs = IoMap::forInputs(program.builder);
  EXPECT_TRUE(IoMap::checkStageCompatibility(ShaderStage::Vertex, outputs, ShaderStage::Pixel, inputs, false))
    << printIr(program.builder);
  EXPECT_TRUE(irkit::test::lowersToValidSpirv(program.builder));
}

// The cases vary how the producer's pieces overlap the consumer's vector. In SingleComponent a
// producer writes only component 1 of location 3, so the consumer's pair reads (0, 0x3f800031).
// PartOfAVector starts the input at component 1, which shifts its indices against the producer's.
// In MixedTypesAtOneFlatLocation a u32 read meets a float at component 1 and must receive its bits
// unconverted, and component 3 reads zero. InterpolatedReads picks components from two different
// pairs, so component 3 is the second one of the upper pair.
const MatchCase MatchCases[] = {
  { "SameLayout", "DclOutput f32x4 %ep 2 0\n", "%in = DclInput f32x4 %ep 2 0 0\n%o = DclOutput f32x4 %ep 0 0\n",
    "%v = InputLoad f32x4 %in null\nOutputStore void %o null %v\n" },
  { "TwoPairsForOneVector", "DclOutput f32x2 %ep 1 0\nDclOutput f32x2 %ep 1 2\n",
    "%in = DclInput f32x4 %ep 1 0 0\n%o = DclOutput f32x4 %ep 0 0\n",
    "%v = InputLoad f32x4 %in null\nOutputStore void %o null %v\n" },
  { "NothingWritten", "DclOutput f32x4 %ep 0 0\n", "%in = DclInput f32x3 %ep 5 0 0\n%o = DclOutput f32x3 %ep 0 0\n",
    "%v = InputLoad f32x3 %in null\nOutputStore void %o null %v\n" },
  { "TwoOfFour", "DclOutput f32x2 %ep 0 0\n", "%in = DclInput f32x4 %ep 0 0 0\n%o = DclOutput f32x4 %ep 0 0\n",
    "%v = InputLoad f32x4 %in null\nOutputStore void %o null %v\n" },
  { "SingleComponent", "DclOutput f32 %ep 3 1\n", "%in = DclInput f32x2 %ep 3 0 0\n%o = DclOutput f32x2 %ep 0 0\n",
    "%v = InputLoad f32x2 %in null\nOutputStore void %o null %v\n" },
  { "PartOfAVector", "DclOutput f32x4 %ep 1 0\n", "%in = DclInput f32x2 %ep 1 1 0\n%o = DclOutput f32x2 %ep 0 0\n",
    "%v = InputLoad f32x2 %in null\nOutputStore void %o null %v\n" },
  { "MixedTypesAtOneFlatLocation", "DclOutput u32 %ep 2 0\nDclOutput f32 %ep 2 1\nDclOutput f32 %ep 2 2\n",
    "%a = DclInput u32x2 %ep 2 0 1\n%b = DclInput f32x2 %ep 2 2 1\n%o = DclOutput u32x2 %ep 0 0\n"
    "%p = DclOutput f32x2 %ep 1 0\n",
    "%x = InputLoad u32x2 %a null\nOutputStore void %o null %x\n%y = InputLoad f32x2 %b null\n"
    "OutputStore void %p null %y\n" },
  { "InterpolatedReads", "DclOutput f32x2 %ep 0 0\nDclOutput f32x2 %ep 0 2\n",
    "%in = DclInput f32x4 %ep 0 0 0\n%o = DclOutput f32x4 %ep 0 0\n",
    "%x = InterpolateAtCentroid f32 %in %c0\n%w = InterpolateAtSample f32 %in %c3 %c1\nOutputStore void %o %c0 %x\n"
    "OutputStore void %o %c3 %w\n" },
};

INSTANTIATE_TEST_SUITE_P(Layouts, IrkitIoMatchToProducer, testing::ValuesIn(MatchCases),
  [](const testing::TestParamInfo<MatchCase>& info) { return std::string(info.param.name); });

// Two keys at location 1, masks 0x3 and 0xC, split the f32x4 into an f32x2 at component 0 and
// another at component 2. Both inherit the interpolation value 8 of the input they replace, and
// the old vector declaration has to go.
TEST(IrkitIoMatchToProducerDetail, NewDeclarationsFollowTheProducer) {
  IoMap producer;
  producer.add(IoKey::fromBits(0x0301), { });
  producer.add(IoKey::fromBits(0x0C01), { });
  IrProgram program = consumerReading("%in = DclInput f32x4 %ep 1 0 8\n%o = DclOutput f32x4 %ep 0 0\n",
    "%v = InputLoad f32x4 %in null\nOutputStore void %o null %v\n");
  EXPECT_TRUE(IoPass(program.builder).matchInputsToProducer(ShaderStage::Vertex, producer));
  std::string text = printProgram(program.builder);
  EXPECT_NE(std::string::npos, text.find("DclInput f32x2 %1 1 0 8\n")) << text;
  EXPECT_NE(std::string::npos, text.find("DclInput f32x2 %1 1 2 8\n")) << text;
  EXPECT_EQ(std::string::npos, text.find("DclInput f32x4")) << text;
}

// For matchInputsToProducer false means refusal, and a layout that already fits still gives true.
// The check has to come before the first edit, as a refused program must print exactly as before.
TEST(IrkitIoMatchToProducerDetail, UnplaceableKeysLeaveTheProgramUnchanged) {
  IrProgram program = consumerReading("%in = DclInput f32x4 %ep 1 0 0\n%o = DclOutput f32x4 %ep 0 0\n",
    "%v = InputLoad f32x4 %in null\nOutputStore void %o null %v\n");
  std::string before = printProgram(program.builder);
  // In turn: location 33; a mask of components 2 to 4, which runs past the four of a location;
  // component 4 alone; and an empty mask. One program serves all four rounds because a refusal
  // leaves it untouched.
  for (uint16_t bits : { uint16_t(0x0F21), uint16_t(0x1C01), uint16_t(0x1001), uint16_t(0x0001) }) {
    IoMap producer;
    producer.add(IoKey::fromBits(bits), { });
    EXPECT_FALSE(IoPass(program.builder).matchInputsToProducer(ShaderStage::Vertex, producer)) << bits;
    EXPECT_EQ(before, printProgram(program.builder));
  }
  // The limit holds for the consumer's own inputs too: location 40 is refused even when the
  // producer's map is empty.
  IrProgram far = consumerReading("%in = DclInput f32x4 %ep 40 0 0\n", "");
  before = printProgram(far.builder);
  EXPECT_FALSE(IoPass(far.builder).matchInputsToProducer(ShaderStage::Vertex, IoMap()));
  EXPECT_EQ(before, printProgram(far.builder));
}

// The key 0x0381 says that the producer writes two clip distances, so the array shrinks from four
// elements to two. The constant index 3 then falls outside and its load becomes zero, while the
// index from %sel needs a check at run time. Position keeps its declaration although the map has
// no key for it.
TEST(IrkitIoBuiltInInputs, ClipDistancesFollowTheProducer) {
  const char* code = R"(
    %d0 = InputLoad f32 %clip %c0
    %d3 = InputLoad f32 %clip %c3
    %i = InputLoad u32 %sel null
    %di = InputLoad f32 %clip %i
    OutputStore void %o %c0 %d0
    OutputStore void %o %c1 %d3
    OutputStore void %o %c2 %di
    %x = InputLoad f32 %pos %c0
    OutputStore void %o %c3 %x
  )";
  IrProgram program = consumerReading(R"(
    %clip = DclInputBuiltIn f32[4] %ep 1 0
    %sel = DclInput u32 %ep 0 0 1
    %pos = DclInputBuiltIn f32x4 %ep 0 0
    %front = DclInputBuiltIn bool %ep 19 1
    %o = DclOutput f32x4 %ep 0 0
  )", code);
  IoMap two;
  two.add(IoKey::fromBits(0x0381), { });
  two.add(IoKey::fromBits(0x0100), { });
  std::string declarations = printProgram(program.builder);
  EXPECT_TRUE(IoPass(program.builder).matchInputsToProducer(ShaderStage::Vertex, two));
  std::ostringstream type;
  type << program.builder.getOp(program["clip"]).getType();
  EXPECT_EQ("f32[2]", type.str());
  EXPECT_NE(std::string::npos, printProgram(program.builder).find("DclInputBuiltIn f32x4 %1 0 0"))
    << printProgram(program.builder);

  // Elements the producer does not write read zero, without reading past
  // the array.
  for (uint32_t selected : { 0u, 1u, 2u, 3u }) {
    // The array supplied has two elements, like the shrunken declaration, holding 1.0 and 2.0.
    // Indices 0 and 1 pick those, and 2 and 3 must give zero.
    irkit::test::interp::Environment environment;
    environment.inputs[irkit::test::interp::IoSlot::user(0)] =
      irkit::test::interp::Value::fromBits(Type(ScalarType::U32), { selected });
    environment.inputs[irkit::test::interp::IoSlot::of(BuiltIn::ClipDistance)] =
      irkit::test::interp::Value::fromBits(Type(ScalarType::F32).addArrayDimension(2), { 0x3f800000, 0x40000000 });
    ComponentValues outputs = irkit::test::outputsByComponent(program.builder,
      irkit::test::runShader(program.builder, environment));
    EXPECT_EQ(0x3f800000u, (outputs[{ 0, 0 }]));
    EXPECT_EQ(0u, (outputs[{ 0, 1 }]));
    EXPECT_EQ(selected == 0 ? 0x3f800000u : selected == 1 ? 0x40000000u : 0u, (outputs[{ 0, 2 }])) << selected;
  }
  EXPECT_TRUE(irkit::test::lowersToValidSpirv(program.builder));

  // A producer that writes more leaves every read alone.
  IrProgram wider = consumerReading("%clip = DclInputBuiltIn f32[2] %ep 1 0\n%sel = DclInput u32 %ep 0 0 1\n"
    "%o = DclOutput f32x4 %ep 0 0\n", "%d0 = InputLoad f32 %clip %c0\nOutputStore void %o %c0 %d0\n");
  IoMap four;
  four.add(IoKey::fromBits(0x0F81), { });
  EXPECT_TRUE(IoPass(wider.builder).matchInputsToProducer(ShaderStage::Vertex, four));
  // Clears the text left from the first type, which would otherwise stand in front of this one.
  type.str("");
  type << wider.builder.getOp(wider["clip"]).getType();
  EXPECT_EQ("f32[4]", type.str());
  // The array grew from two to four, so the old indices are still in range and no Select is needed
  // to guard them.
  EXPECT_EQ(std::string::npos, printProgram(wider.builder).find("Select"));
}

// With no geometry shader the primitive id is supplied by the pipeline, so an empty map after a
// vertex stage leaves the load in place. After a geometry stage it has to be written by that
// stage; as the map lacks it, the load becomes zero and the declaration goes. The debug name gives
// the input a second use besides the load, which must not keep it alive.
TEST(IrkitIoBuiltInInputs, UnwrittenPrimitiveIdReadsZeroAfterAGeometryShader) {
  const char* declarations = "%prim = DclInputBuiltIn u32 %ep 5 1\nDebugName void %prim \"prim\"\n"
    "%o = DclOutput u32 %ep 0 0\n";
  const char* code = "%p = InputLoad u32 %prim null\nOutputStore void %o null %p\n";
  IrProgram afterVertex = consumerReading(declarations, code);
  EXPECT_TRUE(IoPass(afterVertex.builder).matchInputsToProducer(ShaderStage::Vertex, IoMap()));
  EXPECT_NE(std::string::npos, printProgram(afterVertex.builder).find("InputLoad u32 %2 null"));

  IrProgram afterGeometry = consumerReading(declarations, code);
  EXPECT_TRUE(IoPass(afterGeometry.builder).matchInputsToProducer(ShaderStage::Geometry, IoMap()));
  EXPECT_EQ(std::string::npos, printProgram(afterGeometry.builder).find("DclInputBuiltIn"));
  EXPECT_EQ((ComponentValues { { { 0, 0 }, 0 } }), runConsumer(afterGeometry.builder, { }));
  EXPECT_TRUE(irkit::test::lowersToValidSpirv(afterGeometry.builder));
}

}

}
