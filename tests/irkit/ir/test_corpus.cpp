/*
 * Supplies test programs in two forms: a table of IR text read by parseIr, and functions that call
 * the Builder for what the text cannot carry or for exact control over defs and bits.
 * getCorpusText searches the text table alone, while buildCorpus returns both kinds under their
 * names. A new text program needs just a table entry; a built one must also be pushed in
 * buildCorpus. serializeProgram turns a builder into bytes by measuring first and writing second.
 */
#include "test_corpus.h"

#include <cstdint>
#include <stdexcept>

#include "irkit/ir/serialize.h"
#include "irkit/ir_text.h"

namespace irkit::test {

using namespace irkit::ir;

namespace {

// Both pointers refer to string literals, so a text handed out by getCorpusText stays valid for
// the whole run.
struct TextProgram {
  const char* name;
  const char* text;
};

// Names must be unique, since lookup returns the first match. Text may use a name before the line
// that defines it, as entry does with %d in the first program; such uses become forward
// references.
const TextProgram TextPrograms[] = {
  // A selection whose merge block joins two values.
  { "diamond", R"(
    %t = Constant bool 1
    %c1 = Constant u32 1
    %c2 = Constant u32 2
    %f = Function void
    %entry = Label void %d 1
    BranchConditional void %t %b %c
    %b = Label void 0
    Branch void %d
    %c = Label void 0
    Branch void %d
    %d = Label void 0
    %phi = Phi u32 %b %c1 %c %c2
    Return void
    FunctionEnd void
  )" },

  // A counted loop with header, body, continue and merge blocks.
  { "loop", R"(
    %zero = Constant u32 0
    %one = Constant u32 1
    %ten = Constant u32 10
    %f = Function void
    %entry = Label void 0
    Branch void %header
    %header = Label void %merge %continue 2
    %i = Phi u32 %entry %zero %continue %next
    %cond = ULt bool %i %ten
    BranchConditional void %cond %body %merge
    %body = Label void 0
    Branch void %continue
    %continue = Label void 0
    %next = IAdd u32 %i %one
    Branch void %header
    %merge = Label void 0
    Return void
    FunctionEnd void
  )" },

  // One way leads to a loop that never ends, the other to the exit.
  { "endless_loop", R"(
    %t = Constant bool 1
    %f = Function void
    %entry = Label void 0
    BranchConditional void %t %loop %exit
    %loop = Label void 0
    Branch void %body
    %body = Label void 0
    Branch void %loop
    %exit = Label void 0
    Return void
    FunctionEnd void
  )" },

  // Two functions; the second holds a cycle that no entry block reaches.
  { "two_functions", R"(
    %c1 = Constant u32 1
    %f = Function void
    %a = Label void 0
    %sum = IAdd u32 %c1 %c1
    Return void
    FunctionEnd void
    %g = Function void
    %b = Label void 0
    %twice = IAdd u32 %c1 %c1
    Return void
    %u1 = Label void 0
    %inner = IAdd u32 %c1 %c1
    Branch void %u2
    %u2 = Label void 0
    Branch void %u1
    FunctionEnd void
  )" },

  // A compute shader of 64x1x1 threads with a barrier in a branch that
  // depends on the thread id.
  { "compute_barrier", R"(
    %c0 = Constant u32 0
    %c1 = Constant u32 1
    EntryPoint void %main 32
    SetCsWorkgroupSize void %main 64 1 1
    %tid = DclInputBuiltIn u32x3 %main 25
    %lds = DclLds u32[64] %main
    %main = Function void
    %entry = Label void %merge 1
    %x = InputLoad u32 %tid %c0
    %y = InputLoad u32 %tid %c1
    %cond = IEq bool %x %c0
    BranchConditional void %cond %then %merge
    %then = Label void 0
    LdsStore void %lds %y %x
    %barrier = Barrier void 3 3 1
    Branch void %merge
    %merge = Label void 0
    %after = Barrier void 3 3 1
    Return void
    FunctionEnd void
  )" },

  // A pixel shader taking derivatives of interpolated and flat inputs.
  { "pixel_derivatives", R"(
    EntryPoint void %main 1
    %smooth = DclInput f32 %main 0 0 0
    %flat = DclInput f32 %main 1 0 1
    %main = Function void
    %entry = Label void 0
    %v = InputLoad f32 %smooth
    %w = InputLoad f32 %flat
    %dw = DerivX f32 %w 0
    %coarse = DerivX f32 %v 1
    %fine = DerivY f32 %v 2
    %default = DerivY f32 %v 0
    Return void
    FunctionEnd void
  )" },

  // Constants of every scalar kind, vectors, arrays and a struct.
  { "constants", R"(
    %b = Constant bool 1
    %i8 = Constant i8 -1
    %i16 = Constant i16 -300
    %i32 = Constant i32 -70000
    %i64 = Constant i64 -9223372036854775808
    %u8 = Constant u8 255
    %u16 = Constant u16 65535
    %u32 = Constant u32 4294967295
    %u64 = Constant u64 18446744073709551615
    %f16 = Constant f16 0x3c00
    %f32 = Constant f32 1.5
    %f64 = Constant f64 0x3ff8000000000000
    %vec = Constant f32x4 0.0 1.0 -2.0 0.5
    %arr = Constant u32[3] 7 8 9
    %nested = Constant u32x2[2][2] 1 2 3 4 5 6 7 8
    %st = Constant {f32,u32x2,bool} 1.0 2 3 0
    %undef = Undef f32x2
    %f = Function void
    %entry = Label void 0
    %sum = FAdd f32 %f32 %f32
    Return void
    FunctionEnd void
  )" },

  // Names, semantics and member names with strings of several words.
  { "debug_names", R"(
    EntryPoint void %main 2
    %out = DclOutput f32x4 %main 0 0
    %pos = DclOutputBuiltIn f32x4 %main 0
    DebugName void %main "main"
    DebugName void %out "a_rather_long_output_name"
    Semantic void %out 0 "SV_Target"
    DebugMemberName void %out 1 "member"
    %main = Function void
    %entry = Label void 0
    Return void
    FunctionEnd void
  )" },

  // Calls with parameters and a switch.
  { "calls_and_switch", R"(
    %c0 = Constant u32 0
    %c1 = Constant u32 1
    %c2 = Constant u32 2
    EntryPoint void %main 32
    SetCsWorkgroupSize void %main 8 8 1
    %param = DclParam u32
    %helper = Function u32 %param
    %hentry = Label void 0
    %arg = ParamLoad u32 %helper %param
    %r = IMul u32 %arg %c2
    Return u32 %r
    FunctionEnd void
    %main = Function void
    %entry = Label void %merge 1
    %value = IAdd u32 %c1 %c2
    %called = FunctionCall u32 %helper %value
    Switch void %called %default %c0 %case0 %c1 %case1
    %case0 = Label void 0
    Branch void %merge
    %case1 = Label void 0
    Branch void %merge
    %default = Label void 0
    Unreachable void
    %merge = Label void 0
    Return void
    FunctionEnd void
  )" },
};

// Ops with flags, which the text form cannot express.
Builder buildFlaggedProgram() {
  Builder builder;
  SsaDef a = builder.makeConstantF32(1.0f);
  SsaDef b = builder.makeConstantF32(2.0f);
  builder.add(Op::Function(Type()));
  builder.add(Op::Label());
  SsaDef sum = builder.add(Op::FAdd(ScalarType::F32, a, b).setFlags(OpFlag::Precise));
  // Three flags are combined on one op, while the FAdd above carries a single one, so both a lone
  // bit and a mix are covered.
  builder.add(Op::FMul(ScalarType::F32, sum, sum).setFlags(OpFlag::NoNan | OpFlag::NoInf | OpFlag::InBounds));
  builder.add(Op::Return(Type(), SsaDef()));
  builder.add(Op::FunctionEnd());
  return builder;
}

// Defs handed out again after removals, so that defs and positions differ.
Builder buildReusedDefsProgram() {
  Builder builder;
  SsaDef one = builder.makeConstantU32(1);
  builder.add(Op::Function(Type()));
  builder.add(Op::Label());
  SsaDef first = builder.add(Op::IAdd(ScalarType::U32, one, one));
  SsaDef second = builder.add(Op::IMul(ScalarType::U32, first, one));
  // second uses first, so it has to go first; the other order would leave an op naming a def that
  // holds nothing.
  builder.remove(second);
  builder.remove(first);
  SsaDef reused = builder.add(Op::ISub(ScalarType::U32, one, one));
  // The constant is created inside the argument list, before the IAdd that takes it is added and
  // while the function body is already open.
  builder.add(Op::IAdd(ScalarType::U32, reused, builder.makeConstantU32(7)));
  builder.add(Op::Return(Type(), SsaDef()));
  builder.add(Op::FunctionEnd());
  return builder;
}

// Resource declarations, whose descriptor types the text form lacks, and a
// load with fewer operands than its reference positions.
Builder buildResourceProgram() {
  Builder builder;
  SsaDef zero = builder.makeConstantU32(0);
  SsaDef main = builder.add(Op::Function(Type()));
  // The function is added before its entry point because a Builder call needs an existing def,
  // whereas the text programs can name %main ahead of its line.
  builder.add(Op(OpCode::EntryPoint, Type()).addOperand(main).addOperand(ShaderStage::Compute));

  // A dimension of 0 makes the array runtime-sized.
  Type buffer = Type(ScalarType::U32).addArrayDimension(0);
  SsaDef uav = builder.add(Op(OpCode::DclUav, buffer).addOperand(main).addOperand(uint64_t(0))
    .addOperand(uint64_t(0)).addOperand(uint64_t(1)).addOperand(ResourceKind::BufferStructured)
    .addOperand(UavFlag::Coherent));

  builder.add(Op::Label());
  // The accesses below take this loaded descriptor as their first operand, not the declaration
  // itself, giving a chain of references from declaration to load to store.
  SsaDef descriptor = builder.add(Op::DescriptorLoad(ScalarType::Uav, uav, zero));
  SsaDef value = builder.add(Op(OpCode::BufferLoad, ScalarType::U32).addOperand(descriptor)
    .addOperand(zero).addOperand(uint64_t(4)));
  builder.add(Op(OpCode::BufferStore, Type()).addOperand(descriptor).addOperand(zero)
    .addOperand(value).addOperand(uint64_t(4)));
  // Only the descriptor is given. A reference position at or past the operand count is serialized
  // as 00, so this load must not make the serializer read an operand that does not exist.
  builder.add(Op(OpCode::BufferLoad, ScalarType::U32).addOperand(descriptor));
  builder.add(Op::Return(Type(), SsaDef()));
  builder.add(Op::FunctionEnd());
  return builder;
}

// Literals and types at the edges of the encoding.
Builder buildEdgeValueProgram() {
  Builder builder;
  builder.add(Op(OpCode::Constant, ScalarType::I64).addOperand(uint64_t(INT64_MIN)));
  // All 64 bits are set: the same pattern as -1, but under an unsigned type.
  builder.add(Op(OpCode::Constant, ScalarType::U64).addOperand(~uint64_t(0)));
  // The first negative value that needs two bytes; -63 still fits in one.
  builder.add(Op(OpCode::Constant, ScalarType::I64).addOperand(uint64_t(-64)));
  // The smallest positive value that needs nine bytes; one less fits in eight.
  builder.add(Op(OpCode::Constant, ScalarType::I64).addOperand(uint64_t(1) << 55));

  Type wide;
  // Scalar codes run from 5 to 12 and component counts from 1 to 4. For example, i = 9 gives code
  // 6 with 2 components, and i = 39 gives code 12 with 4. As 4 divides 8, the same eight pairs
  // repeat through the 40 members.
  for (uint32_t i = 0; i < 40u; i++)
    wide.addStructMember(BasicType(ScalarType(5u + (i % 8u)), 1u + (i % 4u)));
  // 8192 is the first size that takes three bytes in the stream; 8191 takes two. The 0 added next
  // becomes the outermost dimension.
  wide.addArrayDimension(8192);
  wide.addArrayDimension(0);
  builder.add(Op(OpCode::DclScratch, wide).addOperand(SsaDef()));

  // 65535 is the largest size addArrayDimension accepts, here on a type without members.
  builder.add(Op(OpCode::DclTmp, Type().addArrayDimension(65535)).addOperand(SsaDef()));
  builder.add(Op(OpCode::Drain, ScalarType::U32).setFlags(OpFlag(0xffu)));
  return builder;
}

}

// Matches the whole name. Programs built in code, such as "flags" or "empty", have no text and so
// end in the exception, just like a misspelt name.
const char* getCorpusText(const std::string& name) {
  for (const TextProgram& program : TextPrograms) {
    if (name == program.name)
      return program.text;
  }
  throw std::out_of_range("no corpus program named " + name);
}

// Builds everything anew on each call, so a caller may change its builders without affecting other
// tests.
std::vector<CorpusProgram> buildCorpus() {
  std::vector<CorpusProgram> corpus;
  // Only the builder is kept from the parse result; the mapping from text names to defs is
  // dropped. A test that needs to look up ops by name has to parse the text from getCorpusText
  // itself.
  for (const TextProgram& program : TextPrograms)
    corpus.push_back({ program.name, parseIr(program.text).builder });

  corpus.push_back({ "flags", buildFlaggedProgram() });
  corpus.push_back({ "reused_defs", buildReusedDefsProgram() });
  corpus.push_back({ "resources", buildResourceProgram() });
  corpus.push_back({ "edge_values", buildEdgeValueProgram() });
  // A program without ops still serializes to one byte, the op count 00.
  corpus.push_back({ "empty", Builder() });
  return corpus;
}

// A reference to a def that holds no op makes the size computation throw std::out_of_range, which
// passes through to the caller.
std::vector<uint8_t> serializeProgram(const Builder& builder) {
  Serializer serializer(builder);
  std::vector<uint8_t> bytes(serializer.computeSerializedSize());
  // serialize returns false when the buffer is too short, and throwing here keeps a truncated
  // stream from being returned. A computed size that is too large would not show up, as serialize
  // accepts a longer buffer.
  if (!serializer.serialize(bytes.data(), uint32_t(bytes.size())))
    throw std::logic_error("serializer: stream does not fit its computed size");
  return bytes;
}

}
