#include <gtest/gtest.h>

#include <vector>

#include "irkit/ir/op.h"

using namespace irkit::ir;

namespace {

struct FactoryCase {
  Op op;
  OpCode opCode;
  Type type;
  std::vector<uint64_t> operands;
  uint32_t references;
};

const SsaDef a(11), b(12), c(13), d(14), e(15), f(16);
const Type f32(ScalarType::F32);
const Type u32(ScalarType::U32);
const Type boolType(ScalarType::Bool);
const Type f32x4Type(BasicType(ScalarType::F32, 4));

std::vector<FactoryCase> makeCases() {
  std::vector<FactoryCase> cases;
  auto add = [&] (Op op, OpCode opCode, Type type, std::vector<uint64_t> operands, uint32_t references) {
    cases.push_back({ .op = std::move(op), .opCode = opCode, .type = std::move(type),
      .operands = std::move(operands), .references = references });
  };

  add(Op::DclPushData(u32, a, 16, ShaderStage::Pixel | ShaderStage::Vertex),
    OpCode::DclPushData, u32, { 11, 16, 3 }, 1);
  add(Op::DclParam(f32), OpCode::DclParam, f32, { }, 0);
  add(Op::Function(f32x4Type), OpCode::Function, f32x4Type, { }, 0);
  add(Op::FunctionEnd(), OpCode::FunctionEnd, Type(), { }, 0);
  add(Op::FunctionCall(f32, a), OpCode::FunctionCall, f32, { 11 }, 1);
  add(Op::Label(), OpCode::Label, Type(), { 0 }, 0);
  add(Op::Branch(a), OpCode::Branch, Type(), { 11 }, 1);
  add(Op::BranchConditional(a, b, c), OpCode::BranchConditional, Type(), { 11, 12, 13 }, 3);
  add(Op::Unreachable(), OpCode::Unreachable, Type(), { }, 0);
  add(Op::Return(f32, a), OpCode::Return, f32, { 11 }, 1);
  add(Op::Barrier(Scope::Workgroup, Scope::Global, MemoryType::Lds | MemoryType::Uav),
    OpCode::Barrier, Type(), { 3, 4, 3 }, 0);
  add(Op::Barrier(Scope(0x103), Scope(0x1ff), MemoryType::Uav), OpCode::Barrier, Type(), { 3, 0xff, 2 }, 0);
  add(Op::ConvertFtoI(u32, a), OpCode::ConvertFtoI, u32, { 11 }, 1);
  add(Op::ConvertItoF(f32, a), OpCode::ConvertItoF, f32, { 11 }, 1);
  add(Op::ConvertItoI(u32, a), OpCode::ConvertItoI, u32, { 11 }, 1);
  add(Op::ConvertF32toPackedF16(u32, a), OpCode::ConvertF32toPackedF16, u32, { 11 }, 1);
  add(Op::Cast(u32, a), OpCode::Cast, u32, { 11 }, 1);
  add(Op::ConsumeAs(u32, a), OpCode::ConsumeAs, u32, { 11 }, 1);
  add(Op::CompositeExtract(f32, a, b), OpCode::CompositeExtract, f32, { 11, 12 }, 2);
  add(Op::CompositeConstruct(f32x4Type, a, b), OpCode::CompositeConstruct, f32x4Type, { 11, 12 }, 2);
  add(Op::CompositeConstruct(f32x4Type, a, b, c), OpCode::CompositeConstruct, f32x4Type, { 11, 12, 13 }, 3);
  add(Op::CompositeConstruct(f32x4Type, a, b, c, d), OpCode::CompositeConstruct, f32x4Type, { 11, 12, 13, 14 }, 4);
  add(Op::ParamLoad(f32, a, b), OpCode::ParamLoad, f32, { 11, 12 }, 2);
  add(Op::PushDataLoad(u32, a, b), OpCode::PushDataLoad, u32, { 11, 12 }, 2);
  add(Op::OutputLoad(f32, a, SsaDef()), OpCode::OutputLoad, f32, { 11, 0 }, 2);
  add(Op::OutputStore(a, SsaDef(), c), OpCode::OutputStore, Type(), { 11, 0, 13 }, 3);
  add(Op::DescriptorLoad(ScalarType::Srv, a, b), OpCode::DescriptorLoad, ScalarType::Srv, { 11, 12 }, 2);
  add(Op::ImageLoad(f32x4Type, a, b, SsaDef(), d, SsaDef(), f), OpCode::ImageLoad, f32x4Type, { 11, 12, 0, 14, 0, 16 }, 6);
  add(Op::FRound(f32, a, RoundMode::NegativeInf), OpCode::FRound, f32, { 11, 4 }, 1);
  add(Op::FMad(f32, a, b, c), OpCode::FMad, f32, { 11, 12, 13 }, 3);
  add(Op::Select(f32, a, b, c), OpCode::Select, f32, { 11, 12, 13 }, 3);
  add(Op::IBitInsert(u32, a, b, c, d), OpCode::IBitInsert, u32, { 11, 12, 13, 14 }, 4);
  add(Op::UBitExtract(u32, a, b, c), OpCode::UBitExtract, u32, { 11, 12, 13 }, 3);
  add(Op::SShr(u32, a, b), OpCode::SShr, u32, { 11, 12 }, 2);
  add(Op::UShr(u32, a, b), OpCode::UShr, u32, { 11, 12 }, 2);

  const std::pair<Op (*)(const Type&, SsaDef), OpCode> unary[] = {
    { &Op::FIsNan, OpCode::FIsNan }, { &Op::BNot, OpCode::BNot }, { &Op::FNeg, OpCode::FNeg },
    { &Op::FRcp, OpCode::FRcp }, { &Op::FRsq, OpCode::FRsq }, { &Op::FFract, OpCode::FFract },
  };
  for (const auto& [factory, opCode] : unary)
    add(factory(f32, a), opCode, f32, { 11 }, 1);

  const std::pair<Op (*)(const Type&, SsaDef, SsaDef), OpCode> binary[] = {
    { &Op::FEq, OpCode::FEq }, { &Op::FNe, OpCode::FNe }, { &Op::FLe, OpCode::FLe },
    { &Op::IEq, OpCode::IEq }, { &Op::INe, OpCode::INe }, { &Op::SLt, OpCode::SLt },
    { &Op::ULt, OpCode::ULt }, { &Op::BAnd, OpCode::BAnd }, { &Op::BOr, OpCode::BOr },
    { &Op::BEq, OpCode::BEq }, { &Op::BNe, OpCode::BNe }, { &Op::FAdd, OpCode::FAdd },
    { &Op::FSub, OpCode::FSub }, { &Op::FMul, OpCode::FMul }, { &Op::FDiv, OpCode::FDiv },
    { &Op::FMin, OpCode::FMin }, { &Op::FMax, OpCode::FMax }, { &Op::FDot, OpCode::FDot },
    { &Op::FPow, OpCode::FPow }, { &Op::IAnd, OpCode::IAnd }, { &Op::IAdd, OpCode::IAdd },
    { &Op::ISub, OpCode::ISub }, { &Op::IMul, OpCode::IMul }, { &Op::SMin, OpCode::SMin },
    { &Op::SMax, OpCode::SMax }, { &Op::UMin, OpCode::UMin }, { &Op::UMax, OpCode::UMax },
  };
  for (const auto& [factory, opCode] : binary)
    add(factory(boolType, a, b), opCode, boolType, { 11, 12 }, 2);

  return cases;
}

}

TEST(IrkitOpFactories, BuildExactlyTheListedOperands) {
  for (const FactoryCase& c : makeCases()) {
    SCOPED_TRACE(testing::Message() << c.opCode);
    EXPECT_EQ(c.opCode, c.op.getOpCode());
    EXPECT_EQ(c.type, c.op.getType());
    EXPECT_EQ(SsaDef(), c.op.getDef());
    EXPECT_EQ(OpFlag(0), c.op.getFlags());
    EXPECT_EQ(c.references, c.op.getFirstLiteralOperandIndex());

    std::vector<uint64_t> operands;
    for (const Operand& operand : c.op.getOperands())
      operands.push_back(operand.getValue());
    EXPECT_EQ(c.operands, operands);
  }
}

TEST(IrkitOpFactories, DebugNameStoresTheString) {
  Op op = Op::DebugName(SsaDef(3), "main_function");
  EXPECT_EQ(Type(), op.getType());
  EXPECT_EQ(1u, op.getFirstLiteralOperandIndex());
  EXPECT_EQ(3u, op.getOperandCount());
  EXPECT_EQ("main_function", op.getLiteralString(1));
}
