// Types, de-duplicated except where a laid-out block needs its own copy.

#include "irkit/spirv/spirv_builder.h"

#include "irkit/spirv/spirv_words.h"

namespace irkit::spirv {

// Returns the one shared id of a type without layout decorations. Laid-out copies from defineType
// never enter this map, so they can't be handed out here.
uint32_t SpirvBuilder::getTypeId(const ir::Type& type) {
  auto entry = m_typeIds.find(type);
  if (entry != m_typeIds.end())
    return entry->second;

  uint32_t id = defineType(type, false, ir::SsaDef());
  m_typeIds.try_emplace(type, id);
  return id;
}

// Arrays and structs are built anew on each call and not registered, so a caller that asks for
// explicitLayout has to keep the id. Scalars, vectors and void are looked up and registered here,
// because SPIR-V forbids declaring the same non-aggregate type twice.
uint32_t SpirvBuilder::defineType(const ir::Type& type, bool explicitLayout, ir::SsaDef nameSource) {
  if (type.isArrayType()) {
    uint32_t id = allocateId();

    // A laid-out block needs its own copy of every aggregate inside it, so
    // that strides and offsets never land on a type used elsewhere.
    ir::Type element = type.getSubType(0);
    if (element.isVoidType())
      fail("Array of void");

    // Scalars and vectors carry no layout decorations of their own, so even a laid-out array can
    // share them.
    uint32_t elementId = explicitLayout && (element.isArrayType() || element.isStructType())
      ? defineType(element, true, nameSource)
      : getTypeId(element);

    // The last dimension gives the length declared here; the element type covers the remaining
    // ones. A size of 0 stands for an unbounded array.
    uint32_t size = type.getArraySize(type.getDimensionCount() - 1u);
    if (size) {
      uint32_t lengthId = getConstantU32Id(size);
      pushInstruction(m_declarations, spv::Op::OpTypeArray, id, elementId, lengthId);
    } else {
      pushInstruction(m_declarations, spv::Op::OpTypeRuntimeArray, id, elementId);
    }

    // Elements are packed without padding to 16 bytes: an array of three-component F32 vectors
    // gets a stride of 12.
    if (explicitLayout)
      addDecoration(id, spv::Decoration::ArrayStride, element.byteSize());
    return id;
  }

  if (type.isStructType()) {
    uint32_t id = allocateId();

    // Member types are collected first because getTypeId may append declarations of its own, which
    // must not land between the struct's header and its operands.
    util::small_vector<uint32_t, 16> memberIds;
    for (uint32_t i = 0; i < type.getStructMemberCount(); i++) {
      ir::BasicType member = type.getBaseType(i);
      if (member.isVoid())
        fail("Struct member of type void");
      memberIds.push_back(getTypeId(ir::Type(member)));
    }

    // The word count covers the header, the id and the members, so three members make 5 words.
    m_declarations.push_back(makeInstructionHeader(spv::Op::OpTypeStruct, 2u + memberIds.size()));
    m_declarations.push_back(id);
    pushWords(m_declarations, { memberIds.data(), memberIds.size() });

    // Members are basic types and need no copies; the offsets are attached to this struct's id
    // alone.
    if (explicitLayout) {
      for (uint32_t i = 0; i < type.getStructMemberCount(); i++) {
        pushInstruction(m_annotations, spv::Op::OpMemberDecorate,
          id, i, spv::Decoration::Offset, type.byteOffset(i));
      }
    }

    if (m_options.includeDebugNames && nameSource)
      emitMemberNames(nameSource, id);
    return id;
  }

  auto entry = m_typeIds.find(type);
  if (entry != m_typeIds.end())
    return entry->second;

  // Registered before the component type is made, so a new vector's id is
  // below its component's.
  uint32_t id = allocateId();
  m_typeIds.emplace(type, id);

  if (type.isVoidType()) {
    pushInstruction(m_declarations, spv::Op::OpTypeVoid, id);
    return id;
  }

  ir::BasicType basic = type.getBaseType(0);
  if (basic.isVector() && !basic.isVoid()) {
    // May append the component type, which thereby precedes the vector that refers to it, as
    // SPIR-V requires.
    uint32_t componentId = getTypeId(ir::Type(basic.getBaseType()));
    pushInstruction(m_declarations, spv::Op::OpTypeVector, id, componentId, basic.getVectorSize());
    return id;
  }

  emitScalarType(id, basic.getBaseType());
  return id;
}

// Declares the type under an id the caller has already allocated and registered. Widths other than
// 32 bits also enable the capability SPIR-V demands for them.
void SpirvBuilder::emitScalarType(uint32_t id, ir::ScalarType type) {
  using ir::ScalarType;

  switch (type) {
    case ScalarType::Bool:
      pushInstruction(m_declarations, spv::Op::OpTypeBool, id);
      return;

    case ScalarType::I8:
    case ScalarType::U8:
      enableCapability(spv::Capability::Int8);
      // The last operand is the signedness, 1 for I8 and 0 for U8, so the two remain distinct
      // types.
      pushInstruction(m_declarations, spv::Op::OpTypeInt, id, 8u, uint32_t(type == ScalarType::I8));
      return;

    case ScalarType::I16:
    case ScalarType::U16:
      enableCapability(spv::Capability::Int16);
      pushInstruction(m_declarations, spv::Op::OpTypeInt, id, 16u, uint32_t(type == ScalarType::I16));
      return;

    case ScalarType::I32:
    case ScalarType::U32:
      pushInstruction(m_declarations, spv::Op::OpTypeInt, id, 32u, uint32_t(type == ScalarType::I32));
      return;

    case ScalarType::I64:
    case ScalarType::U64:
      enableCapability(spv::Capability::Int64);
      pushInstruction(m_declarations, spv::Op::OpTypeInt, id, 64u, uint32_t(type == ScalarType::I64));
      return;

    case ScalarType::F16:
      enableCapability(spv::Capability::Float16);
      pushInstruction(m_declarations, spv::Op::OpTypeFloat, id, 16u);
      return;

    case ScalarType::F32:
      pushInstruction(m_declarations, spv::Op::OpTypeFloat, id, 32u);
      return;

    case ScalarType::F64:
      enableCapability(spv::Capability::Float64);
      pushInstruction(m_declarations, spv::Op::OpTypeFloat, id, 64u);
      return;

    default:
      // Minimum-precision and resource kinds must be gone before lowering.
      fail("Unsupported scalar type ", type);
  }
}

// Keyed by type id rather than IR type, so a laid-out copy and the plain type get separate pointer
// types.
uint32_t SpirvBuilder::getPointerTypeId(uint32_t typeId, spv::StorageClass storageClass) {
  SpirvPointerTypeKey key = { .typeId = typeId, .storageClass = storageClass };

  auto entry = m_pointerTypeIds.find(key);
  if (entry != m_pointerTypeIds.end())
    return entry->second;

  uint32_t id = allocateId();
  pushInstruction(m_declarations, spv::Op::OpTypePointer, id, storageClass, typeId);
  m_pointerTypeIds.emplace(key, id);
  return id;
}

// Wraps a type in a struct with a single member at offset 0. Nothing is cached: each call yields a
// fresh struct, so decorations put on one never reach another. Pointers into it need a leading
// zero index, which emitAccessChain can add.
uint32_t SpirvBuilder::defineStructWrapper(uint32_t memberTypeId) {
  uint32_t id = allocateId();
  pushInstruction(m_declarations, spv::Op::OpTypeStruct, id, memberTypeId);
  pushInstruction(m_annotations, spv::Op::OpMemberDecorate, id, 0u, spv::Decoration::Offset, 0u);
  return id;
}

uint32_t SpirvBuilder::getImageTypeId(const SpirvImageTypeKey& key) {
  auto entry = m_imageTypeIds.find(key);
  if (entry != m_imageTypeIds.end())
    return entry->second;

  uint32_t id = allocateId();
  // The literal 0 after the dimension is the Depth operand, meaning not a depth image. The key has
  // no field for it, so depth never tells two image types apart.
  pushInstruction(m_declarations, spv::Op::OpTypeImage, id, key.sampledTypeId, key.dim, 0u,
    key.arrayed, key.multisampled, key.sampled, key.format);
  m_imageTypeIds.emplace(key, id);
  return id;
}

uint32_t SpirvBuilder::getSampledImageTypeId(uint32_t imageTypeId) {
  auto entry = m_sampledImageTypeIds.find(imageTypeId);
  if (entry != m_sampledImageTypeIds.end())
    return entry->second;

  uint32_t id = allocateId();
  pushInstruction(m_declarations, spv::Op::OpTypeSampledImage, id, imageTypeId);
  m_sampledImageTypeIds.emplace(imageTypeId, id);
  return id;
}

uint32_t SpirvBuilder::getSamplerTypeId() {
  // Zero is never a valid SPIR-V id, so it marks the type as not declared yet.
  if (!m_samplerTypeId) {
    m_samplerTypeId = allocateId();
    pushInstruction(m_declarations, spv::Op::OpTypeSampler, m_samplerTypeId);
  }
  return m_samplerTypeId;
}

uint32_t SpirvBuilder::getFunctionTypeId(const SpirvFunctionTypeKey& key) {
  auto entry = m_functionTypeIds.find(key);
  if (entry != m_functionTypeIds.end())
    return entry->second;

  // Return and parameter types are resolved before the header is written, since each lookup may
  // append to the same stream.
  uint32_t returnTypeId = getTypeId(key.returnType);

  util::small_vector<uint32_t, 8> parameterIds;
  for (const ir::Type& type : key.parameterTypes)
    parameterIds.push_back(getTypeId(type));

  uint32_t id = allocateId();
  // Three fixed words, namely header, id and return type, plus one per parameter.
  m_declarations.push_back(makeInstructionHeader(spv::Op::OpTypeFunction, 3u + parameterIds.size()));
  m_declarations.push_back(id);
  m_declarations.push_back(returnTypeId);
  pushWords(m_declarations, { parameterIds.data(), parameterIds.size() });

  m_functionTypeIds.emplace(key, id);
  return id;
}

// Combines an already loaded image and sampler. The result isn't cached, because SPIR-V lets an
// OpSampledImage be consumed only in the block that creates it.
uint32_t SpirvBuilder::emitSampledImage(ir::SsaDef image, ir::SsaDef sampler) {
  const ir::Op& imageOp = m_builder.getOp(image);
  const ir::Op& samplerOp = m_builder.getOp(sampler);

  // The image type comes from the descriptor declaration, operand 0 of the op that loaded the
  // image.
  uint32_t typeId = getSampledImageTypeId(getDescriptorType(imageOp.getOperandDef(0)));
  uint32_t id = allocateId();
  pushInstruction(m_code, spv::Op::OpSampledImage, typeId, id, getIdForDef(image), getIdForDef(sampler));

  // One non-uniform half is enough to make the combination non-uniform.
  if (hasAnyFlag(imageOp.getFlags() | samplerOp.getFlags(), ir::OpFlag::NonUniform))
    decorateNonUniform(id);
  return id;
}

// Peels one level off the type per address component. For an array of four-component vectors, an
// address of one component yields the vector and one of two yields its scalar. A null or void
// address leaves the type as it is.
ir::Type SpirvBuilder::getAddressedType(ir::Type type, ir::SsaDef address) const {
  if (!address)
    return type;

  const ir::Op& addressOp = m_builder.getOp(address);
  const ir::Type& addressType = addressOp.getType();
  if (addressType.isVoidType() || addressType.getBaseType(0).isVoid())
    return type;

  // A computed index selects element 0, whose type every array element
  // shares; for a struct it is not meaningful and yields member 0.
  uint32_t count = addressType.getBaseType(0).getVectorSize();
  for (uint32_t k = 0; k < count; k++) {
    uint32_t index = 0;

    // Constants matter for structs, whose members differ in type; they are read directly from a
    // constant vector or out of a composite's operands.
    if (addressOp.getOpCode() == ir::OpCode::Constant) {
      index = uint32_t(addressOp.getOperand(k).getValue());
    } else if (addressOp.getOpCode() == ir::OpCode::CompositeConstruct) {
      const ir::Op& component = m_builder.getOperandOp(addressOp, k);
      if (component.getOpCode() == ir::OpCode::Constant && component.getOperandCount())
        index = uint32_t(component.getOperand(0).getValue());
    }

    type = type.getSubType(index);
  }
  return type;
}

}
