// Fits a SPIR-V stage's interface to the pipeline it is linked into: inputs
// the previous stage does not write read zero, a geometry shader takes the
// input primitive it is actually fed, and fragment colour outputs are
// rearranged for render targets whose views reorder their components.

#include <optional>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "backend/memory/image_data.h"
#include "backend/shaders/spirv_shader.h"
#include "backend/shaders/spirv_walk.h"
#include "util/error.h"

namespace vexa {

namespace {

// A constant composite or shuffle takes one word per component; longer
// types than an instruction can hold are left alone.
constexpr uint32_t MaxCompositeCount = 0xfff0u;

// Longer type chains than any interface variable has mean a cyclic module.
constexpr uint32_t MaxTypeChain = 8;

bool isAccessChain(uint32_t opcode) { return opcode == SpvOpAccessChain || opcode == SpvOpInBoundsAccessChain; }

// Writes at the cursor, which the caller must have set. The word count includes the opcode word,
// so three operands give a count of 4.
void insertInstruction(VexaSpirvCodeBuffer& code, uint32_t opcode, std::initializer_list<uint32_t> operands) {
  code.insertOpcode(opcode, uint16_t(operands.size() + 1u));
  for (uint32_t operand : operands)
    code.insertWord(operand);
}

// The result describes a place in the buffer, so it is out of date once words before it are
// inserted or erased.
std::optional<SpirvOp> findFirst(const VexaSpirvCodeBuffer& code, uint32_t opcode) {
  for (uint32_t at = firstSpirvOp(code); at < code.wordCount();) {
    SpirvOp op = readSpirvOp(code, at);
    if (op.opcode() == opcode)
      return op;
    at = op.end();
  }
  return std::nullopt;
}

// What a type is built from: base is the component, element or pointee type, and count the number
// of components or elements. Scalars and pointers have a count of 1, and only pointers set
// storageClass.
struct TypeRecord {
  uint32_t opcode = 0;
  uint32_t base = 0;
  uint32_t count = 1;
  uint32_t storageClass = 0;
};

}  // namespace

// Turns the input variable at a location into a Private one that starts as zero. The variable
// keeps its id, so loads from it stay as they are; only the result types of access chains have to
// follow the new storage class. Nothing changes if no input has the location or its type does not
// come down to an integer or float scalar.
void eliminateSpirvInput(VexaSpirvCodeBuffer& code, uint32_t location) {
  std::unordered_set<uint32_t> atLocation;
  std::unordered_map<uint32_t, uint32_t> constants;
  std::unordered_map<uint32_t, TypeRecord> types;
  std::optional<SpirvOp> target;

  // Stops at the variable, so the maps hold only what is declared before it. New declarations
  // placed at that point may therefore refer to anything found here.
  for (uint32_t at = firstSpirvOp(code); at < code.wordCount() && !target;) {
    SpirvOp op = readSpirvOp(code, at);
    at = op.end();
    switch (op.opcode()) {
      case SpvOpFunction:
        // Jumping to the end finishes the walk, since interface variables are declared before the
        // first function.
        at = code.wordCount();
        break;
      case SpvOpDecorate:
        if (op.operand(2) == SpvDecorationLocation && op.operand(3) == location)
          atLocation.insert(op.operand(1));
        break;
      case SpvOpConstant:
        constants.emplace(op.operand(2), op.operand(3));
        break;
      case SpvOpTypeInt:
      case SpvOpTypeFloat:
        types.emplace(op.operand(1), TypeRecord{op.opcode(), 0, 1, 0});
        break;
      case SpvOpTypeVector:
        // The limit keeps the zero composite's word count, which is the component count plus 3,
        // within its 16 bits.
        if (op.operand(3) && op.operand(3) <= MaxCompositeCount)
          types.emplace(op.operand(1), TypeRecord{op.opcode(), op.operand(2), op.operand(3), 0});
        break;
      case SpvOpTypeArray: {
        // OpTypeArray names its length by id. If that id is not a plain constant seen earlier, the
        // array is not recorded and the input is left as it is.
        auto length = constants.find(op.operand(3));
        if (length != constants.end() && length->second && length->second <= MaxCompositeCount)
          types.emplace(op.operand(1), TypeRecord{op.opcode(), op.operand(2), length->second, 0});
        break;
      }
      case SpvOpTypePointer:
        types.emplace(op.operand(1), TypeRecord{op.opcode(), op.operand(3), 1, op.operand(2)});
        break;
      case SpvOpVariable:
        if (op.operand(3) == SpvStorageClassInput && op.operand(2) && atLocation.count(op.operand(2)))
          target = op;
        break;
      default:
        break;
    }
  }
  if (!target)
    return;

  const uint32_t variable = target->operand(2);
  auto pointer = types.find(target->operand(1));
  if (pointer == types.end() || pointer->second.opcode != SpvOpTypePointer)
    return;

  // Pointee, then element and component types, down to the scalar.
  std::vector<uint32_t> chain;
  // An array of three four-component float vectors gives the chain array, vector, float. A type
  // that was not recorded, such as a struct, ends the loop early, and the check below then gives
  // up.
  for (uint32_t type = pointer->second.base; types.count(type) && types[type].opcode != SpvOpTypePointer;
       type = types[type].base) {
    if (chain.size() == MaxTypeChain)
      return;
    chain.push_back(type);
    if (types[type].opcode == SpvOpTypeInt || types[type].opcode == SpvOpTypeFloat)
      break;
  }
  if (chain.empty() || (types[chain.back()].opcode != SpvOpTypeInt && types[chain.back()].opcode != SpvOpTypeFloat))
    return;

  // Everything up to the erase goes in front of the old declaration, and the cursor moves along
  // with each insertion.
  code.setCursor(target->offset);
  std::vector<uint32_t> privatePointers;
  for (uint32_t type : chain) {
    uint32_t found = 0;
    // Reuses a Private pointer type if there is one. The map has no fixed order, so the lowest id
    // is taken to get the same result every time. Entry i of privatePointers points to entry i of
    // the chain.
    for (const auto& [id, record] : types) {
      if (record.opcode == SpvOpTypePointer && record.storageClass == SpvStorageClassPrivate && record.base == type &&
          (!found || id < found))
        found = id;
    }
    if (!found) {
      found = code.allocId();
      insertInstruction(code, SpvOpTypePointer, {found, SpvStorageClassPrivate, type});
    }
    privatePointers.push_back(found);
  }

  uint32_t zero = code.allocId();
  insertInstruction(code, SpvOpConstant, {chain.back(), zero, 0u});
  // Builds the zero from the inside out, starting one level above the scalar. For an array of
  // three four-component vectors, the first round repeats the scalar zero four times and the
  // second repeats that vector three times. A plain scalar skips the loop.
  for (size_t level = chain.size() - 1; level-- > 0;) {
    uint32_t count = types[chain[level]].count;
    uint32_t composite = code.allocId();
    code.insertOpcode(SpvOpConstantComposite, uint16_t(count + 3u));
    code.insertWord(chain[level]);
    code.insertWord(composite);
    for (uint32_t i = 0; i < count; i++)
      code.insertWord(zero);
    zero = composite;
  }

  // The cursor has reached the old declaration, which is now replaced under the same id. The
  // outermost zero becomes the initializer.
  code.eraseWords(target->count);
  insertInstruction(code, SpvOpVariable, {privatePointers[0], variable, SpvStorageClassPrivate, zero});
  code.moveCursorToEnd();

  // From SPIR-V 1.4 on every global a function reads is in the interface.
  if (code.wordCount() > 1u && code.data()[1] <= 0x103ffu) {
    // Before 1.4 the interface may list only Input and Output variables, so one that is now
    // Private has to be taken out.
    if (std::optional<SpirvOp> entryPoint = findFirst(code, SpvOpEntryPoint))
      removeFromInterface(code, *entryPoint, variable);
  }

  for (uint32_t at = firstSpirvOp(code); at < code.wordCount();) {
    SpirvOp op = readSpirvOp(code, at);
    at = op.end();
    if (op.opcode() == SpvOpFunction)
      break;
    // NoPerspective, Flat, Patch, Centroid and Sample, and the location.
    uint32_t decoration = op.operand(2);
    bool interfaceOnly = (decoration >= SpvDecorationNoPerspective && decoration <= SpvDecorationSample) ||
                         decoration == SpvDecorationLocation;
    // Decorations that are not tied to the interface stay on the variable. After an erase the walk
    // resumes at the same offset, where the next instruction now starts.
    if (op.opcode() == SpvOpDecorate && op.operand(1) == variable && interfaceOnly) {
      code.setCursor(op.offset);
      code.eraseWords(op.count);
      at = op.offset;
    }
  }

  // Records how many levels each access chain has descended from the variable, so that chains
  // built on other chains can add their own indices.
  std::unordered_map<uint32_t, uint32_t> chainDepths;
  for (uint32_t at = firstSpirvOp(code); at < code.wordCount();) {
    SpirvOp op = readSpirvOp(code, at);
    at = op.end();
    if (!isAccessChain(op.opcode()) || op.count < 4u)
      continue;
    // The first four words are the opcode, result type, result and base; the rest are indices. A
    // chain of six words into an array of vectors has depth 2 and needs the pointer to the scalar.
    uint32_t depth = op.count - 4u;
    if (op.operand(3) != variable) {
      // A base that is neither the variable nor a chain from it belongs to something else and is
      // left alone.
      auto base = chainDepths.find(op.operand(3));
      if (base == chainDepths.end())
        continue;
      depth += base->second;
    }
    if (depth >= privatePointers.size())
      throw VexaError("Access chain " + std::to_string(op.operand(2)) + " is deeper than input " +
                      std::to_string(variable));
    // Only the result type changes, because a pointer into a Private variable must itself be of
    // the Private storage class.
    code.data()[op.offset + 1] = privatePointers[depth];
    chainDepths[op.operand(2)] = depth;
  }
  code.moveCursorToEnd();
}

// Changes the input primitive and the length of the per-vertex input arrays, and makes reads of
// vertices the new primitive lacks return zero. Going from triangles to lines shrinks arrays from
// 3 to 2; a chain with constant index 2 disappears and its loads read a zero variable instead.
void patchSpirvGeometryInput(VexaSpirvCodeBuffer& code, uint32_t topology) {
  struct Primitive {
    uint32_t topology;
    uint32_t mode;
    uint32_t vertices;
  };
  static constexpr Primitive Primitives[] = {
      {VK_PRIMITIVE_TOPOLOGY_POINT_LIST, SpvExecutionModeInputPoints, 1},
      {VK_PRIMITIVE_TOPOLOGY_LINE_LIST, SpvExecutionModeInputLines, 2},
      {VK_PRIMITIVE_TOPOLOGY_TRIANGLE_LIST, SpvExecutionModeTriangles, 3},
      {VK_PRIMITIVE_TOPOLOGY_LINE_LIST_WITH_ADJACENCY, SpvExecutionModeInputLinesAdjacency, 4},
      {VK_PRIMITIVE_TOPOLOGY_TRIANGLE_LIST_WITH_ADJACENCY, SpvExecutionModeInputTrianglesAdjacency, 6},
  };
  const Primitive* primitive = nullptr;
  for (const Primitive& entry : Primitives) {
    if (entry.topology == topology)
      primitive = &entry;
  }
  // A topology that is not in the table, such as a strip, leaves the module untouched.
  if (!primitive)
    return;
  const uint32_t vertexCount = primitive->vertices;

  uint32_t unsignedType = 0;
  uint32_t signedType = 0;
  std::unordered_map<uint32_t, uint32_t> constantValues;
  std::unordered_map<uint32_t, uint32_t> constantsByValue;
  std::unordered_map<uint32_t, uint32_t> nullConstants;
  std::unordered_map<uint32_t, std::pair<uint32_t, uint32_t>> arrays;
  std::unordered_map<uint32_t, uint32_t> resizedArrays;
  std::unordered_set<uint32_t> inputVariables;
  std::unordered_set<uint32_t> removedChains;
  std::vector<std::pair<uint32_t, uint32_t>> zeroVariables;
  std::optional<uint32_t> firstFunction;

  // Keeps one zero variable for each loaded type. Only the id is reserved here, because the
  // declaration belongs before the functions and the walk is already inside one. Reserving an id
  // changes the header's bound and moves no words.
  auto zeroVariableFor = [&](uint32_t type) {
    for (const auto& [zeroType, zeroVariable] : zeroVariables) {
      if (zeroType == type)
        return zeroVariable;
    }
    zeroVariables.emplace_back(type, code.allocId());
    return zeroVariables.back().second;
  };

  for (uint32_t at = firstSpirvOp(code); at < code.wordCount();) {
    SpirvOp op = readSpirvOp(code, at);
    at = op.end();
    uint32_t* words = code.data() + op.offset;

    switch (op.opcode()) {
      case SpvOpExecutionMode:
        // The five input modes have consecutive values, so this range leaves output modes and
        // invocation counts alone.
        if (op.operand(2) >= SpvExecutionModeInputPoints && op.operand(2) <= SpvExecutionModeInputTrianglesAdjacency)
          words[2] = primitive->mode;
        break;
      case SpvOpTypeInt:
        if (op.operand(2) == 32u) {
          uint32_t& type = op.operand(3) ? signedType : unsignedType;
          if (!type)
            type = op.operand(1);
        }
        break;
      case SpvOpConstant:
        // A type id of 0 means that type has not been seen, so it must not match. Lengths and
        // indices may be signed or unsigned, and both kinds are recorded.
        if (op.operand(1) && (op.operand(1) == unsignedType || op.operand(1) == signedType)) {
          constantValues.emplace(op.operand(2), op.operand(3));
          constantsByValue.emplace(op.operand(3), op.operand(2));
        }
        break;
      case SpvOpConstantNull:
        nullConstants.emplace(op.operand(1), op.operand(2));
        break;
      case SpvOpTypeArray:
        arrays.emplace(op.operand(1), std::make_pair(op.operand(2), op.operand(3)));
        break;
      case SpvOpTypePointer: {
        auto array = arrays.find(op.operand(3));
        if (op.operand(2) != SpvStorageClassInput || array == arrays.end())
          break;
        // Each array type is resized once, however many pointer types refer to it. The old type
        // stays declared for its other users.
        if (!resizedArrays.count(array->first)) {
          code.setCursor(op.offset);
          auto length = constantsByValue.find(vertexCount);
          uint32_t lengthId = length != constantsByValue.end() ? length->second : 0u;
          // Without a constant of the right value, one is declared just before the array type that
          // needs it, along with an unsigned type if the module has none so far.
          if (!lengthId) {
            if (!unsignedType) {
              unsignedType = code.allocId();
              insertInstruction(code, SpvOpTypeInt, {unsignedType, 32u, 0u});
            }
            lengthId = code.allocId();
            insertInstruction(code, SpvOpConstant, {unsignedType, lengthId, vertexCount});
            constantValues.emplace(lengthId, vertexCount);
            constantsByValue.emplace(vertexCount, lengthId);
          }
          uint32_t resized = code.allocId();
          insertInstruction(code, SpvOpTypeArray, {resized, array->second.first, lengthId});
          resizedArrays.emplace(array->first, resized);
          // The insertions moved the pointer type and may have reallocated the buffer, so the
          // instruction is read again and the word pointer taken above is no longer used.
          op = readSpirvOp(code, code.cursor());
          at = op.end();
          code.moveCursorToEnd();
        }
        code.data()[op.offset + 3] = resizedArrays[array->first];
        break;
      }
      case SpvOpFunction:
        // This offset stays valid to the end of the walk, since the later erases happen inside
        // functions and thus behind it.
        if (!firstFunction)
          firstFunction = op.offset;
        break;
      case SpvOpVariable:
        if (op.operand(3) == SpvStorageClassInput)
          inputVariables.insert(op.operand(2));
        break;
      case SpvOpAccessChain:
      case SpvOpInBoundsAccessChain: {
        bool beyondInput = false;
        if (inputVariables.count(op.operand(3))) {
          // Only an index known to be constant can be judged here; a dynamic one keeps its chain.
          // With two vertices, index 1 stays and index 2 is beyond the input.
          auto index = constantValues.find(op.operand(4));
          beyondInput = index != constantValues.end() && index->second >= vertexCount;
        }
        // Chains that start from a removed chain go too, as their base id no longer exists.
        if (beyondInput || removedChains.count(op.operand(3))) {
          removedChains.insert(op.operand(2));
          code.setCursor(op.offset);
          code.eraseWords(op.count);
          code.moveCursorToEnd();
          at = op.offset;
        }
        break;
      }
      case SpvOpLoad:
        // The load keeps its result id and type and only reads from another variable, one chosen
        // by the type it loads.
        if (removedChains.count(op.operand(3)))
          words[3] = zeroVariableFor(op.operand(1));
        break;
      default:
        break;
    }
  }

  if (zeroVariables.empty())
    return;

  // Just before the first function the types are all declared, so the zero variables can refer to
  // them.
  code.setCursor(firstFunction.value_or(code.wordCount()));
  for (const auto& [type, variable] : zeroVariables) {
    auto found = nullConstants.find(type);
    // An existing null constant of the type is reused; otherwise one is declared first, because
    // the variable takes it as its initializer.
    uint32_t null = found != nullConstants.end() ? found->second : 0u;
    if (!null) {
      null = code.allocId();
      insertInstruction(code, SpvOpConstantNull, {type, null});
    }
    uint32_t pointer = code.allocId();
    insertInstruction(code, SpvOpTypePointer, {pointer, SpvStorageClassPrivate, type});
    insertInstruction(code, SpvOpVariable, {pointer, variable, SpvStorageClassPrivate, null});
  }

  if (std::optional<SpirvOp> entryPoint = findFirst(code, SpvOpEntryPoint)) {
    // The interface ids are the last operands of OpEntryPoint, so new ones go at its end. Its word
    // count sits in the upper 16 bits of the first word, so two variables add 2 << 16. The
    // insertion comes after that word, which keeps its offset.
    code.setCursor(entryPoint->end());
    for (const auto& [type, variable] : zeroVariables)
      code.insertWord(variable);
    code.data()[entryPoint->offset] += uint32_t(zeroVariables.size()) << 16;
  }
  code.moveCursorToEnd();
}

// Before each return of the entry point, loads every output with a changed mapping, rearranges its
// components and stores it back. The module is left alone if the mappings of the written locations
// are all identities.
void applySpirvOutputSwizzles(VexaSpirvCodeBuffer& code, uint32_t locationMask, const VkComponentMapping* swizzles) {
  // Eight render targets have mappings; outputs above location 7 stay.
  constexpr uint32_t MappedLocations = 8;
  bool identity = true;
  for (uint32_t location = 0; location < MappedLocations; location++) {
    if ((locationMask & (1u << location)) && !util::isIdentityMapping(swizzles[location]))
      identity = false;
  }
  if (identity)
    return;

  // A scalar has a count of 1 and itself as scalarType, so scalars and vectors can be handled
  // alike.
  struct ValueType {
    uint32_t count;
    uint32_t scalarType;
  };
  struct Output {
    uint32_t variable;
    uint32_t valueType;
    uint32_t location;
    ValueType type;
  };

  std::optional<uint32_t> entryFunction;
  std::unordered_map<uint32_t, ValueType> valueTypes;
  std::unordered_map<uint32_t, uint32_t> outputPointers;
  std::unordered_map<uint32_t, uint32_t> locations;
  std::optional<uint32_t> firstVariable;
  std::vector<Output> outputs;
  // Pairs a scalar type with the id of its zero constant. Ids are handed out during the walk and
  // the constants declared after it, so the walk's offsets are not shifted from the front.
  std::vector<std::pair<uint32_t, uint32_t>> zeros;
  uint32_t currentFunction = 0;

  auto zeroFor = [&](uint32_t scalarType) {
    for (const auto& [type, id] : zeros) {
      if (type == scalarType)
        return id;
    }
    zeros.emplace_back(scalarType, code.allocId());
    return zeros.back().second;
  };

  // Emits code at the cursor, which must be at a return. It uses fresh ids each time, as a result
  // id may be defined only once in a module.
  auto insertSwizzles = [&] {
    for (const Output& output : outputs) {
      const VkComponentMapping& mapping = swizzles[output.location];
      const VkComponentSwizzle components[4] = {mapping.r, mapping.g, mapping.b, mapping.a};
      uint32_t count = output.type.count;
      uint32_t index[4];
      bool unchanged = true;
      bool inside = true;
      for (uint32_t i = 0; i < count; i++) {
        index[i] = util::getComponentIndex(components[i], i);
        unchanged &= index[i] == i;
        // An index at or past the count names a component the output does not have, and such a
        // component becomes zero. A two-component output with indices 2 and 1 ends up as zero and
        // its own second component.
        inside &= index[i] < count;
      }
      if (unchanged)
        continue;

      // A single component that is not unchanged must have an index above 0, so there is nothing
      // to load and zero is stored.
      if (count == 1u) {
        insertInstruction(code, SpvOpStore, {output.variable, zeroFor(output.type.scalarType)});
        continue;
      }

      uint32_t loaded = code.allocId();
      insertInstruction(code, SpvOpLoad, {output.valueType, loaded, output.variable});
      uint32_t result = code.allocId();
      if (inside) {
        // The instruction takes two vectors, so the loaded one is passed twice; indices below the
        // count select from the first. Swapping red and blue of four components gives 2, 1, 0, 3.
        code.insertOpcode(SpvOpVectorShuffle, uint16_t(count + 5u));
        code.insertWord(output.valueType);
        code.insertWord(result);
        code.insertWord(loaded);
        code.insertWord(loaded);
        for (uint32_t i = 0; i < count; i++)
          code.insertWord(index[i]);
      } else {
        // A shuffle cannot bring in the zero constant, so the value is put together from extracted
        // components and zeros.
        uint32_t parts[4];
        for (uint32_t i = 0; i < count; i++) {
          if (index[i] < count) {
            parts[i] = code.allocId();
            insertInstruction(code, SpvOpCompositeExtract, {output.type.scalarType, parts[i], loaded, index[i]});
          } else {
            parts[i] = zeroFor(output.type.scalarType);
          }
        }
        code.insertOpcode(SpvOpCompositeConstruct, uint16_t(count + 3u));
        code.insertWord(output.valueType);
        code.insertWord(result);
        for (uint32_t i = 0; i < count; i++)
          code.insertWord(parts[i]);
      }
      insertInstruction(code, SpvOpStore, {output.variable, result});
    }
  };

  for (uint32_t at = firstSpirvOp(code); at < code.wordCount();) {
    SpirvOp op = readSpirvOp(code, at);
    at = op.end();

    switch (op.opcode()) {
      case SpvOpEntryPoint:
        if (!entryFunction)
          entryFunction = op.operand(2);
        break;
      case SpvOpTypeInt:
      case SpvOpTypeFloat:
        valueTypes.emplace(op.operand(1), ValueType{1, op.operand(1)});
        break;
      case SpvOpTypeVector: {
        auto component = valueTypes.find(op.operand(2));
        // Limiting vectors to four components keeps the four-entry arrays in insertSwizzles within
        // bounds.
        if (component != valueTypes.end() && component->second.count == 1u && op.operand(3) >= 2u &&
            op.operand(3) <= 4u)
          valueTypes.emplace(op.operand(1), ValueType{op.operand(3), op.operand(2)});
        break;
      }
      case SpvOpTypePointer:
        if (op.operand(2) == SpvStorageClassOutput)
          outputPointers.emplace(op.operand(1), op.operand(3));
        break;
      case SpvOpDecorate:
        if (op.operand(2) == SpvDecorationLocation)
          locations.emplace(op.operand(1), op.operand(3));
        break;
      case SpvOpFunction:
        currentFunction = op.operand(2);
        break;
      case SpvOpFunctionEnd:
        currentFunction = 0;
        break;
      case SpvOpVariable: {
        // Later insertions happen inside functions, behind this offset, so it still marks the
        // first variable when the zeros are declared.
        if (!firstVariable)
          firstVariable = op.offset;
        auto location = locations.find(op.operand(2));
        auto pointee = outputPointers.find(op.operand(1));
        if (op.operand(3) != SpvStorageClassOutput || location == locations.end() || pointee == outputPointers.end() ||
            location->second >= MappedLocations)
          break;
        auto type = valueTypes.find(pointee->second);
        // Outputs that are neither scalars nor vectors of scalars, such as arrays, are not
        // collected and keep their order.
        if (type != valueTypes.end())
          outputs.push_back({op.operand(2), pointee->second, location->second, type->second});
        break;
      }
      case SpvOpReturn:
        // Every way out of the entry point stores the swizzled colour, not
        // only the last one.
        if (entryFunction && currentFunction == *entryFunction && currentFunction) {
          // Declarations precede functions, so the list of outputs is complete by now. Afterwards
          // the cursor is at the return itself, which is one word long; stepping past it keeps the
          // walk from meeting the same return again.
          code.setCursor(op.offset);
          insertSwizzles();
          at = code.cursor() + 1u;
        }
        break;
      default:
        break;
    }
  }

  // Zero has the same all-zero bits for integers and floats, so one word serves both. The
  // constants go in last because they shift everything behind them, and they must come before the
  // functions that use them.
  code.setCursor(firstVariable.value_or(code.wordCount()));
  for (const auto& [type, id] : zeros)
    insertInstruction(code, SpvOpConstant, {type, id, 0u});
  code.moveCursorToEnd();
}

}  // namespace vexa
