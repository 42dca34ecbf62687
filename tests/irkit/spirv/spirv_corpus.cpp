/*
 * Holds small but complete shader programs as IR text, shared by tests that lower them to SPIR-V.
 * Together they cover vertex, pixel and compute work, with images, buffers, push data, atomics,
 * branches and a loop. Tests either take the whole list or name one of the two programs that are
 * visible outside. In both cases the text goes through the parser and then the descriptor type
 * resolver before it can be lowered. Names may be used ahead of their definition, as %main is in
 * every entry point.
 */
#include "irkit/spirv/spirv_corpus.h"

#include "irkit/spirv/spirv_test_utils.h"

namespace irkit::test {

// Threads come in groups of 8 by 8, so a dispatch can cover more than the extent; the unsigned
// compare keeps the surplus from writing. With an extent of 16 by 10, thread (15, 9) stores the
// colour and thread (16, 9) goes straight to %end. The caller's push data must hold the colour at
// byte 0 and the extent at byte 16.
const CorpusProgram ComputeClearImage = { .name = "compute_clear_image", .text = R"(
  %ep = EntryPoint void %main 32
  SetCsWorkgroupSize void %ep 8 8 1
  DebugName void %ep "clear_image"
  %gid = DclInputBuiltIn u32x3 %ep 24
  %image = DclUav f32 %ep 0 0 1 5 4
  %color = DclPushData f32x4 %ep 0 32
  %extent = DclPushData u32x2 %ep 16 32
  DebugName void %image "dst"
  DebugName void %color "color"
  DebugName void %extent "extent"
  %c0 = Constant u32 0
  %c1 = Constant u32 1
  %main = Function void
  %entry = Label void %end 1
  %dst = DescriptorLoad void %image null
  %id = InputLoad u32x3 %gid null
  %x = CompositeExtract u32 %id %c0
  %y = CompositeExtract u32 %id %c1
  %size = PushDataLoad u32x2 %extent null
  %w = CompositeExtract u32 %size %c0
  %h = CompositeExtract u32 %size %c1
  %inside_x = ULt bool %x %w
  %inside_y = ULt bool %y %h
  %inside = BAnd bool %inside_x %inside_y
  BranchConditional void %inside %write %end
  %write = Label void 0
  %xy = CompositeConstruct u32x2 %x %y
  %value = PushDataLoad f32x4 %color null
  ImageStore void %dst null %xy %value
  Branch void %end
  %end = Label void 0
  Return void
  FunctionEnd void
)" };

// Sums i, doubled for odd i, over i < n: a loop whose header merges two
// values, with a selection inside its body.
const CorpusProgram LoopWithPhis = { .name = "loop_with_phis", .text = R"(
  %ep = EntryPoint void %main 32
  SetCsWorkgroupSize void %ep 1 1 1
  %out = DclUav u32[] %ep 0 0 1 2 0
  %limit = DclPushData u32 %ep 0 32
  %c0 = Constant u32 0
  %c1 = Constant u32 1
  %main = Function void
  %entry = Label void 0
  %n = PushDataLoad u32 %limit null
  Branch void %header
  %header = Label void %merge %continue 2
  %i = Phi u32 %entry %c0 %continue %i_next
  %sum = Phi u32 %entry %c0 %continue %sum_next
  %more = ULt bool %i %n
  BranchConditional void %more %body %merge
  %body = Label void %body_merge 1
  %bit = IAnd u32 %i %c1
  %odd = INe bool %bit %c0
  BranchConditional void %odd %double %body_merge
  %double = Label void 0
  %twice = IShl u32 %i %c1
  Branch void %body_merge
  %body_merge = Label void 0
  %term = Phi u32 %body %i %double %twice
  %sum_next = IAdd u32 %sum %term
  Branch void %continue
  %continue = Label void 0
  %i_next = IAdd u32 %i %c1
  Branch void %header
  %merge = Label void 0
  %d = DescriptorLoad void %out null
  BufferStore void %d %c0 %sum
  Return void
  FunctionEnd void
)" };

namespace {

// Draws one triangle that covers the whole target, without a vertex buffer. Vertex 0, 1 and 2 give
// the corners (0, 0), (2, 0) and (0, 2), which times two minus one are (-1, -1), (3, -1) and (-1,
// 3). The push rectangle is an origin in xy and a scale in zw: with (0, 0, 1, 1) the coordinates
// run from 0 to 1 across the visible part.
const CorpusProgram BlitVertex = { .name = "blit_vertex", .text = R"(
  %ep = EntryPoint void %main 2
  %vid = DclInputBuiltIn u32 %ep 3
  %pos = DclOutputBuiltIn f32x4 %ep 0
  %uv = DclOutput f32x2 %ep 0 0
  %rect = DclPushData f32x4 %ep 0 2
  %c0 = Constant u32 0
  %c1 = Constant u32 1
  %c2 = Constant u32 2
  %c3 = Constant u32 3
  %f0 = Constant f32 0.0
  %f1 = Constant f32 1.0
  %two = Constant f32x2 2.0 2.0
  %minus_one = Constant f32x2 -1.0 -1.0
  %main = Function void
  %entry = Label void 0
  %v = InputLoad u32 %vid null
  %shifted = IShl u32 %v %c1
  %xi = IAnd u32 %shifted %c2
  %yi = IAnd u32 %v %c2
  %xf = ConvertItoF f32 %xi
  %yf = ConvertItoF f32 %yi
  %corner = CompositeConstruct f32x2 %xf %yf
  %ndc = FMad f32x2 %corner %two %minus_one
  %ndc_x = CompositeExtract f32 %ndc %c0
  %ndc_y = CompositeExtract f32 %ndc %c1
  %position = CompositeConstruct f32x4 %ndc_x %ndc_y %f0 %f1
  OutputStore void %pos null %position
  %r = PushDataLoad f32x4 %rect null
  %rx = CompositeExtract f32 %r %c0
  %ry = CompositeExtract f32 %r %c1
  %rz = CompositeExtract f32 %r %c2
  %rw = CompositeExtract f32 %r %c3
  %origin = CompositeConstruct f32x2 %rx %ry
  %scale = CompositeConstruct f32x2 %rz %rw
  %coord = FMad f32x2 %corner %scale %origin
  OutputStore void %uv null %coord
  Return void
  FunctionEnd void
)" };

// Samples the same point twice, once with no level given and once at level 0.0, so that both forms
// of sampling are lowered. The two are added before the factor is applied: a factor of 0.5 in each
// channel yields their mean.
const CorpusProgram BlitPixel = { .name = "blit_pixel", .text = R"(
  %ep = EntryPoint void %main 1
  %uv = DclInput f32x2 %ep 0 0 0
  %color = DclOutput f32x4 %ep 0 0
  %tex = DclSrv f32 %ep 0 0 1 5
  %smp = DclSampler void %ep 0 0 1
  %factor = DclPushData f32x4 %ep 0 1
  %lod = Constant f32 0.0
  %main = Function void
  %entry = Label void 0
  %t = DescriptorLoad void %tex null
  %s = DescriptorLoad void %smp null
  %coord = InputLoad f32x2 %uv null
  %texel = ImageSample f32x4 %t %s null %coord null null null null null null null
  %fixed = ImageSample f32x4 %t %s null %coord null %lod null null null null null
  %sum = FAdd f32x4 %texel %fixed
  %k = PushDataLoad f32x4 %factor null
  %out = FMul f32x4 %sum %k
  OutputStore void %color null %out
  Return void
  FunctionEnd void
)" };

// The pushed count bounds the copy, not the size of either buffer. A count of 100 takes two groups
// of 64, of which threads 100 to 127 do nothing. The views are declared with scalar u32, yet a
// load yields four components and the store takes all four.
const CorpusProgram TypedBufferCopy = { .name = "typed_buffer_copy", .text = R"(
  %ep = EntryPoint void %main 32
  SetCsWorkgroupSize void %ep 64 1 1
  %gid = DclInputBuiltIn u32x3 %ep 24
  %src = DclSrv u32 %ep 0 0 1 0
  %dst = DclUav u32 %ep 0 1 1 0 4
  %count = DclPushData u32 %ep 0 32
  %c0 = Constant u32 0
  %main = Function void
  %entry = Label void %end 1
  %id = InputLoad u32x3 %gid null
  %i = CompositeExtract u32 %id %c0
  %n = PushDataLoad u32 %count null
  %inside = ULt bool %i %n
  BranchConditional void %inside %copy %end
  %copy = Label void 0
  %s = DescriptorLoad void %src null
  %d = DescriptorLoad void %dst null
  %texel = BufferLoad u32x4 %s %i
  BufferStore void %d %i %texel
  Branch void %end
  %end = Label void 0
  Return void
  FunctionEnd void
)" };

const CorpusProgram MultisampleResolve = { .name = "multisample_resolve", .text = R"(
  %ep = EntryPoint void %main 1
  %frag = DclInputBuiltIn f32x4 %ep 0 0
  %src = DclSrv f32 %ep 0 0 1 7
  %color = DclOutput f32x4 %ep 0 0
  %c0 = Constant u32 0
  %c1 = Constant u32 1
  %c2 = Constant u32 2
  %c3 = Constant u32 3
  %quarter = Constant f32x4 0.25 0.25 0.25 0.25
  %main = Function void
  %entry = Label void 0
  %t = DescriptorLoad void %src null
  %fc = InputLoad f32x4 %frag null
  %fx = CompositeExtract f32 %fc %c0
  %fy = CompositeExtract f32 %fc %c1
  %x = ConvertFtoI u32 %fx
  %y = ConvertFtoI u32 %fy
  %xy = CompositeConstruct u32x2 %x %y
  %s0 = ImageLoad f32x4 %t null null %xy %c0 null
  %s1 = ImageLoad f32x4 %t null null %xy %c1 null
  %s2 = ImageLoad f32x4 %t null null %xy %c2 null
  %s3 = ImageLoad f32x4 %t null null %xy %c3 null
  %a = FAdd f32x4 %s0 %s1
  %b = FAdd f32x4 %s2 %s3
  %sum = FAdd f32x4 %a %b
  %avg = FMul f32x4 %sum %quarter
  OutputStore void %color null %avg
  Return void
  FunctionEnd void
)" };

// Runs atomics on shared memory, a buffer, an image, a texel buffer and a counter. Results are
// passed along from one to the next and end in the final store, so none of them is dead code. The
// barrier has to stay between the first two shared memory atomics and the one giving %total;
// without it a thread could read the total before the others had added their part. %pair shows how
// an atomic with two operands takes them, packed in one u32x2.
const CorpusProgram Atomics = { .name = "atomics", .text = R"(
  %ep = EntryPoint void %main 32
  SetCsWorkgroupSize void %ep 64 1 1
  %lid = DclInputBuiltIn u32 %ep 26
  %lds = DclLds u32[2] %ep
  %buf = DclUav u32[] %ep 0 0 1 2 0
  %img = DclUav u32 %ep 0 1 1 5 16
  %texels = DclUav u32 %ep 0 2 1 0 16
  %ctr = DclUavCounter u32 %ep %buf
  %c0 = Constant u32 0
  %c1 = Constant u32 1
  %c2 = Constant u32 2
  %xy = Constant u32x2 3 4
  %main = Function void
  %entry = Label void 0
  %b = DescriptorLoad void %buf null
  %im = DescriptorLoad void %img null
  %tb = DescriptorLoad void %texels null
  %ct = DescriptorLoad void %ctr null
  %index = InputLoad u32 %lid null
  %prev = LdsAtomic u32 %lds %c0 %index 4
  LdsAtomic void %lds %c1 %prev 1
  Barrier void 3 3 1
  %total = LdsAtomic u32 %lds %c0 null 0
  %max = BufferAtomic u32 %b %c1 %total 9
  %pair = CompositeConstruct u32x2 %max %index
  %swapped = BufferAtomic u32 %b %c2 %pair 3
  %texel = ImageAtomic u32 %im null %xy %swapped 4
  %exchanged = BufferAtomic u32 %tb %index %texel 2
  %slot = CounterAtomic u32 %ct 13
  %freed = CounterAtomic u32 %ct 14
  %either = IAdd u32 %slot %freed
  %mixed = IAdd u32 %either %exchanged
  BufferStore void %b %index %mixed
  Return void
  FunctionEnd void
)" };

// Reads the same raw 64-bit address through two pointer types, an unsized array and a vector. If
// the memory holds 10, 20, 30 and 40, element 3 gives 40, component 1 of the vector gives 20, and
// 60 is stored. The address must point to at least 16 readable bytes.
const CorpusProgram PhysicalPointerLoad = { .name = "physical_pointer_load", .text = R"(
  %ep = EntryPoint void %main 32
  SetCsWorkgroupSize void %ep 1 1 1
  %address = DclPushData u64 %ep 0 32
  %out = DclUav u32[] %ep 0 0 1 2 0
  %c0 = Constant u32 0
  %c1 = Constant u32 1
  %c3 = Constant u32 3
  %main = Function void
  %entry = Label void 0
  %a = PushDataLoad u64 %address null
  %readable = Pointer u32[] %a 2
  %value = MemoryLoad u32 %readable %c3 4
  %vector = Pointer u32x4 %a 2
  %whole = MemoryLoad u32x4 %vector null 16
  %w = CompositeExtract u32 %whole %c1
  %sum = IAdd u32 %value %w
  %d = DescriptorLoad void %out null
  BufferStore void %d %c0 %sum
  Return void
  FunctionEnd void
)" };

// A program added here is picked up by every test that walks the corpus. Its name becomes part of
// a test name, so it must be unique and hold just letters, digits and underscores.
const CorpusProgram Programs[] = {
  ComputeClearImage,
  BlitVertex,
  BlitPixel,
  TypedBufferCopy,
  MultisampleResolve,
  LoopWithPhis,
  Atomics,
  PhysicalPointerLoad,
};

}

// The span views a static array, so it stays valid and separate calls give iterators into the same
// range.
std::span<const CorpusProgram> getCorpus() {
  return Programs;
}

// Each call parses the text anew, so a caller can run passes over the result without affecting
// other tests.
IrProgram parseCorpusProgram(const CorpusProgram& program) {
  IrProgram parsed = parseIr(program.text);
  // The texts write their descriptor loads with type void; the real types are filled in here,
  // before lowering.
  resolveDescriptorTypes(parsed);
  return parsed;
}

}
