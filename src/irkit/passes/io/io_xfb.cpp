/*
 * Lowers transform feedback by duplicating captured output components into new scalar outputs,
 * each with a DclXfb that gives its buffer, stride and offset. lowerTransformFeedback reserves the
 * rasterized stream's locations, tries the placement on a probe table, then walks the
 * declarations, capturing through lowerXfbOutput and demoting the originals that are not
 * rasterized. The location table is shared by these steps and gives a location to at most one
 * buffer. updateGsStreams comes last, because it derives the stream mask from the declarations
 * that are then present.
 */
#include <bit>

#include "irkit/passes/io/io_pass.h"

namespace irkit::ir {

namespace {

// Owner value of locations taken by rasterized outputs. It keeps them from being handed out as
// long as no entry uses 0xff as its buffer index.
constexpr uint8_t Reserved = 0xffu;

bool isOutputDeclaration(const Op& op) {
  return op.getOpCode() == OpCode::DclOutput || op.getOpCode() == OpCode::DclOutputBuiltIn;
}

IoKey geometryKey(const Op& declaration) {
  return computeDeclarationIoKey(ShaderStage::Geometry, declaration);
}

bool keysOverlap(IoKey a, IoKey b) {
  return a.location == b.location && (a.mask & b.mask) != 0;
}

}

// A free location is (0, 0xff); the count tells it apart from one owned by buffer 0, whose count
// runs from 0 to 4. In an empty table, five components for buffer 1 get (0, 0) to (0, 3) and then
// (1, 0), and buffer 2 would start at location 2, since buffers do not share a location.
std::pair<int32_t, int32_t> allocateXfbLocation(XfbLocationTable& table, uint8_t buffer) {
  for (uint32_t i = 0; i < table.size(); i++) {
    auto& [owner, used] = table[i];
    if (owner == 0 && used == 0xffu) {
      owner = buffer;
      used = 0;
    }
    if (owner == buffer && used < 4u)
      return { int32_t(i), int32_t(used++) };
  }
  return { -1, -1 };
}

// An entry belongs to the output when its semantic resolves to a key that shares the location and
// at least one component. The result points into `entries`, so it lives no longer than that array;
// null means that nothing is captured here.
const IoXfbEntry* IoPass::findXfbEntry(uint32_t count, const IoXfbEntry* entries, Builder& builder,
    SsaDef declaration) const {
  const Op& op = builder.getOp(declaration);
  IoKey key = geometryKey(op);
  uint32_t stream = getOutputStream(op);
  for (uint32_t i = 0; i < count; i++) {
    if (entries[i].stream != stream)
      continue;
    IoMap::KeyLookup found = findIoBySemantic(entries[i].semanticName, entries[i].semanticIndex, true, stream);
    if (found.found && keysOverlap(found.key, key))
      return &entries[i];
  }
  return nullptr;
}

// Places every captured component in a copy of the table first, so an output
// that does not fit changes neither the table nor the program.
bool IoPass::lowerXfbOutput(uint32_t count, const IoXfbEntry* entries, Builder& builder, SsaDef declaration,
    XfbLocationTable& table) {
  const IoXfbEntry* entry = findXfbEntry(count, entries, builder, declaration);
  if (!entry)
    return true;
  IoMap::KeyLookup found = findIoBySemantic(entry->semanticName, entry->semanticIndex, true, entry->stream);
  if (!found.found)
    return false;
  // The entry's mask counts from the semantic's first component. For a semantic on components 2
  // and 3 (0b1100), an entry mask of 0b01 becomes 0b0100 and captures component 2; bits beyond the
  // semantic are cut off.
  uint32_t captured = found.key.mask & (uint32_t(entry->componentMask) << found.key.getFirstComponent());

  XfbLocationTable placed = table;
  util::small_vector<std::pair<int32_t, int32_t>, 8> slots;
  for (uint32_t bits = captured; bits; bits &= bits - 1u) {
    auto slot = allocateXfbLocation(placed, entry->buffer);
    if (slot.first < 0)
      return false;
    slots.push_back(slot);
  }
  table = placed;

  const Op declarationOp = builder.getOp(declaration);
  uint32_t declarationMask = geometryKey(declarationOp).mask;
  const Type& type = declarationOp.getType();
  ScalarType scalar = type.getStructMemberCount() ? type.getBaseType(0).getBaseType() : ScalarType::Void;
  bool scalarDeclaration = type.isScalarType();
  util::small_vector<SsaDef, 256> users;
  builder.getUses(declaration, users);

  uint32_t offset = entry->offset;
  uint32_t slot = 0;
  // Visits the bits from lowest to highest, the same order as the placement loop above, so `slot`
  // picks the slot meant for this component.
  for (uint32_t bits = captured; bits; bits &= bits - 1u, slot++) {
    uint32_t bit = uint32_t(std::countr_zero(bits));
    Op output(OpCode::DclOutput, scalar);
    output.addOperand(declarationOp.getOperandDef(0)).addOperand(uint64_t(slots[slot].first))
      .addOperand(uint64_t(slots[slot].second)).addOperand(uint64_t(entry->stream));
    SsaDef newOutput = builder.addBefore(declaration, std::move(output));
    Op xfb(OpCode::DclXfb, Type());
    xfb.addOperand(newOutput).addOperand(uint64_t(entry->buffer)).addOperand(uint64_t(entry->stride))
      .addOperand(uint64_t(offset));
    builder.addBefore(declaration, std::move(xfb));
    // Captured components are packed in the buffer: a mask of 0b1010 at entry offset 16 puts
    // component 1 at 16 and component 3 at 20.
    offset += 4u;

    // Turns a component of the location into an index within the declaration: with a mask of
    // 0b1100, component 3 has one declared component below it, so k is 1.
    uint32_t k = uint32_t(std::popcount(declarationMask & ((1u << bit) - 1u)));
    for (SsaDef user : users) {
      const Op& store = builder.getOp(user);
      if (store.getOpCode() != OpCode::OutputStore)
        continue;
      SsaDef index = store.getOperandDef(1);
      SsaDef value = store.getOperandDef(2);
      if (scalarDeclaration) {
        builder.addBefore(user, Op::OutputStore(newOutput, SsaDef(), value));
        continue;
      }
      const Op& indexOp = builder.getOp(index);
      bool constantIndex = indexOp.getOpCode() == OpCode::Constant;
      // A constant index other than k stores a different component, so there is nothing to
      // capture.
      if (constantIndex && uint32_t(indexOp.getOperand(0).getValue()) != k)
        continue;
      SsaDef component = value;
      if (!builder.getOp(value).getType().isScalarType())
        component = builder.addBefore(user, Op::CompositeExtract(scalar, value, builder.makeConstantU32(k)));
      if (!index || constantIndex) {
        builder.addBefore(user, Op::OutputStore(newOutput, SsaDef(), component));
        continue;
      }
      // With a dynamic index the component is known only at run time, so the capture output is
      // written each time: with the new value if the index equals k, otherwise with the value it
      // already holds.
      SsaDef selected = builder.addBefore(user, Op::IEq(ScalarType::Bool, index, builder.makeConstantU32(k)));
      SsaDef old = builder.addBefore(user, Op::OutputLoad(scalar, newOutput, SsaDef()));
      SsaDef merged = builder.addBefore(user, Op::Select(scalar, selected, component, old));
      builder.addBefore(user, Op::OutputStore(newOutput, SsaDef(), merged));
    }
  }
  return true;
}

// Checks every output before changing anything: a semantic that does not
// resolve, a rasterized location of 32 or more, or more captured components
// than 32 locations hold leave the program as it was.
bool IoPass::lowerTransformFeedback(uint32_t count, const IoXfbEntry* entries, int32_t rasterizedStream) {
  XfbLocationTable table;
  table.fill({ uint8_t(0), uint8_t(0xffu) });
  if (rasterizedStream >= 0) {
    IoMap outputs = IoMap::forOutputs(m_builder, uint32_t(rasterizedStream));
    for (IoKey key : outputs.keys) {
      if (key.location >= 64u)
        continue;
      if (key.location >= 32u)
        return false;
      table[key.location] = { Reserved, uint8_t(0) };
    }
  }

  // The trial run uses up slots in a copy, so `table` still holds just the reservations when the
  // real placement starts.
  XfbLocationTable probe = table;
  for (const Op& op : m_builder.getDeclarations()) {
    if (!isOutputDeclaration(op))
      continue;
    const IoXfbEntry* entry = findXfbEntry(count, entries, m_builder, op.getDef());
    if (!entry)
      continue;
    IoMap::KeyLookup found = findIoBySemantic(entry->semanticName, entry->semanticIndex, true, entry->stream);
    if (!found.found)
      return false;
    uint32_t captured = found.key.mask & (uint32_t(entry->componentMask) << found.key.getFirstComponent());
    for (uint32_t bits = captured; bits; bits &= bits - 1u) {
      if (allocateXfbLocation(probe, entry->buffer).first < 0)
        return false;
    }
  }

  SsaDef def = m_builder.getFirstDef();
  while (def && def != m_builder.getCodeStart()) {
    const Op& op = m_builder.getOp(def);
    if (!isOutputDeclaration(op)) {
      def = m_builder.getNextDef(def);
      continue;
    }
    uint32_t stream = getOutputStream(op);
    // Capture has to come before demotion, since it places its stores next to the original
    // OutputStore ops, which demotion removes or turns into scratch stores. The new outputs go in
    // before `def`, so the walk does not visit them.
    if (!lowerXfbOutput(count, entries, m_builder, def, table))
      return false;
    if (rasterizedStream < 0 || stream != uint32_t(rasterizedStream))
      def = demoteOutput(m_builder, def);
    else
      def = m_builder.getNextDef(def);
  }
  updateGsStreams();
  return true;
}

void IoPass::updateGsStreams() {
  uint32_t streams = 0;
  SsaDef setter;
  for (const Op& op : m_builder.getDeclarations()) {
    if (isOutputDeclaration(op))
      streams |= 1u << (getOutputStream(op) & 31u);
    else if (op.getOpCode() == OpCode::SetGsOutputPrimitive)
      setter = op.getDef();
  }
  if (!setter)
    return;
  const Op& old = m_builder.getOp(setter);
  if (uint32_t(old.getOperand(2).getValue()) == streams)
    return;
  // Stream 0 stays selected when no output is left.
  uint32_t mask = streams ? streams : 1u;
  Op rewritten(OpCode::SetGsOutputPrimitive, Type());
  rewritten.addOperand(old.getOperandDef(0)).addOperand(old.getOperand(1)).addOperand(uint64_t(mask));
  m_builder.rewriteOp(setter, std::move(rewritten));

  SsaDef def = m_builder.getCodeStart();
  while (def) {
    const Op& op = m_builder.getOp(def);
    bool emit = op.getOpCode() == OpCode::EmitVertex || op.getOpCode() == OpCode::EmitPrimitive;
    // Outputs on streams 0 and 2 give a mask of 0b101, so emits on streams 1 and 3 are removed.
    if (emit && !(mask & (1u << (uint32_t(op.getOperand(0).getValue()) & 31u))))
      def = m_builder.remove(def);
    else
      def = m_builder.getNextDef(def);
  }
}

}
