#pragma once

#include <cstdint>
#include <span>
#include <unordered_set>

#include "irkit/ir/op.h"
#include "irkit/ir/ssa_def_table.h"
#include "irkit/util/small_vector.h"

namespace irkit::ir {

// One Builder slot: the op's neighbours in program order, the op itself and
// the defs of the ops that reference it, each once, in reference order.
// A removed user leaves a null entry behind, so removing thousands of users
// of one def does not move the rest of its list each time; the list drops
// them before anyone reads it, which is why it may change under const.
struct OpMetadata {
  static constexpr uint32_t InlineUses = 4;

  SsaDef prev;
  SsaDef next;
  Op op;
  mutable util::small_vector<SsaDef, InlineUses> uses;
  mutable uint32_t removedUses = 0;
  mutable uint32_t firstRemovedUse = 0;
  mutable uint32_t lastRemovedUse = 0;

  uint32_t countUses() const { return uses.size() - removedUses; }
  void dropRemovedUses() const;
  void makeRoomForUse() const;
  void clearUses();
};

// Holds one IR program and is the only way to change it. Reading a use list
// may tidy it, so one Builder is never used by two threads at once, not even
// for reading. Program order is a
// doubly linked list in which all declarations precede all code; every def
// keeps the list of its users; Constant and Undef ops get one def per value.
class Builder {
public:
  class OpIterator;
  class OpRange;

  Builder() = default;

  // Copies are deep: two Builders never share storage, so assigning a new
  // Builder empties the target.
  Builder(const Builder&) = default;
  Builder& operator=(const Builder&) = default;
  Builder(Builder&&) noexcept = default;
  Builder& operator=(Builder&&) noexcept = default;

  // A declaration goes right before the first code op while there is one;
  // code goes after the cursor, which then moves to it, or at the end.
  // A Constant or Undef equal to a stored one returns the stored def.
  SsaDef add(Op op);

  // Places the op before ref (at the end for a null ref); the cursor stays.
  SsaDef addBefore(SsaDef ref, Op op);

  // Places the op after ref (at the very start for a null ref); the cursor
  // stays.
  SsaDef addAfter(SsaDef ref, Op op);

  // Replaces the op under def, keeping its def, position and users. The
  // edits below ignore defs that hold no op.
  void rewriteOp(SsaDef def, Op op);

  // Redirects every use of oldDef to newDef (or to the null def), removes
  // oldDef and returns the def that followed it.
  SsaDef rewriteDef(SsaDef oldDef, SsaDef newDef);

  // Removes the op and returns the def that followed it. Users that still
  // name it are redirected to the null def and an error is reported, so a
  // later op under the reused def is never mistaken for their operand.
  // Removing a def that holds no op changes nothing and returns null.
  SsaDef remove(SsaDef def);
  SsaDef removeOp(const Op& op) { return remove(op.getDef()); }

  // Moves the ops from first to last (inclusive, in program order) before
  // ref, or to the end for a null ref.
  void moveRangeBefore(SsaDef ref, SsaDef first, SsaDef last);

  // Moves them after ref, or to the very start for a null ref.
  void moveRangeAfter(SsaDef ref, SsaDef first, SsaDef last);

  // The stored op; the empty op for the null def, a freed def or a def this
  // Builder never handed out.
  const Op& getOp(SsaDef def) const { return m_slots[def].op; }

  std::span<const SsaDef> getUses(SsaDef def) const {
    const OpMetadata& slot = m_slots[def];
    if (slot.removedUses)
      slot.dropRemovedUses();
    return { slot.uses.data(), slot.uses.size() };
  }

  // Appends the users of def to list in use-list order.
  template<uint32_t N>
  void getUses(SsaDef def, util::small_vector<SsaDef, N>& list) const {
    for (SsaDef use : getUses(def))
      list.push_back(use);
  }

  // True when every user is either user or a declaration.
  bool isOnlyUsedBy(SsaDef def, SsaDef user) const;

  const Op& getOperandOp(const Op& op, uint32_t index) const;
  const Op& getOperandOpOfDef(SsaDef def, uint32_t index) const {
    return getOperandOp(getOp(def), index);
  }

  // The highest def handed out so far; per-def tables are sized with it.
  uint32_t getMaxDef() const { return m_slots.getHighestIndex(); }

  SsaDef getFirstDef() const { return m_first; }
  SsaDef getLastDef() const { return m_last; }
  SsaDef getCodeStart() const { return m_codeStart; }
  SsaDef getNextDef(SsaDef def) const { return m_slots[def].next; }
  SsaDef getPrevDef(SsaDef def) const { return m_slots[def].prev; }

  // The ops before the first code op (all ops while there is no code), and
  // the ops from the first code op on.
  OpRange getDeclarations() const;
  OpRange getCode() const;

  void setCursor(SsaDef def) { m_cursor = def; }
  SsaDef getCursor() const { return m_cursor; }
  void resetCursor() { m_cursor = SsaDef(); }

  // Constants, shared with any equal constant already stored.
  SsaDef makeConstantZero(const Type& type);
  SsaDef makeConstantSplat(BasicType type, int32_t value);
  SsaDef makeConstantBool(bool value);
  SsaDef makeConstantF32(float value);
  SsaDef makeConstantI32(int32_t value);
  SsaDef makeConstantU32(uint32_t value);

private:
  SsaDefTable<OpMetadata> m_slots;
  std::unordered_set<Op, OpHash, OpEqual> m_constants;

  SsaDef m_first;
  SsaDef m_last;
  SsaDef m_codeStart;
  SsaDef m_freeList;
  SsaDef m_cursor;

  bool holdsOp(SsaDef def) const;
  SsaDef allocateDef();
  SsaDef allocateOp(Op&& op, bool& existing);

  void removeUse(SsaDef def, SsaDef user);
  void addOperandUses(SsaDef user);
  void removeOperandUses(SsaDef user);

  void linkOp(SsaDef def) { linkRange(def, def); }
  void linkRange(SsaDef first, SsaDef last);
  void unlinkRange(SsaDef first, SsaDef last);
  SsaDef releaseDef(SsaDef def);

  static bool isDeduplicated(const Op& op);
  void forgetConstant(SsaDef def);
  void rememberConstant(SsaDef def);
};

// Iterates ops in program order from one def up to, not including, another.
class Builder::OpIterator {
public:
  using value_type = Op;
  using difference_type = std::ptrdiff_t;

  OpIterator() = default;
  OpIterator(const Builder* builder, SsaDef def) : m_builder(builder), m_def(def) { }

  const Op& operator*() const { return m_builder->getOp(m_def); }
  const Op* operator->() const { return &m_builder->getOp(m_def); }

  OpIterator& operator++() {
    m_def = m_builder->getNextDef(m_def);
    return *this;
  }

  OpIterator operator++(int) {
    OpIterator result = *this;
    ++*this;
    return result;
  }

  bool operator==(const OpIterator& other) const { return m_def == other.m_def; }

private:
  const Builder* m_builder = nullptr;
  SsaDef m_def;
};

class Builder::OpRange {
public:
  OpRange(const Builder* builder, SsaDef first, SsaDef end)
  : m_begin(builder, first), m_end(builder, end) { }

  OpIterator begin() const { return m_begin; }
  OpIterator end() const { return m_end; }

private:
  OpIterator m_begin;
  OpIterator m_end;
};

inline Builder::OpRange Builder::getDeclarations() const {
  return OpRange(this, m_first, m_codeStart);
}

inline Builder::OpRange Builder::getCode() const {
  return OpRange(this, m_codeStart, SsaDef());
}

}
