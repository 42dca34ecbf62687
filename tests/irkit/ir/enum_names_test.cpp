#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "irkit/ir/enums.h"
#include "irkit/ir/op_flag.h"
#include "irkit/ir/ssa_def.h"
#include "irkit/ir/stream_text.h"

using namespace irkit::ir;

namespace {

// Every value of every enumeration carried in literals, with a few values
// past the end and, for flag types, combined sets: "value=printed".
constexpr const char* EnumGolden = R"(
Construct: 0=None 1=StructuredSelection 2=StructuredLoop 3=Construct(3)
ResourceKind: 0=BufferTyped 1=BufferStructured 2=BufferRaw 3=Image1D 4=Image1DArray 5=Image2D 6=Image2DArray
  7=Image2DMS 8=Image2DMSArray 9=ImageCube 10=ImageCubeArray 11=Image3D 12=ResourceKind(12)
PrimitiveType: 0=Points 1=Lines 2=LinesAdj 3=Triangles 4=TrianglesAdj 5=Quads 6=PrimitiveType(6) 7=Patch<1>
  8=Patch<2> 9=Patch<3> 10=Patch<4> 11=Patch<5> 12=Patch<6> 13=Patch<7> 14=Patch<8> 15=Patch<9> 16=Patch<10>
  17=Patch<11> 18=Patch<12> 19=Patch<13> 20=Patch<14> 21=Patch<15> 22=Patch<16> 23=Patch<17> 24=Patch<18>
  25=Patch<19> 26=Patch<20> 27=Patch<21> 28=Patch<22> 29=Patch<23> 30=Patch<24> 31=Patch<25> 32=Patch<26>
  33=Patch<27> 34=Patch<28> 35=Patch<29> 36=Patch<30> 37=Patch<31> 38=Patch<32> 39=PrimitiveType(39)
TessWindingOrder: 0=Ccw 1=Cw 2=TessWindingOrder(2)
TessPartitioning: 0=Integer 1=FractOdd 2=FractEven 3=TessPartitioning(3)
BuiltIn: 0=Position 1=ClipDistance 2=CullDistance 3=VertexId 4=InstanceId 5=PrimitiveId 6=LayerIndex
  7=ViewportIndex 8=eGsVertexCountIn 9=GsInstanceId 10=TessControlPointCountIn 11=TessControlPointId
  12=TessCoord 13=TessFactorInner 14=TessFactorOuter 15=SampleCount 16=SampleId 17=SamplePosition
  18=SampleMask 19=IsFrontFace 20=Depth 21=StencilRef 22=IsFullyCovered 23=WorkgroupId 24=GlobalThreadId
  25=LocalThreadId 26=LocalThreadIndex 27=PointSize 28=TessFactorLimit 29=PointCoord 30=LegacyAlphaTest
  31=LegacyFog 32=LegacyClipPlanes 33=LegacyPointArgs 34=LegacySamplerState 35=LegacyTextureStage 36=ConstBool
  37=ConstInt 38=ConstFloat 39=BuiltIn(39)
AtomicOp: 0=Load 1=Store 2=Exchange 3=CompareExchange 4=Add 5=Sub 6=SMin 7=SMax 8=UMin 9=UMax 10=And 11=Or
  12=Xor 13=Inc 14=dec 15=AtomicOp(15)
InterpolationMode: 0=InterpolationMode(0) 1=Flat 2=Centroid 3=InterpolationMode(3) 4=Sample 8=NoPerspective
  16=InterpolationMode(16)
UavFlag: 0=UavFlag(0) 1=Coherent 2=ReadOnly 3=UavFlag(3) 4=WriteOnly 8=RasterizerOrdered 16=FixedFormat
  32=UavFlag(32)
ShaderStage: 0=ShaderStage(0) 1=Pixel 2=Vertex 3=ShaderStage(3) 4=Geometry 8=Hull 16=Domain 32=Compute
  64=ShaderStage(64)
Scope: 0=Thread 1=Quad 2=Subgroup 3=Workgroup 4=Global 5=Scope(5)
MemoryType: 0=MemoryType(0) 1=Lds 2=Uav 3=MemoryType(3) 4=MemoryType(4)
DerivativeMode: 0=Default 1=Coarse 2=Fine 3=DerivativeMode(3)
RovScope: 0=RovScope(0) 1=Sample 2=Pixel 3=RovScope(3) 4=VrsBlock 8=RovScope(8)
RoundMode: 0=RoundMode(0) 1=Zero 2=NearestEven 3=RoundMode(3) 4=NegativeInf 8=PositiveInf 16=RoundMode(16)
DenormMode: 0=DenormMode(0) 1=Flush 2=Preserve 3=DenormMode(3)
)";

template<typename E>
std::string listValues(const char* name, std::initializer_list<uint32_t> values) {
  std::stringstream stream;
  stream << name << ":";
  for (uint32_t value : values)
    stream << " " << std::dec << value << "=" << E(value);
  return stream.str();
}

template<typename E>
std::string listRange(const char* name, uint32_t first, uint32_t last) {
  std::stringstream stream;
  stream << name << ":";
  for (uint32_t value = first; value <= last; value++)
    stream << " " << std::dec << value << "=" << E(value);
  return stream.str();
}

// Splits a listing into one line per enumeration; a token ending in ':'
// starts the next one, so golden lines may wrap anywhere.
std::vector<std::string> splitSections(const std::string& text) {
  std::vector<std::string> sections;
  std::stringstream stream(text);
  std::string token;
  while (stream >> token) {
    if (token.back() == ':' || sections.empty())
      sections.push_back(token);
    else
      sections.back() += " " + token;
  }
  return sections;
}

}

TEST(IrkitEnums, GoldenNames) {
  std::vector<std::string> actual = {
    listRange<Construct>("Construct", 0, 3),
    listRange<ResourceKind>("ResourceKind", 0, 12),
    listRange<PrimitiveType>("PrimitiveType", 0, 39),
    listRange<TessWindingOrder>("TessWindingOrder", 0, 2),
    listRange<TessPartitioning>("TessPartitioning", 0, 3),
    listRange<BuiltIn>("BuiltIn", 0, 39),
    listRange<AtomicOp>("AtomicOp", 0, 15),
    listValues<InterpolationMode>("InterpolationMode", { 0, 1, 2, 3, 4, 8, 16 }),
    listValues<UavFlag>("UavFlag", { 0, 1, 2, 3, 4, 8, 16, 32 }),
    listValues<ShaderStage>("ShaderStage", { 0, 1, 2, 3, 4, 8, 16, 32, 64 }),
    listRange<Scope>("Scope", 0, 5),
    listRange<MemoryType>("MemoryType", 0, 4),
    listRange<DerivativeMode>("DerivativeMode", 0, 3),
    listValues<RovScope>("RovScope", { 0, 1, 2, 3, 4, 8 }),
    listValues<RoundMode>("RoundMode", { 0, 1, 2, 3, 4, 8, 16 }),
    listRange<DenormMode>("DenormMode", 0, 3),
  };

  std::string listing;
  for (const std::string& line : actual)
    listing += line + "\n";

  actual = splitSections(listing);
  std::vector<std::string> expected = splitSections(EnumGolden);
  ASSERT_EQ(expected.size(), actual.size());
  for (size_t i = 0; i < expected.size(); i++)
    EXPECT_EQ(expected[i], actual[i]);
}

TEST(IrkitEnums, ScopePrintsItsLowByte) {
  EXPECT_EQ("Scope(255)", print(Scope(255)));
  EXPECT_EQ("PrimitiveType(6)", print(PrimitiveType(6)));
  EXPECT_EQ("PrimitiveType(39)", print(PrimitiveType(39)));
  EXPECT_EQ("Patch<32>", print(makePatchPrimitive(32)));
}

TEST(IrkitEnums, FallbackLeavesTheStreamDecimal) {
  std::stringstream stream;
  stream << std::hex << UavFlag(3) << " " << 20;
  EXPECT_EQ("UavFlag(3) 20", stream.str());
}

TEST(IrkitEnums, FlagSetOperators) {
  UavFlag flags = UavFlag::ReadOnly | UavFlag::Coherent;
  EXPECT_EQ(UavFlag(3), flags);
  EXPECT_TRUE(hasAnyFlag(flags, UavFlag::ReadOnly));
  EXPECT_FALSE(hasAnyFlag(flags, UavFlag::WriteOnly));
  flags &= ~UavFlag::Coherent;
  EXPECT_EQ(UavFlag::ReadOnly, flags);
}

TEST(IrkitEnums, OpFlagNames) {
  const std::pair<uint32_t, const char*> cases[] = {
    { 0, "OpFlag(0)" }, { 1, "precise" }, { 2, "invariant" }, { 3, "OpFlag(3)" },
    { 4, "nonuniform" }, { 8, "sparsefeedback" }, { 16, "nonan" }, { 32, "noinf" },
    { 64, "nosz" }, { 128, "inbounds" }, { 255, "OpFlag(255)" },
  };
  for (const auto& c : cases)
    EXPECT_EQ(c.second, print(OpFlag(c.first)));
}

TEST(IrkitEnums, SsaDefNames) {
  EXPECT_EQ("null", print(SsaDef()));
  EXPECT_EQ("%1", print(SsaDef(1)));
  EXPECT_EQ("%4096", print(SsaDef(4096)));
  EXPECT_EQ("%4294967295", print(SsaDef(0xffffffffu)));

  std::stringstream stream;
  stream << std::hex << SsaDef(255);
  EXPECT_EQ("%255", stream.str());
}
