#include "irkit/passes/io/io_map.h"

#include <bit>
#include <utility>

namespace irkit::ir {

namespace {

char lowerAscii(char c) {
  return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
}

// 2^size - 1 kept to a byte.
uint8_t maskOfSize(uint32_t size) {
  return uint8_t(size >= 8 ? 0xffu : (1u << size) - 1u);
}

uint8_t vectorMask(const Type& type, uint32_t component) {
  if (!type.getStructMemberCount() || type.getBaseType(0).isVoid())
    return 0;
  return uint8_t(uint32_t(maskOfSize(type.getBaseType(0).getVectorSize())) << (component & 31u));
}

const IoMap::Entry* findEntry(const IoMap& map, IoKey key) {
  for (const IoMap::Entry& entry : map.entries) {
    if (entry.key == key)
      return &entry;
  }
  return nullptr;
}

bool semanticsMatch(const IoMap& producer, IoKey producerKey, const IoMap& consumer, IoKey consumerKey) {
  const IoMap::Entry* p = findEntry(producer, producerKey);
  const IoMap::Entry* c = findEntry(consumer, consumerKey);
  static const std::string none;
  return equalIgnoringAsciiCase(p ? p->semanticName : none, c ? c->semanticName : none)
      && (p ? p->semanticIndex : 0u) == (c ? c->semanticIndex : 0u);
}

IoMap collectDeclarations(const Builder& builder, OpCode user, OpCode builtIn, bool filterStream, uint32_t stream) {
  IoMap map;
  ShaderStage stage = getShaderStage(builder);
  for (const Op& op : builder.getDeclarations()) {
    if (op.getOpCode() != user && op.getOpCode() != builtIn)
      continue;
    if (filterStream) {
      uint32_t streamOperand = op.getOpCode() == OpCode::DclOutputBuiltIn ? 2u : 3u;
      if (uint32_t(op.getOperand(streamOperand).getValue()) != stream)
        continue;
    }
    map.add(computeDeclarationIoKey(stage, op), findDeclarationSemantic(builder, op));
  }
  return map;
}

}

uint32_t IoKey::getFirstComponent() const {
  return mask ? uint32_t(std::countr_zero(uint32_t(mask))) : 0u;
}

uint16_t IoKey::getSortValue() const {
  return uint16_t((uint32_t(location) << 8) | (mask & (0u - uint32_t(mask))));
}

bool isArrayBuiltIn(BuiltIn builtIn) {
  return builtIn == BuiltIn::ClipDistance || builtIn == BuiltIn::CullDistance
      || builtIn == BuiltIn::TessFactorInner || builtIn == BuiltIn::TessFactorOuter;
}

bool equalIgnoringAsciiCase(const std::string& a, const std::string& b) {
  if (a.size() != b.size())
    return false;
  for (size_t i = 0; i < a.size(); i++) {
    if (lowerAscii(a[i]) != lowerAscii(b[i]))
      return false;
  }
  return true;
}

void IoMap::add(IoKey key, IoSemantic&& semantic) {
  uint32_t position = 0;
  while (position < keys.size() && keys[position].getSortValue() < key.getSortValue())
    position++;
  if (!semantic.name.empty())
    entries.reserve(entries.size() + 1u);
  keys.push_back(key);
  for (uint32_t i = keys.size() - 1u; i > position; i--)
    std::swap(keys[i], keys[i - 1u]);
  if (!semantic.name.empty())
    entries.push_back(Entry { key, uint16_t(semantic.index), std::exchange(semantic.name, std::string()) });
}

IoSemantic IoMap::findSemantic(IoKey key) const {
  const Entry* entry = findEntry(*this, key);
  if (!entry)
    return IoSemantic();
  return IoSemantic { entry->semanticName, entry->semanticIndex };
}

IoMap::KeyLookup IoMap::findKeyBySemantic(const std::string& name, uint32_t index) const {
  for (const Entry& entry : entries) {
    if (entry.semanticIndex == index && equalIgnoringAsciiCase(entry.semanticName, name))
      return KeyLookup { entry.key, true };
  }
  return KeyLookup();
}

IoMap IoMap::forInputs(const Builder& builder) {
  return collectDeclarations(builder, OpCode::DclInput, OpCode::DclInputBuiltIn, false, 0);
}

IoMap IoMap::forOutputs(const Builder& builder, uint32_t stream) {
  return collectDeclarations(builder, OpCode::DclOutput, OpCode::DclOutputBuiltIn,
    getShaderStage(builder) == ShaderStage::Geometry, stream);
}

bool IoMap::isIgnoredBuiltIn(BuiltIn builtIn, ShaderStage producerStage, ShaderStage consumerStage) {
  switch (builtIn) {
    case BuiltIn::Position:
      return consumerStage == ShaderStage::Pixel;
    case BuiltIn::ClipDistance:
    case BuiltIn::CullDistance:
    case BuiltIn::TessFactorInner:
    case BuiltIn::TessFactorOuter:
      return false;
    case BuiltIn::PrimitiveId:
      return producerStage == ShaderStage::Vertex || producerStage == ShaderStage::Hull;
    default:
      return true;
  }
}

bool IoMap::checkStageCompatibility(ShaderStage producerStage, const IoMap& producer, ShaderStage consumerStage,
    const IoMap& consumer, bool matchSemantics) {
  for (IoKey key : consumer.keys) {
    if (key.isBuiltIn() && isIgnoredBuiltIn(BuiltIn(key.location & 0x7fu), producerStage, consumerStage))
      continue;
    const IoKey* found = nullptr;
    for (const IoKey& candidate : producer.keys) {
      if (candidate.getSortValue() >= key.getSortValue()) {
        found = &candidate;
        break;
      }
    }
    if (!found || found->getSortValue() != key.getSortValue())
      return false;
    if (key.isBuiltIn() ? !(*found == key) : (found->location != key.location || (key.mask & ~found->mask)))
      return false;
    if (matchSemantics && !semanticsMatch(producer, *found, consumer, key))
      return false;
  }
  return true;
}

IoKey computeIoKey(ShaderStage stage, const Op& declaration) {
  IoKey key;
  key.location = uint8_t(declaration.getOperand(1).getValue());
  uint32_t component = declaration.getOperandCount() >= 3 ? uint32_t(declaration.getOperand(2).getValue()) : 0u;
  key.mask = vectorMask(declaration.getType(), component);
  bool isInput = declaration.getOpCode() == OpCode::DclInput;
  bool patch = !declaration.getType().isArrayType()
    && ((stage == ShaderStage::Domain && isInput)
     || (stage == ShaderStage::Hull && declaration.getOpCode() == OpCode::DclOutput));
  if (patch)
    key.location |= IoKey::PatchBit;
  return key;
}

IoKey computeBuiltInIoKey(const Op& declaration) {
  IoKey key;
  BuiltIn builtIn = BuiltIn(declaration.getOperand(1).getValue());
  key.location = uint8_t(IoKey::BuiltInBit | uint8_t(declaration.getOperand(1).getValue()));
  const Type& type = declaration.getType();
  if (isArrayBuiltIn(builtIn))
    key.mask = type.isArrayType() ? maskOfSize(type.getArraySize(0)) : uint8_t(0);
  else
    key.mask = vectorMask(type, 0);
  return key;
}

IoKey computeDeclarationIoKey(ShaderStage stage, const Op& declaration) {
  if (declaration.getOpCode() == OpCode::DclInputBuiltIn || declaration.getOpCode() == OpCode::DclOutputBuiltIn)
    return computeBuiltInIoKey(declaration);
  return computeIoKey(stage, declaration);
}

IoSemantic findDeclarationSemantic(const Builder& builder, const Op& declaration) {
  for (SsaDef use : builder.getUses(declaration.getDef())) {
    const Op& user = builder.getOp(use);
    if (user.getOpCode() == OpCode::Semantic)
      return IoSemantic { user.getLiteralString(2), uint32_t(user.getOperand(1).getValue()) };
  }
  return IoSemantic();
}

ShaderStage getShaderStage(const Builder& builder) {
  for (const Op& op : builder.getDeclarations()) {
    if (op.getOpCode() == OpCode::EntryPoint) {
      uint32_t count = op.getOperandCount();
      return count ? ShaderStage(op.getOperand(count - 1u).getValue()) : ShaderStage(0);
    }
  }
  return ShaderStage(0);
}

}
