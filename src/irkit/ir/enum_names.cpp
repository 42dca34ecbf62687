/*
 * Turns the enumerations of the IR's literal operands into text for streams. The operators share
 * one shape: a switch without a default label returns the text of a listed value, and whatever
 * drops out of the switch goes to a common helper that prints the type name and the number. An
 * unlisted value is therefore still printed and not rejected, which matters for flag sets, whose
 * combinations have no enumerator. Only the primitive operator does work ahead of its switch, for
 * the range of patch values. Nothing is kept between calls except the formatting state of the
 * caller's stream.
 */
#include "irkit/ir/enums.h"

#include <ostream>

namespace irkit::ir {

namespace {

// The cast to uint32_t lets one template serve enums of different underlying types. It also makes
// Scope, which is stored in a uint8_t, print as a number; streaming a uint8_t would print a
// character.
template<typename E>
std::ostream& printFallback(std::ostream& os, const char* typeName, E value) {
  // Selects decimal explicitly because the stream may arrive in hex mode. The manipulator is
  // sticky, so the stream stays decimal after the call.
  return os << typeName << "(" << std::dec << uint32_t(value) << ")";
}

}

// Leaving out a default label lets compilers that check enum switches report an enumerator added
// without a case. The return after the switch is still needed, since a Construct can hold any
// uint32_t: 3 prints as Construct(3).
std::ostream& operator<<(std::ostream& os, Construct value) {
  switch (value) {
    case Construct::None: return os << "None";
    case Construct::StructuredSelection: return os << "StructuredSelection";
    case Construct::StructuredLoop: return os << "StructuredLoop";
  }
  return printFallback(os, "Construct", value);
}

// The cases cover the contiguous values 0 to 11, so 12 is the first that prints in the fallback
// form, as ResourceKind(12).
std::ostream& operator<<(std::ostream& os, ResourceKind value) {
  switch (value) {
    case ResourceKind::BufferTyped: return os << "BufferTyped";
    case ResourceKind::BufferStructured: return os << "BufferStructured";
    case ResourceKind::BufferRaw: return os << "BufferRaw";
    case ResourceKind::Image1D: return os << "Image1D";
    case ResourceKind::Image1DArray: return os << "Image1DArray";
    case ResourceKind::Image2D: return os << "Image2D";
    case ResourceKind::Image2DArray: return os << "Image2DArray";
    case ResourceKind::Image2DMS: return os << "Image2DMS";
    case ResourceKind::Image2DMSArray: return os << "Image2DMSArray";
    case ResourceKind::ImageCube: return os << "ImageCube";
    case ResourceKind::ImageCubeArray: return os << "ImageCubeArray";
    case ResourceKind::Image3D: return os << "Image3D";
  }
  return printFallback(os, "ResourceKind", value);
}

// Patches have no enumerators of their own, so they are recognised by number and the control point
// count is recovered by subtracting the base that makePatchPrimitive added.
std::ostream& operator<<(std::ostream& os, PrimitiveType value) {
  uint32_t raw = uint32_t(value);
  // The lower bound is exclusive because a patch has at least one control point: raw 7 prints
  // Patch<1> and 38 prints Patch<32>, while 6 and 39 go on to the switch and end as
  // PrimitiveType(6) and PrimitiveType(39).
  if (raw > PrimitivePatchBase && raw <= PrimitivePatchBase + 32u)
    return os << "Patch<" << std::dec << (raw - PrimitivePatchBase) << ">";
  // The named values end at 5, below the patch range, so testing for patches first hides none of
  // them.
  switch (value) {
    case PrimitiveType::Points: return os << "Points";
    case PrimitiveType::Lines: return os << "Lines";
    case PrimitiveType::LinesAdj: return os << "LinesAdj";
    case PrimitiveType::Triangles: return os << "Triangles";
    case PrimitiveType::TrianglesAdj: return os << "TrianglesAdj";
    case PrimitiveType::Quads: return os << "Quads";
  }
  return printFallback(os, "PrimitiveType", value);
}

// Zero is a real value here, Ccw, so a zero operand prints a name; 2 and above print as a number.
std::ostream& operator<<(std::ostream& os, TessWindingOrder value) {
  switch (value) {
    case TessWindingOrder::Ccw: return os << "Ccw";
    case TessWindingOrder::Cw: return os << "Cw";
  }
  return printFallback(os, "TessWindingOrder", value);
}

// Values 0 to 2 are named; 3 would print as TessPartitioning(3).
std::ostream& operator<<(std::ostream& os, TessPartitioning value) {
  switch (value) {
    case TessPartitioning::Integer: return os << "Integer";
    case TessPartitioning::FractOdd: return os << "FractOdd";
    case TessPartitioning::FractEven: return os << "FractEven";
  }
  return printFallback(os, "TessPartitioning", value);
}

// The texts are plain string literals, not derived from the identifiers, so renaming an enumerator
// leaves the output as it was. The cases run from 0 to 38; a new enumerator prints as BuiltIn(39)
// until it gets a case.
std::ostream& operator<<(std::ostream& os, BuiltIn value) {
  switch (value) {
    case BuiltIn::Position: return os << "Position";
    case BuiltIn::ClipDistance: return os << "ClipDistance";
    case BuiltIn::CullDistance: return os << "CullDistance";
    case BuiltIn::VertexId: return os << "VertexId";
    case BuiltIn::InstanceId: return os << "InstanceId";
    case BuiltIn::PrimitiveId: return os << "PrimitiveId";
    case BuiltIn::LayerIndex: return os << "LayerIndex";
    case BuiltIn::ViewportIndex: return os << "ViewportIndex";
    case BuiltIn::GsVertexCountIn: return os << "eGsVertexCountIn";
    case BuiltIn::GsInstanceId: return os << "GsInstanceId";
    case BuiltIn::TessControlPointCountIn: return os << "TessControlPointCountIn";
    case BuiltIn::TessControlPointId: return os << "TessControlPointId";
    case BuiltIn::TessCoord: return os << "TessCoord";
    case BuiltIn::TessFactorInner: return os << "TessFactorInner";
    case BuiltIn::TessFactorOuter: return os << "TessFactorOuter";
    case BuiltIn::SampleCount: return os << "SampleCount";
    case BuiltIn::SampleId: return os << "SampleId";
    case BuiltIn::SamplePosition: return os << "SamplePosition";
    case BuiltIn::SampleMask: return os << "SampleMask";
    case BuiltIn::IsFrontFace: return os << "IsFrontFace";
    case BuiltIn::Depth: return os << "Depth";
    case BuiltIn::StencilRef: return os << "StencilRef";
    case BuiltIn::IsFullyCovered: return os << "IsFullyCovered";
    case BuiltIn::WorkgroupId: return os << "WorkgroupId";
    case BuiltIn::GlobalThreadId: return os << "GlobalThreadId";
    case BuiltIn::LocalThreadId: return os << "LocalThreadId";
    case BuiltIn::LocalThreadIndex: return os << "LocalThreadIndex";
    case BuiltIn::PointSize: return os << "PointSize";
    case BuiltIn::TessFactorLimit: return os << "TessFactorLimit";
    case BuiltIn::PointCoord: return os << "PointCoord";
    case BuiltIn::LegacyAlphaTest: return os << "LegacyAlphaTest";
    case BuiltIn::LegacyFog: return os << "LegacyFog";
    case BuiltIn::LegacyClipPlanes: return os << "LegacyClipPlanes";
    case BuiltIn::LegacyPointArgs: return os << "LegacyPointArgs";
    case BuiltIn::LegacySamplerState: return os << "LegacySamplerState";
    case BuiltIn::LegacyTextureStage: return os << "LegacyTextureStage";
    case BuiltIn::ConstBool: return os << "ConstBool";
    case BuiltIn::ConstInt: return os << "ConstInt";
    case BuiltIn::ConstFloat: return os << "ConstFloat";
  }
  return printFallback(os, "BuiltIn", value);
}

// Covers the values 0 to 14. The operations are alternatives, not bits, so a number from 15 up has
// no meaning as a combination and prints as AtomicOp(15) and so on.
std::ostream& operator<<(std::ostream& os, AtomicOp value) {
  switch (value) {
    case AtomicOp::Load: return os << "Load";
    case AtomicOp::Store: return os << "Store";
    case AtomicOp::Exchange: return os << "Exchange";
    case AtomicOp::CompareExchange: return os << "CompareExchange";
    case AtomicOp::Add: return os << "Add";
    case AtomicOp::Sub: return os << "Sub";
    case AtomicOp::SMin: return os << "SMin";
    case AtomicOp::SMax: return os << "SMax";
    case AtomicOp::UMin: return os << "UMin";
    case AtomicOp::UMax: return os << "UMax";
    case AtomicOp::And: return os << "And";
    case AtomicOp::Or: return os << "Or";
    case AtomicOp::Xor: return os << "Xor";
    case AtomicOp::Inc: return os << "Inc";
    case AtomicOp::Dec: return os << "dec";
  }
  return printFallback(os, "AtomicOp", value);
}

// Compares the whole value, not single bits: Centroid | NoPerspective is 2 | 8 and prints as
// InterpolationMode(10), and an empty set prints as InterpolationMode(0).
std::ostream& operator<<(std::ostream& os, InterpolationMode value) {
  switch (value) {
    case InterpolationMode::Flat: return os << "Flat";
    case InterpolationMode::Centroid: return os << "Centroid";
    case InterpolationMode::Sample: return os << "Sample";
    case InterpolationMode::NoPerspective: return os << "NoPerspective";
  }
  return printFallback(os, "InterpolationMode", value);
}

// Coherent | WriteOnly is 1 | 4 and prints as UavFlag(5). A caller that wants the names in a set
// has to pass its bits one at a time.
std::ostream& operator<<(std::ostream& os, UavFlag value) {
  switch (value) {
    case UavFlag::Coherent: return os << "Coherent";
    case UavFlag::ReadOnly: return os << "ReadOnly";
    case UavFlag::WriteOnly: return os << "WriteOnly";
    case UavFlag::RasterizerOrdered: return os << "RasterizerOrdered";
    case UavFlag::FixedFormat: return os << "FixedFormat";
  }
  return printFallback(os, "UavFlag", value);
}

// A single stage prints its name; a mask of several does not, so Pixel | Vertex gives
// ShaderStage(3).
std::ostream& operator<<(std::ostream& os, ShaderStage value) {
  switch (value) {
    case ShaderStage::Pixel: return os << "Pixel";
    case ShaderStage::Vertex: return os << "Vertex";
    case ShaderStage::Geometry: return os << "Geometry";
    case ShaderStage::Hull: return os << "Hull";
    case ShaderStage::Domain: return os << "Domain";
    case ShaderStage::Compute: return os << "Compute";
  }
  return printFallback(os, "ShaderStage", value);
}

// The only enumeration here with an 8-bit underlying type, which the fallback widens before
// printing, so 5 appears as Scope(5).
std::ostream& operator<<(std::ostream& os, Scope value) {
  switch (value) {
    case Scope::Thread: return os << "Thread";
    case Scope::Quad: return os << "Quad";
    case Scope::Subgroup: return os << "Subgroup";
    case Scope::Workgroup: return os << "Workgroup";
    case Scope::Global: return os << "Global";
  }
  return printFallback(os, "Scope", value);
}

// Lds | Uav, a set covering both kinds, prints as MemoryType(3).
std::ostream& operator<<(std::ostream& os, MemoryType value) {
  switch (value) {
    case MemoryType::Lds: return os << "Lds";
    case MemoryType::Uav: return os << "Uav";
  }
  return printFallback(os, "MemoryType", value);
}

// Not a flag type: 0 is the named Default, and 3 is an unknown value, not Coarse and Fine
// together.
std::ostream& operator<<(std::ostream& os, DerivativeMode value) {
  switch (value) {
    case DerivativeMode::Default: return os << "Default";
    case DerivativeMode::Coarse: return os << "Coarse";
    case DerivativeMode::Fine: return os << "Fine";
  }
  return printFallback(os, "DerivativeMode", value);
}

// The scopes are bits, so Sample | Pixel prints as RovScope(3) and only 1, 2 and 4 have names.
std::ostream& operator<<(std::ostream& os, RovScope value) {
  switch (value) {
    case RovScope::Sample: return os << "Sample";
    case RovScope::Pixel: return os << "Pixel";
    case RovScope::VrsBlock: return os << "VrsBlock";
  }
  return printFallback(os, "RovScope", value);
}

// A set of supported modes such as Zero | NearestEven prints as RoundMode(3); 0 prints as
// RoundMode(0).
std::ostream& operator<<(std::ostream& os, RoundMode value) {
  switch (value) {
    case RoundMode::Zero: return os << "Zero";
    case RoundMode::NearestEven: return os << "NearestEven";
    case RoundMode::NegativeInf: return os << "NegativeInf";
    case RoundMode::PositiveInf: return os << "PositiveInf";
  }
  return printFallback(os, "RoundMode", value);
}

// The values start at 1, so a zero operand prints as DenormMode(0) and not as a mode.
std::ostream& operator<<(std::ostream& os, DenormMode value) {
  switch (value) {
    case DenormMode::Flush: return os << "Flush";
    case DenormMode::Preserve: return os << "Preserve";
  }
  return printFallback(os, "DenormMode", value);
}

}
