// Scalarisation. The lowering and the drivers behind it handle scalar
// arithmetic best, and splitting exposes each component to CSE and
// dead-operation removal: a component nobody reads is no longer computed.
// Vectors of 8- and 16-bit components may stay in 32-bit pieces, which
// hardware executes packed.

#include "irkit/passes/scalarize_pass.h"

#include <algorithm>
#include <utility>

namespace irkit::ir {

namespace {

// Selects the handler that scalarizeOps calls. Packed ops may stay in 32-bit pieces when the
// option asks for it, while Single ops go down to one component regardless.
enum class SplitClass : uint8_t {
  None,
  Phi,
  Cast,
  Packed,
  Single,
};

SplitClass classifyOp(OpCode opCode) {
  switch (opCode) {
    case OpCode::Phi:
      return SplitClass::Phi;

    case OpCode::Cast:
    case OpCode::ConsumeAs:
      return SplitClass::Cast;

    case OpCode::FAbs:
    case OpCode::FNeg:
    case OpCode::FAdd:
    case OpCode::FSub:
    case OpCode::FMul:
    case OpCode::FMulLegacy:
    case OpCode::FMad:
    case OpCode::FMadLegacy:
    case OpCode::FDiv:
    case OpCode::FRcp:
    case OpCode::FFract:
    case OpCode::FRound:
    case OpCode::FMin:
    case OpCode::FMax:
    case OpCode::FClamp:
    case OpCode::FSgn:
    case OpCode::IAnd:
    case OpCode::IOr:
    case OpCode::IXor:
    case OpCode::INot:
    case OpCode::IBitInsert:
    case OpCode::UBitExtract:
    case OpCode::SBitExtract:
    case OpCode::IShl:
    case OpCode::SShr:
    case OpCode::UShr:
    case OpCode::IBitCount:
    case OpCode::IBitReverse:
    case OpCode::IFindLsb:
    case OpCode::SFindMsb:
    case OpCode::UFindMsb:
    case OpCode::IAdd:
    case OpCode::ISub:
    case OpCode::IAbs:
    case OpCode::INeg:
    case OpCode::IMul:
    case OpCode::SMin:
    case OpCode::SMax:
    case OpCode::SClamp:
    case OpCode::UMin:
    case OpCode::UMax:
    case OpCode::UClamp:
      return SplitClass::Packed;

    // IAddCarry, ISubBorrow, SMulExtended and UMulExtended are absent on
    // purpose: they take scalars and return a (low, high) pair, which a split
    // would tear into two ops that each lose half of the result. The
    // interpolation ops stay vectors too: their operand is the input
    // declaration itself, of which an extract is no valid piece.
    case OpCode::FSqrt:
    case OpCode::FRsq:
    case OpCode::FExp2:
    case OpCode::FLog2:
    case OpCode::FSin:
    case OpCode::FCos:
    case OpCode::FPow:
    case OpCode::FPowLegacy:
    case OpCode::FLog2Legacy:
    case OpCode::UDiv:
    case OpCode::UMod:
    case OpCode::UMSad:
    case OpCode::ConvertFtoF:
    case OpCode::ConvertFtoI:
    case OpCode::ConvertItoF:
    case OpCode::ConvertItoI:
    case OpCode::FEq:
    case OpCode::FNe:
    case OpCode::FLt:
    case OpCode::FLe:
    case OpCode::FGt:
    case OpCode::FGe:
    case OpCode::FIsNan:
    case OpCode::IEq:
    case OpCode::INe:
    case OpCode::SLt:
    case OpCode::SLe:
    case OpCode::SGt:
    case OpCode::SGe:
    case OpCode::ULt:
    case OpCode::ULe:
    case OpCode::UGt:
    case OpCode::UGe:
    case OpCode::BAnd:
    case OpCode::BOr:
    case OpCode::BEq:
    case OpCode::BNe:
    case OpCode::BNot:
    case OpCode::Select:
    case OpCode::DerivX:
    case OpCode::DerivY:
      return SplitClass::Single;

    // Unlisted ops are stepped over untouched. An op may only be listed if it works component by
    // component, because splitOp cuts its vector operands at matching offsets.
    default:
      return SplitClass::None;
  }
}

// Every decision reads only the first member of a Type.
BasicType getFirstBasicType(const Type& type) {
  // A type without members gives a default BasicType, which the handlers treat as no vector and
  // leave alone.
  return type.getStructMemberCount() ? type.getBaseType(0) : BasicType();
}

bool isVector(BasicType type) {
  return type.getVectorSize() >= 2u;
}

}

ScalarizePass::ScalarizePass(Builder& builder, const Options& options)
: m_builder(builder), m_options(options) { }

ScalarizePass::~ScalarizePass() = default;

void ScalarizePass::runPass(Builder& builder, const Options& options) {
  ScalarizePass pass(builder, options);
  pass.run();
}

void ScalarizePass::run() {
  scalarizeOps();
  // One cleanup step can expose work for the next, so it repeats until a step reports no change.
  while (cleanupVectors())
    continue;
}

// Each handler returns the def where the walk resumes. For an op left whole that is the next def;
// after a split it is the joined vector, whose CompositeConstruct classifies as None and is
// stepped over. Phis resume at their first piece instead.
void ScalarizePass::scalarizeOps() {
  SsaDef def = m_builder.getCodeStart();
  while (def) {
    switch (classifyOp(m_builder.getOp(def).getOpCode())) {
      case SplitClass::None:
        def = m_builder.getNextDef(def);
        break;
      case SplitClass::Phi:
        def = scalarizePhi(def);
        break;
      case SplitClass::Cast:
        def = scalarizeCast(def);
        break;
      case SplitClass::Packed:
        def = scalarizeOp(def, true);
        break;
      case SplitClass::Single:
        def = scalarizeOp(def, false);
        break;
    }
  }
}

uint32_t ScalarizePass::getPieceSize(ScalarType type) const {
  // With packing on, 8-bit components give pieces of 4 and 16-bit ones pieces of 2. For 64-bit
  // ones 4 / 8 is 0, which the max lifts to 1. A type of size zero returns early, before the
  // division.
  uint32_t bytes = scalarByteSize(type);
  if (!m_options.keepPackedVectors || !bytes)
    return 1u;
  return std::max(4u / bytes, 1u);
}

SsaDef ScalarizePass::scalarizeOp(SsaDef def, bool allowPacked) {
  BasicType type = getFirstBasicType(m_builder.getOp(def).getType());
  if (!isVector(type))
    return m_builder.getNextDef(def);

  uint32_t pieceSize = allowPacked ? getPieceSize(type.getBaseType()) : 1u;
  // A vector that fills exactly one piece, such as f16x2 with packing, is already in final form. A
  // shorter one is still split: u8x2 against a piece size of 4 ends up as two scalars.
  if (type.getVectorSize() == pieceSize)
    return m_builder.getNextDef(def);

  return splitOp(def, pieceSize, pieceSize);
}

SsaDef ScalarizePass::scalarizeCast(SsaDef def) {
  BasicType source = getFirstBasicType(m_builder.getOperandOpOfDef(def, 0).getType());
  BasicType result = getFirstBasicType(m_builder.getOp(def).getType());
  // With a scalar on either side the cast is already a single piece, as in f16x2 to u32.
  if (!isVector(source) || !isVector(result))
    return m_builder.getNextDef(def);

  if (source.getVectorSize() == result.getVectorSize())
    return scalarizeOp(def, true);

  // Reinterpreting casts regroup components: f16x4 to u32x2 casts f16x2
  // pieces to u32 scalars whatever the packing option says.
  uint32_t common = std::min(source.getVectorSize(), result.getVectorSize());
  // For f16x4 to u32x2 common is 2, so each piece makes 1 result component from 2 source
  // components. The opposite cast makes 2 from 1.
  return splitOp(def, result.getVectorSize() / common, source.getVectorSize() / common);
}

// Cuts the op into pieces that each make resultPieceSize components from operandPieceSize
// components of every vector operand. The two sizes differ only for casts that regroup components.
SsaDef ScalarizePass::splitOp(SsaDef def, uint32_t resultPieceSize, uint32_t operandPieceSize) {
  m_builder.setCursor(def);

  // Held by copy, because ops are added below while its type, flags and operands are still being
  // read.
  const Op op = m_builder.getOp(def);
  BasicType type = getFirstBasicType(op.getType());
  uint32_t count = type.getVectorSize();
  uint32_t references = op.getFirstLiteralOperandIndex();

  util::small_vector<SsaDef, 4> pieces;
  uint32_t operandOffset = 0;

  for (uint32_t offset = 0; offset < count; offset += resultPieceSize) {
    // A last piece that would run past the end is split further: f16x3
    // becomes f16x2 and f16.
    if (offset + resultPieceSize > count) {
      // Dividing both sizes by the same number keeps their ratio. For u8x3 with a piece size of 4
      // this happens on the first round, so the result is three scalars.
      uint32_t common = std::min(resultPieceSize, operandPieceSize);
      resultPieceSize /= common;
      operandPieceSize /= common;
    }

    Op piece(op.getOpCode(), Type(BasicType(type.getBaseType(), resultPieceSize)));
    piece.setFlags(op.getFlags());

    for (uint32_t i = 0; i < op.getOperandCount(); i++) {
      // Operands before the first literal are defs and get cut; literals apply to the whole op and
      // are copied into each piece unchanged.
      if (i < references)
        piece.addOperand(extractPiece(op.getOperandDef(i), operandOffset, operandPieceSize));
      else
        piece.addOperand(op.getOperand(i));
    }

    pieces.push_back(m_builder.add(std::move(piece)));
    // Operands advance at their own rate: for f16x4 to u32x2 the result offsets are 0 and 1, the
    // operand offsets 0 and 2.
    operandOffset += operandPieceSize;
  }

  SsaDef result = assembleVector(pieces.size(), pieces.data());
  // Users move to the joined vector only once it exists, and it becomes the point where the walk
  // resumes.
  m_builder.rewriteDef(def, result);
  return result;
}

// Returns count components of value starting at first, and looks through undefs, constants and
// constructs so that no needless extract is made. New ops go in at the builder's cursor, which the
// caller must have put where value is already defined.
SsaDef ScalarizePass::extractPiece(SsaDef value, uint32_t first, uint32_t count) {
  const Op op = m_builder.getOp(value);
  BasicType type = getFirstBasicType(op.getType());
  // A scalar operand is shared by the pieces whole, whatever first and count say.
  if (!isVector(type))
    return value;

  ScalarType scalar = type.getBaseType();
  Type pieceType(BasicType(scalar, count));

  switch (op.getOpCode()) {
    case OpCode::Undef:
      return m_builder.add(Op(OpCode::Undef, pieceType));

    case OpCode::Constant: {
      Op constant(OpCode::Constant, pieceType);
      for (uint32_t i = first; i < first + count; i++)
        constant.addOperand(op.getOperand(i));
      return m_builder.add(std::move(constant));
    }

    // Split chains read the previous split's pieces without extracts.
    case OpCode::CompositeConstruct: {
      // Operand index and component index are taken as equal here. That holds for the vectors
      // buildVector makes, since it joins single components only.
      if (count == 1u)
        return op.getOperandDef(first);
      Op construct(OpCode::CompositeConstruct, pieceType);
      for (uint32_t i = first; i < first + count; i++)
        construct.addOperand(op.getOperandDef(i));
      return m_builder.add(std::move(construct));
    }

    default: {
      util::small_vector<SsaDef, 4> components;
      for (uint32_t i = first; i < first + count; i++)
        components.push_back(m_builder.add(Op::CompositeExtract(Type(scalar), value, m_builder.makeConstantU32(i))));
      // A single component needs no construct around it; longer pieces are regrouped into a small
      // vector below.
      if (count == 1u)
        return components[0];
      Op construct(OpCode::CompositeConstruct, pieceType);
      for (SsaDef component : components)
        construct.addOperand(component);
      return m_builder.add(std::move(construct));
    }
  }
}

// Joins the pieces, in component order, into one flat CompositeConstruct. Packed pieces are taken
// apart first, so that extractPiece can later index the operands by component.
SsaDef ScalarizePass::buildVector(uint32_t count, const SsaDef* pieces) {
  util::small_vector<SsaDef, 4> components;
  ScalarType scalar = ScalarType::Void;

  for (uint32_t p = 0; p < count; p++) {
    const Op piece = m_builder.getOp(pieces[p]);
    BasicType type = getFirstBasicType(piece.getType());
    // A piece without a type adds no component, and it must not overwrite the scalar type taken
    // from the others.
    if (type.isVoid())
      continue;

    scalar = type.getBaseType();
    if (!isVector(type)) {
      components.push_back(pieces[p]);
      continue;
    }

    for (uint32_t j = 0; j < type.getVectorSize(); j++) {
      switch (piece.getOpCode()) {
        case OpCode::Undef:
          components.push_back(m_builder.add(Op(OpCode::Undef, Type(scalar))));
          break;
        case OpCode::Constant:
          components.push_back(m_builder.add(Op(OpCode::Constant, Type(scalar)).addOperand(piece.getOperand(j))));
          break;
        case OpCode::CompositeConstruct:
          // The piece's own operands are reused, so a packed piece that was itself just
          // constructed costs no extracts.
          components.push_back(piece.getOperandDef(j));
          break;
        default:
          components.push_back(m_builder.add(
            Op::CompositeExtract(Type(scalar), pieces[p], m_builder.makeConstantU32(j))));
          break;
      }
    }
  }

  Op construct(OpCode::CompositeConstruct, Type(BasicType(scalar, components.size())));
  for (SsaDef component : components)
    construct.addOperand(component);
  return m_builder.add(std::move(construct));
}

SsaDef ScalarizePass::assembleVector(uint32_t count, const SsaDef* pieces) {
  // A lone piece already is the whole value, so no construct is added.
  return count == 1u ? pieces[0] : buildVector(count, pieces);
}

namespace {

// The last Phi of the run of consecutive Phi ops that starts at def.
SsaDef findLastPhi(const Builder& builder, SsaDef def) {
  SsaDef next = builder.getNextDef(def);
  while (next && builder.getOp(next).getOpCode() == OpCode::Phi) {
    def = next;
    next = builder.getNextDef(def);
  }
  return def;
}

}

// Builds one narrower phi per piece next to the old one and joins them behind the block's phis.
// The phi can't go through splitOp, because its operands must be cut where they are defined and
// not at the phi.
SsaDef ScalarizePass::scalarizePhi(SsaDef def) {
  const Op phi = m_builder.getOp(def);
  BasicType type = getFirstBasicType(phi.getType());
  if (!isVector(type))
    return m_builder.getNextDef(def);

  uint32_t pieceSize = getPieceSize(type.getBaseType());
  uint32_t count = type.getVectorSize();
  if (count == pieceSize)
    return m_builder.getNextDef(def);

  util::small_vector<SsaDef, 4> pieces;
  // Maps an incoming value to its extracted piece, so a value arriving from several blocks is cut
  // only once per piece. It is cleared after each piece because the entries belong to one offset.
  util::small_vector<std::pair<SsaDef, SsaDef>, 64> cache;

  for (uint32_t offset = 0; offset < count; offset += pieceSize) {
    // The rest goes to single components: f16x3 in pieces of 2 becomes an f16x2 phi and an f16
    // phi.
    if (offset + pieceSize > count)
      pieceSize = 1u;

    Op piece(OpCode::Phi, Type(BasicType(type.getBaseType(), pieceSize)));
    piece.setFlags(phi.getFlags());

    for (uint32_t i = 0; i < phi.getOperandCount(); i++) {
      // Operands alternate between block and value; the blocks at even positions are carried over
      // as they are.
      if (!(i & 1u)) {
        piece.addOperand(phi.getOperand(i));
        continue;
      }

      SsaDef value = phi.getOperandDef(i);
      auto cached = std::find_if(cache.begin(), cache.end(), [value] (const auto& entry) { return entry.first == value; });
      if (cached != cache.end()) {
        piece.addOperand(cached->second);
        continue;
      }

      // The extraction goes right after the value's definition, so that it
      // dominates the edge it comes in on, and never among a block's phis.
      SsaDef cursor = m_builder.getCursor();
      bool isPhi = m_builder.getOp(value).getOpCode() == OpCode::Phi;
      m_builder.setCursor(isPhi ? findLastPhi(m_builder, value) : value);
      // In a loop the value may be this very phi. The extract then reads the old vector until
      // rewriteDef below points it at the joined one.
      SsaDef extracted = extractPiece(value, offset, pieceSize);
      m_builder.setCursor(cursor);

      cache.push_back({ value, extracted });
      piece.addOperand(extracted);
    }

    // Going in before the old phi keeps the pieces within the block's run of phis.
    pieces.push_back(m_builder.addBefore(def, std::move(piece)));
    cache.clear();
  }

  // The join is no phi, so it has to wait until the run of phis has ended.
  m_builder.setCursor(findLastPhi(m_builder, def));
  SsaDef result = assembleVector(pieces.size(), pieces.data());
  m_builder.rewriteDef(def, result);
  // Resuming at the joined vector would skip the phis between here and the end of the run. The
  // pieces met again on the way are scalar or exactly one piece long, so they are not split twice.
  return pieces[0];
}

}
