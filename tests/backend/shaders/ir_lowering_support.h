#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "backend/shaders/ir_shader.h"
#include "backend/shaders/ir_shader_lowering.h"
#include "ir_shader_support.h"
#include "irkit/ir/validator.h"
#include "irkit/ir_text.h"
#include "irkit/spirv/spirv_test_utils.h"

namespace vexa::test {

// Changes a parsed fixture before it is lowered: what IR text cannot say,
// such as op flags.
using IrEdit = std::function<void(irkit::test::IrProgram&)>;

inline void setOpFlag(irkit::test::IrProgram& program, const std::string& name, irkit::ir::OpFlag flag) {
  irkit::ir::Op op = program.builder.getOp(program[name]);
  op.setFlags(op.getFlags() | flag);
  program.builder.rewriteOp(program[name], std::move(op));
}

// A fixture as a converter gives it: parsed, descriptor loads typed, edited.
inline irkit::test::IrProgram parseFixture(const std::string& text, const IrEdit& edit) {
  irkit::test::IrProgram program = irkit::test::parseIr(text);
  irkit::test::resolveDescriptorTypes(program);
  if (edit)
    edit(program);
  return program;
}

class FixtureConverter : public TextConverter {
public:
  FixtureConverter(std::string text, IrEdit edit) : TextConverter("fixture", text), m_text(std::move(text)), m_edit(std::move(edit)) {}

  void convertShader(irkit::ir::Builder& builder) override { builder = std::move(parseFixture(m_text, m_edit).builder); }

private:
  std::string m_text;
  IrEdit m_edit;
};

// One fixture after the lowering, with what the converter was asked.
struct LoweredIr {
  VexaShaderMetadata metadata;
  VexaBindingLayout layout;
  irkit::test::IrProgram ir;
  std::vector<std::array<uint32_t, 4>> calls;
  struct FixtureName {
    std::string name;
    irkit::ir::OpCode opCode;
    irkit::ir::Type type;
  };
  std::map<uint32_t, FixtureName> names;

  // The ops of the given opcodes in program order, one a line: fixture
  // names for defs that still hold their op (a declaration may change its
  // type in place; a code def of another type was freed and reused),
  // numbers elsewhere, debug names as text.
  std::string golden(std::initializer_list<irkit::ir::OpCode> opCodes) const {
    const irkit::ir::Builder& builder = ir.builder;
    auto name = [&](irkit::ir::SsaDef def) {
      auto entry = names.find(def.getId());
      if (!def)
        return std::string("null");
      const irkit::ir::Op& op = builder.getOp(def);
      if (entry != names.end() && op.getOpCode() == entry->second.opCode &&
          (op.isDeclarative() || op.getType() == entry->second.type))
        return "%" + entry->second.name;
      return "%" + std::to_string(def.getId());
    };
    std::ostringstream out;
    for (irkit::ir::SsaDef def = builder.getFirstDef(); def; def = builder.getNextDef(def)) {
      const irkit::ir::Op& op = builder.getOp(def);
      if (std::find(opCodes.begin(), opCodes.end(), op.getOpCode()) == opCodes.end())
        continue;
      out << name(def) << " = " << op.getOpCode() << " " << op.getType();
      const uint32_t refs = op.getFirstLiteralOperandIndex();
      const uint32_t textAt = op.getOpCode() == irkit::ir::OpCode::DebugName         ? 1u
                              : op.getOpCode() == irkit::ir::OpCode::DebugMemberName ? 2u
                                                                                      : ~0u;
      for (uint32_t i = 0; i < op.getOperandCount(); i++) {
        if (i < refs) {
          out << " " << name(op.getOperandDef(i));
        } else if (i == textAt) {
          out << " \"" << op.getLiteralString(i) << "\"";
          break;
        } else {
          out << " " << op.getOperand(i).getValue();
        }
      }
      out << "\n";
    }
    return out.str();
  }
};

// Lowers a fixture directly and checks that the program it leaves is valid.
inline LoweredIr lowerFixture(const std::string& text, const VexaIrShaderCreateInfo& info = {}, const IrEdit& edit = {}) {
  LoweredIr result;
  result.ir = parseFixture(text, edit);
  for (const auto& [name, def] : result.ir.names)
    result.names[def.getId()] = {name, result.ir.builder.getOp(def).getOpCode(), result.ir.builder.getOp(def).getType()};
  TextConverter converter("fixture", text);
  VexaShaderMetadata metadata = makeEmptyIrMetadata();
  VexaIrShaderLowering lowering(result.ir.builder, converter, info, metadata);
  lowering.run();
  result.metadata = lowering.metadata();
  result.layout = lowering.bindingLayout();
  result.calls = converter.resourceIndexCalls;
  const std::vector<std::string> errors = irkit::ir::Validator(result.ir.builder).collectErrors();
  for (const std::string& error : errors)
    ADD_FAILURE() << error << "\n" << irkit::test::printIr(result.ir.builder);
  return result;
}

// The fixture compiled as an IR shader: its code for no pipeline goes
// through spirv-val.
inline testing::AssertionResult compilesToValidSpirv(const std::string& text, const VexaIrShaderCreateInfo& info = {},
                                                     const IrEdit& edit = {}) {
  Rc<VexaIrShader> shader = new VexaIrShader(info, new FixtureConverter(text, edit));
  std::vector<uint32_t> words;
  try {
    words = shader->getCode(nullptr, nullptr).words();
  } catch (const VexaError& e) {
    return testing::AssertionFailure() << e.message();
  }
  return irkit::test::passesSpirvVal(words);
}

inline std::string describeBinding(const VexaShaderBinding& b) {
  std::ostringstream out;
  out << "{type " << int(b.descriptorType) << " stages 0x" << std::hex << int(b.stages) << std::dec << " index "
      << b.resourceIndex << " view " << int(b.viewType) << " access 0x" << std::hex << int(b.access) << " info 0x"
      << b.accessInfo << std::dec << " flags " << int(b.flags) << " set " << int(b.set) << " binding " << b.binding
      << " arrayIndex " << int(b.arrayIndex) << " size " << int(b.arraySize) << " push " << b.pushOffset << "}";
  return out.str();
}

inline std::string describeBindings(const VexaBindingLayout& layout) {
  std::string text;
  for (const VexaShaderBinding& b : layout.getBindings())
    text += describeBinding(b) + "\n";
  return text;
}

inline std::string describeBlock(const VexaPushDataBlock& b) {
  std::ostringstream out;
  out << "{0x" << std::hex << b.stages << std::dec << ", " << b.alignment << ", " << b.offset << ", " << b.size
      << ", 0x" << std::hex << b.dwordMask << "}";
  return out.str();
}

}  // namespace vexa::test
