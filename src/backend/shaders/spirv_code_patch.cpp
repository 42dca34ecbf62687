// The per-pipeline copy of a SPIR-V shader's code: descriptor sets,
// bindings and push-data offsets renumbered through the pipeline's binding
// map, the specialization-data buffer turned into specialization constants,
// and the stage's interface fitted to its neighbours. Each pass walks the copy once
// and edits it in place at the code buffer's cursor.

#include <bit>
#include <optional>
#include <unordered_map>
#include <vector>

#include "backend/pipelines/binding_lookup.h"
#include "backend/shaders/shader_log.h"
#include "backend/shaders/spirv_shader.h"
#include "backend/shaders/spirv_walk.h"
#include "util/error.h"

namespace vexa {

namespace {

// A push-data lookup that yields more than this leaves the member's declared offset as it is.
constexpr uint32_t MaxMappedPushOffset = 255;
// A linkage whose inputPrimitive holds this value keeps the geometry shader's declared input, even
// where the two differ.
constexpr uint32_t NoTopology = 0x7fffffff;

}  // namespace

// Edits a copy, so m_code stays as it was and the next pipeline starts from the same words.
// Without a linkage only bindings and push-data offsets are renumbered; specialization data and
// the interface are left alone.
VexaSpirvCodeBuffer VexaSpirvShader::getCode(const VexaBindingLookup* bindings,
                                             const VexaShaderLinkage* linkage) const {
  VexaSpirvCodeBuffer code = m_code;
  if (!linkage) {
    remapBindings(code, bindings, nullptr);
    return code;
  }

  // The key's stage is tested as a bit mask. Running this before remapBindings means the replaced
  // buffer's decorations are already gone when the remaining ones are renumbered.
  if (m_createInfo.specDataKey.stage & stage())
    replaceSpecData(code);
  remapBindings(code, bindings, linkage);
  if (stage() == VexaStageTessEval)
    return code;

  // Locations this stage declares as inputs but the producer does not write. Inputs 0b1011 against
  // outputs 0b0011 give 0b1000, so only location 3 is eliminated. The loop clears the lowest set
  // bit each round.
  uint32_t missing = m_meta.inputs.getLocationMask() & ~linkage->producerOutputs.getLocationMask();
  for (uint32_t bits = missing; bits; bits &= bits - 1u)
    eliminateSpirvInput(code, uint32_t(std::countr_zero(bits)));

  if (stage() == VexaStageGeometry) {
    uint32_t topology = linkage->inputPrimitive;
    if (topology != m_meta.inputPrimitive && topology != NoTopology)
      patchSpirvGeometryInput(code, topology);
  } else if (stage() == VexaStageFragment) {
    applySpirvOutputSwizzles(code, m_meta.outputs.getLocationMask(), linkage->outputSwizzles);
    if (linkage->flatShading)
      applyFlatShading(code, m_createInfo.flatInputMask);
  }
  return code;
}

// Overwrites single words and never inserts or erases, so offsets and pointers into the copy hold
// for the whole walk. Lookups use the decorations recorded in the shader object, not the words
// being rewritten.
void VexaSpirvShader::remapBindings(VexaSpirvCodeBuffer& code, const VexaBindingLookup* bindings,
                                    const VexaShaderLinkage* linkage) const {
  bool dualSource = linkage && linkage->dualSourceBlend;
  std::optional<SpirvIdMap> ids;
  if (dualSource)
    ids.emplace(code);

  for (uint32_t at = firstSpirvOp(code); at < code.wordCount();) {
    SpirvOp op = readSpirvOp(code, at);
    at = op.end();
    uint32_t* words = code.data() + op.offset;

    // Decorations come before the first function in a SPIR-V module, so nothing after this point
    // needs renumbering.
    if (op.opcode() == SpvOpFunction)
      break;

    if (op.opcode() == SpvOpDecorate && op.has(3)) {
      uint32_t target = op.operand(1);
      uint32_t decoration = op.operand(2);
      if ((decoration == SpvDecorationDescriptorSet || decoration == SpvDecorationBinding) && bindings) {
        const VexaSpirvDecorations& record = getDecorations(target, -1);
        // Set and binding are separate instructions, but each looks up the full recorded pair, so
        // rewriting one does not disturb the other. If set 1, binding 2 maps to set 0, binding 5,
        // one instruction gets 0 and the other 5. A missing half of the pair counts as 0.
        VexaBindingKey key = {uint8_t(stage()), uint8_t(record.set.value_or(0)),
                              uint16_t(record.binding.value_or(0))};
        if (const VexaBindingKey* mapping = bindings->findBinding(key))
          words[3] = decoration == SpvDecorationDescriptorSet ? mapping->set : mapping->binding;
      } else if ((decoration == SpvDecorationLocation || decoration == SpvDecorationIndex) && dualSource) {
        // The output at location 1 becomes the second source of location 0.
        SpirvOp declaration = ids->get(code, target);
        // The location comes from the record, so the variable is still recognised for its Index
        // decoration after its Location word has become 0.
        if (declaration.operand(3) == SpvStorageClassOutput && getDecorations(target, -1).location == 1u)
          words[3] = decoration == SpvDecorationLocation ? 0u : 1u;
      }
    } else if (op.opcode() == SpvOpMemberDecorate && op.operand(3) == SpvDecorationOffset && m_pushBlockTypeId &&
               op.operand(1) == m_pushBlockTypeId && op.has(4) && bindings) {
      // The lookup takes the declared offset, and the walk meets each instruction once, so a
      // mapped offset is not mapped again. A member at 16 that maps to 64 is rewritten to 64.
      uint32_t offset = bindings->findPushDataOffset(stage(), op.operand(4));
      if (offset <= MaxMappedPushOffset)
        words[4] = offset;
    }
  }
}

// Gives each member of the buffer's struct a specialization constant whose SpecId is the member
// index. The variable gives way to those constants, access chains into it are dropped, and loads
// through them become copies of the constant. A module without a matching variable is left
// unchanged.
void VexaSpirvShader::replaceSpecData(VexaSpirvCodeBuffer& code) const {
  const VexaBindingKey& key = m_createInfo.specDataKey;
  // The creator declares one such buffer; the lowest id keeps the choice
  // the same from run to run.
  uint32_t variable = 0;
  for (const auto& [packed, record] : m_decorations) {
    uint32_t id = uint32_t(packed >> 32);
    // A record lacking a set or a binding cannot match, because an empty optional compares unequal
    // to a number. Id 0 is not valid in SPIR-V, so it can mean that nothing was found yet.
    if (record.set == key.set && record.binding == key.binding && (!variable || id < variable))
      variable = id;
  }
  if (!variable)
    return;

  // These offsets hold only until the first insertion or erase, so everything needed from the map
  // is fetched before the walk below.
  const SpirvIdMap ids(code);
  uint32_t pointerType = ids.get(code, variable).operand(1);
  uint32_t structType = ids.get(code, pointerType).operand(3);
  const uint32_t* structOffset = ids.find(structType);
  uint32_t structOpcode = structOffset ? readSpirvOp(code, *structOffset).opcode() : 0u;
  if (structOpcode != SpvOpTypeStruct) {
    logShaderError("VEXA: Unexpected type for specialization-data buffer type: " + std::to_string(structOpcode));
    return;
  }

  std::vector<uint32_t> memberTypes;
  {
    SpirvOp structOp = readSpirvOp(code, *structOffset);
    // Member types start at word 2 of OpTypeStruct, so a word count of 5 means three members.
    for (uint32_t i = 2; i < structOp.count; i++)
      memberTypes.push_back(structOp.operand(i));
  }
  const uint32_t memberCount = uint32_t(memberTypes.size());
  std::vector<uint32_t> constantIds;
  // The ids are reserved up front because the SpecId decorations name them well before the
  // constants are declared.
  for (uint32_t i = 0; i < memberCount; i++)
    constantIds.push_back(code.allocId());

  auto memberId = [&](uint32_t member) {
    if (member >= memberCount)
      throw VexaError("Specialization-data member " + std::to_string(member) + " is out of range");
    return constantIds[member];
  };

  std::unordered_map<uint32_t, uint32_t> constants;
  // Maps the result id of an erased access chain to the member index it selected, for the loads
  // that follow.
  std::unordered_map<uint32_t, uint32_t> chains;
  bool specIdsPlaced = false;
  auto isReplaced = [&](uint32_t id) { return id == variable || id == pointerType || id == structType; };

  for (uint32_t at = firstSpirvOp(code); at < code.wordCount();) {
    SpirvOp op = readSpirvOp(code, at);
    at = op.end();

    switch (op.opcode()) {
      case SpvOpDecorate:
        // The SpecId decorations go in front of the first existing decoration, four words per
        // member. That pushes the current instruction along, so it is read again at the cursor
        // before being examined.
        if (!specIdsPlaced) {
          code.setCursor(op.offset);
          for (uint32_t member = 0; member < memberCount; member++) {
            code.insertOpcode(SpvOpDecorate, 4);
            code.insertWord(constantIds[member]);
            code.insertWord(SpvDecorationSpecId);
            code.insertWord(member);
          }
          specIdsPlaced = true;
          op = readSpirvOp(code, code.cursor());
          at = op.end();
        }
        [[fallthrough]];
      case SpvOpName:
      case SpvOpMemberDecorate:
        if (isReplaced(op.operand(1))) {
          code.setCursor(op.offset);
          code.eraseWords(op.count);
          // The next instruction has moved into the erased place, so the walk continues from the
          // same offset.
          at = op.offset;
        }
        break;

      case SpvOpMemberName:
        if (op.operand(1) == structType) {
          // The text is copied out before the erase destroys it. OpName has no member operand, so
          // the new instruction is one word shorter: a count of 5 becomes 4.
          std::vector<uint32_t> name(code.data() + op.offset + 3, code.data() + op.end());
          uint32_t target = memberId(op.operand(2));
          code.setCursor(op.offset);
          code.eraseWords(op.count);
          code.insertOpcode(SpvOpName, uint16_t(op.count - 1u));
          code.insertWord(target);
          for (uint32_t word : name)
            code.insertWord(word);
          at = code.cursor();
        }
        break;

      case SpvOpEntryPoint:
        // Removing the variable shortens the entry point by one word, and the next instruction
        // starts one word earlier.
        if (removeFromInterface(code, op, variable))
          at--;
        break;

      case SpvOpConstant:
        constants[op.operand(2)] = op.operand(3);
        break;

      case SpvOpVariable:
        if (op.operand(2) == variable) {
          code.setCursor(op.offset);
          code.eraseWords(op.count);
          // The constants take the variable's place, where their types are already declared. Each
          // has a default of 0, used when the pipeline supplies no value for its SpecId.
          for (uint32_t member = 0; member < memberCount; member++) {
            code.insertOpcode(SpvOpSpecConstant, 4);
            code.insertWord(memberTypes[member]);
            code.insertWord(constantIds[member]);
            code.insertWord(0u);
          }
          at = code.cursor();
        }
        break;

      case SpvOpAccessChain:
      case SpvOpInBoundsAccessChain:
        if (op.operand(3) == variable) {
          auto constant = constants.find(op.operand(4));
          if (constant == constants.end())
            throw VexaError("Specialization-data index " + std::to_string(op.operand(4)) + " is not a constant");
          // Called only for its range check, so that the load below can index constantIds
          // directly.
          memberId(constant->second);
          chains[op.operand(2)] = constant->second;
          code.setCursor(op.offset);
          code.eraseWords(op.count);
          at = op.offset;
        }
        break;

      case SpvOpLoad: {
        auto chain = chains.find(op.operand(3));
        if (chain != chains.end()) {
          uint32_t resultType = op.operand(1);
          uint32_t result = op.operand(2);
          code.setCursor(op.offset);
          code.eraseWords(op.count);
          // The copy keeps the load's result id, so later uses need no change. A load may carry
          // extra memory operands, which is why it is erased by its own count and not overwritten.
          code.insertOpcode(SpvOpCopyObject, 4);
          code.insertWord(resultType);
          code.insertWord(result);
          code.insertWord(constantIds[chain->second]);
          at = code.cursor();
        }
        break;
      }

      default:
        break;
    }
  }
  code.moveCursorToEnd();
}

// Makes the inputs at the masked locations flat. The walk only collects; the edits follow, first
// overwriting existing interpolation decorations, then adding Flat where there was none.
void VexaSpirvShader::applyFlatShading(VexaSpirvCodeBuffer& code, uint32_t mask) const {
  if (!mask)
    return;

  std::unordered_map<uint32_t, uint32_t> interpolation;
  std::unordered_map<uint32_t, bool> selected;
  std::vector<std::pair<uint32_t, uint32_t>> variables;
  // Index 0 can stand for no decoration, since a recorded position is at least two words past an
  // instruction's start.
  constexpr uint32_t None = 0;
  uint32_t afterDecorations = 0;

  for (uint32_t at = firstSpirvOp(code); at < code.wordCount();) {
    SpirvOp op = readSpirvOp(code, at);
    at = op.end();

    if (op.opcode() == SpvOpDecorate) {
      uint32_t decoration = op.operand(2);
      if (decoration == SpvDecorationNoPerspective || decoration == SpvDecorationFlat ||
          decoration == SpvDecorationCentroid || decoration == SpvDecorationSample)
        interpolation.emplace(op.operand(1), op.offset + 2u);
      // The remainder keeps the shift below 32, where it is defined.
      if (decoration == SpvDecorationLocation && (mask & (1u << (op.operand(3) % 32u))))
        selected[op.operand(1)] = true;
      // Stays 0 only when there is no OpDecorate, and then no variable is selected and nothing
      // gets inserted.
      afterDecorations = op.end();
    } else if (op.opcode() == SpvOpVariable && op.operand(3) == SpvStorageClassInput && selected.count(op.operand(2))) {
      auto found = interpolation.find(op.operand(2));
      variables.emplace_back(op.operand(2), found == interpolation.end() ? None : found->second);
    }
  }

  for (const auto& [variable, position] : variables) {
    if (position != None)
      code.data()[position] = SpvDecorationFlat;
  }
  code.setCursor(afterDecorations);
  for (const auto& [variable, position] : variables) {
    if (position == None) {
      code.insertOpcode(SpvOpDecorate, 3);
      code.insertWord(variable);
      code.insertWord(SpvDecorationFlat);
    }
  }
  code.moveCursorToEnd();
}

}  // namespace vexa
