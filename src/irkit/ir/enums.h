#pragma once

#include <cstdint>
#include <iosfwd>

#include "irkit/ir/flags.h"

namespace irkit::ir {

// Enumerations carried in literal operands. The values are stored in
// serialized IR and must not change. Each prints its enumerator name; any
// other value prints as the type name and the decimal value in brackets.

// Structure of a block, the last operand of its Label.
enum class Construct : uint32_t {
  None = 0,
  StructuredSelection = 1,
  StructuredLoop = 2,
};

// Shape of a buffer or image resource.
enum class ResourceKind : uint32_t {
  BufferTyped = 0,
  BufferStructured = 1,
  BufferRaw = 2,
  Image1D = 3,
  Image1DArray = 4,
  Image2D = 5,
  Image2DArray = 6,
  Image2DMS = 7,
  Image2DMSArray = 8,
  ImageCube = 9,
  ImageCubeArray = 10,
  Image3D = 11,
};

// Whether images of the kind have array layers.
constexpr bool isArrayedResource(ResourceKind kind) {
  return kind == ResourceKind::Image1DArray || kind == ResourceKind::Image2DArray ||
         kind == ResourceKind::Image2DMSArray || kind == ResourceKind::ImageCubeArray;
}

constexpr bool isMultisampledResource(ResourceKind kind) {
  return kind == ResourceKind::Image2DMS || kind == ResourceKind::Image2DMSArray;
}

// Input or output primitive; 7 to 38 are patches of 1 to 32 control points
// (see makePatchPrimitive) and 6 names nothing.
enum class PrimitiveType : uint32_t {
  Points = 0,
  Lines = 1,
  LinesAdj = 2,
  Triangles = 3,
  TrianglesAdj = 4,
  Quads = 5,
};

// Winding order of tessellated triangles.
enum class TessWindingOrder : uint32_t {
  Ccw = 0,
  Cw = 1,
};

// Spacing of tessellated edges.
enum class TessPartitioning : uint32_t {
  Integer = 0,
  FractOdd = 1,
  FractEven = 2,
};

// Built-in inputs and outputs.
enum class BuiltIn : uint32_t {
  Position = 0,
  ClipDistance = 1,
  CullDistance = 2,
  VertexId = 3,
  InstanceId = 4,
  PrimitiveId = 5,
  LayerIndex = 6,
  ViewportIndex = 7,
  GsVertexCountIn = 8,
  GsInstanceId = 9,
  TessControlPointCountIn = 10,
  TessControlPointId = 11,
  TessCoord = 12,
  TessFactorInner = 13,
  TessFactorOuter = 14,
  SampleCount = 15,
  SampleId = 16,
  SamplePosition = 17,
  SampleMask = 18,
  IsFrontFace = 19,
  Depth = 20,
  StencilRef = 21,
  IsFullyCovered = 22,
  WorkgroupId = 23,
  GlobalThreadId = 24,
  LocalThreadId = 25,
  LocalThreadIndex = 26,
  PointSize = 27,
  TessFactorLimit = 28,
  PointCoord = 29,
  LegacyAlphaTest = 30,
  LegacyFog = 31,
  LegacyClipPlanes = 32,
  LegacyPointArgs = 33,
  LegacySamplerState = 34,
  LegacyTextureStage = 35,
  ConstBool = 36,
  ConstInt = 37,
  ConstFloat = 38,
};

// Operation of an atomic op, its last operand.
enum class AtomicOp : uint32_t {
  Load = 0,
  Store = 1,
  Exchange = 2,
  CompareExchange = 3,
  Add = 4,
  Sub = 5,
  SMin = 6,
  SMax = 7,
  UMin = 8,
  UMax = 9,
  And = 10,
  Or = 11,
  Xor = 12,
  Inc = 13,
  Dec = 14,
};

// Interpolation of a pixel-shader input.
enum class InterpolationMode : uint32_t {
  Flat = 1,
  Centroid = 2,
  Sample = 4,
  NoPerspective = 8,
};
template<> struct IsFlagEnum<InterpolationMode> : std::true_type { };

// Access properties of a UAV declaration or pointer.
enum class UavFlag : uint32_t {
  Coherent = 1,
  ReadOnly = 2,
  WriteOnly = 4,
  RasterizerOrdered = 8,
  FixedFormat = 16,
};
template<> struct IsFlagEnum<UavFlag> : std::true_type { };

// Shader stages.
enum class ShaderStage : uint32_t {
  Pixel = 1,
  Vertex = 2,
  Geometry = 4,
  Hull = 8,
  Domain = 16,
  Compute = 32,
};
template<> struct IsFlagEnum<ShaderStage> : std::true_type { };

// Scopes of execution, memory and uniformity, narrowest first.
enum class Scope : uint8_t {
  Thread = 0,
  Quad = 1,
  Subgroup = 2,
  Workgroup = 3,
  Global = 4,
};

// Memory kinds a barrier or lock covers.
enum class MemoryType : uint32_t {
  Lds = 1,
  Uav = 2,
};
template<> struct IsFlagEnum<MemoryType> : std::true_type { };

// Precision of a derivative.
enum class DerivativeMode : uint32_t {
  Default = 0,
  Coarse = 1,
  Fine = 2,
};

// Granularity of rasterizer-ordered locking.
enum class RovScope : uint32_t {
  Sample = 1,
  Pixel = 2,
  VrsBlock = 4,
};
template<> struct IsFlagEnum<RovScope> : std::true_type { };

// Float rounding modes.
enum class RoundMode : uint32_t {
  Zero = 1,
  NearestEven = 2,
  NegativeInf = 4,
  PositiveInf = 8,
};
template<> struct IsFlagEnum<RoundMode> : std::true_type { };

// Handling of float denormals.
enum class DenormMode : uint32_t {
  Flush = 1,
  Preserve = 2,
};

constexpr uint32_t PrimitivePatchBase = 6;

// A patch primitive of the given number of control points (1 to 32).
constexpr PrimitiveType makePatchPrimitive(uint32_t controlPoints) {
  return PrimitiveType(PrimitivePatchBase + controlPoints);
}

// Flag types print one flag each; a combined set prints the fallback form.
std::ostream& operator<<(std::ostream& os, Construct value);
std::ostream& operator<<(std::ostream& os, ResourceKind value);
std::ostream& operator<<(std::ostream& os, PrimitiveType value);
std::ostream& operator<<(std::ostream& os, TessWindingOrder value);
std::ostream& operator<<(std::ostream& os, TessPartitioning value);
std::ostream& operator<<(std::ostream& os, BuiltIn value);
std::ostream& operator<<(std::ostream& os, AtomicOp value);
std::ostream& operator<<(std::ostream& os, InterpolationMode value);
std::ostream& operator<<(std::ostream& os, UavFlag value);
std::ostream& operator<<(std::ostream& os, ShaderStage value);
std::ostream& operator<<(std::ostream& os, Scope value);
std::ostream& operator<<(std::ostream& os, MemoryType value);
std::ostream& operator<<(std::ostream& os, DerivativeMode value);
std::ostream& operator<<(std::ostream& os, RovScope value);
std::ostream& operator<<(std::ostream& os, RoundMode value);
std::ostream& operator<<(std::ostream& os, DenormMode value);

}
