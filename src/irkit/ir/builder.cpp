#include "irkit/ir/builder.h"

#include <algorithm>
#include <sstream>

#include "irkit/util/logger.h"

namespace irkit::ir {

bool Builder::isDeduplicated(const Op& op) {
  return op.getOpCode() == OpCode::Constant || op.getOpCode() == OpCode::Undef;
}

SsaDef Builder::allocateDef() {
  if (m_freeList) {
    SsaDef def = m_freeList;
    OpMetadata& slot = m_slots[def];
    m_freeList = slot.next;
    slot.prev = SsaDef();
    slot.next = SsaDef();
    return def;
  }

  SsaDef def(getMaxDef() + 1u);
  m_slots.ensure(def.getId());
  return def;
}

SsaDef Builder::allocateOp(Op&& op, bool& existing) {
  existing = false;

  if (isDeduplicated(op)) {
    auto entry = m_constants.find(op);
    if (entry != m_constants.end()) {
      existing = true;
      return entry->getDef();
    }
  }

  SsaDef def = allocateDef();
  OpMetadata& slot = m_slots[def];
  slot.op = std::move(op);
  slot.op.setDef(def);

  addOperandUses(def);

  if (isDeduplicated(slot.op))
    m_constants.insert(slot.op);

  return def;
}

void OpMetadata::dropRemovedUses() const {
  // Only entries from the first removed one on move, so dropping one removed
  // user costs no more than erasing it would have. The last removal keeps
  // its place among the entries that stay, where the next search starts.
  uint32_t kept = firstRemovedUse;
  uint32_t keptBeforeLast = std::min(firstRemovedUse, lastRemovedUse);
  for (uint32_t i = firstRemovedUse; i < uses.size(); i++) {
    if (!uses[i])
      continue;
    keptBeforeLast += i < lastRemovedUse ? 1u : 0u;
    uses[kept++] = uses[i];
  }
  uses.resize(kept);
  removedUses = 0;
  lastRemovedUse = keptBeforeLast;
}

// A list within its inline capacity reuses the places of removed users
// rather than leaving that storage; a long one drops them only once half
// of it is removed (removeUse), as dropping them before every addition
// would move the whole list again for each user that a pass both removes
// and adds, which scalarisation does for every op it splits.
void OpMetadata::makeRoomForUse() const {
  if (removedUses && uses.size() <= InlineUses)
    dropRemovedUses();
}

void OpMetadata::clearUses() {
  uses.clear();
  removedUses = 0;
  firstRemovedUse = 0;
  lastRemovedUse = 0;
}

void Builder::removeUse(SsaDef def, SsaDef user) {
  if (!def || def.getId() > getMaxDef())
    return;

  // Passes remove the oldest users (the op a rewrite replaced), the newest
  // (an op merged away right after its operand gained it) or walk the
  // program and remove users in the order they were added, each after the
  // last one removed. The search looks at both ends and around the last
  // removal at once, so each pattern finds its user in a few steps.
  OpMetadata& slot = m_slots[def];
  auto& uses = slot.uses;
  uint32_t size = uses.size();
  uint32_t hint = slot.lastRemovedUse;

  for (uint32_t step = 0; 2u * step < size; step++) {
    uint32_t candidates[4] = { hint + step, hint - step, step, size - 1u - step };
    for (uint32_t index : candidates) {
      if (index < size && uses[index] == user) {
        uses[index] = SsaDef();
        slot.firstRemovedUse = slot.removedUses ? std::min(slot.firstRemovedUse, index) : index;
        slot.lastRemovedUse = index;
        // Mostly removed lists shrink at once, so a search never crosses
        // more removed entries than live ones.
        if (++slot.removedUses > slot.countUses())
          slot.dropRemovedUses();
        return;
      }
    }
  }
}

void Builder::addOperandUses(SsaDef user) {
  // The user is in no use list yet (a new op, or one whose uses were just
  // removed), so an entry it already has was added by this loop and is the
  // last one. Scanning whole lists instead made a def with n users cost n^2,
  // which a crafted shader cache file could turn into a hang.
  const Op& op = m_slots[user].op;
  uint32_t references = op.getFirstLiteralOperandIndex();
  for (uint32_t i = 0; i < references; i++) {
    SsaDef def = op.getOperandDef(i);
    if (!def || def.getId() > getMaxDef())
      continue;
    const OpMetadata& slot = m_slots[def];
    slot.makeRoomForUse();
    if (slot.uses.empty() || slot.uses.back() != user)
      slot.uses.push_back(user);
  }
}

void Builder::removeOperandUses(SsaDef user) {
  const Op& op = m_slots[user].op;
  uint32_t references = op.getFirstLiteralOperandIndex();
  for (uint32_t i = 0; i < references; i++)
    removeUse(op.getOperandDef(i), user);
}

// The set holds one entry per distinct value; the entry of a def that is
// about to change or go is dropped only when it is that def's own, since a
// rewrite may have left a second def with the same value.
void Builder::forgetConstant(SsaDef def) {
  const Op& op = m_slots[def].op;
  if (!isDeduplicated(op))
    return;

  auto entry = m_constants.find(op);
  if (entry != m_constants.end() && entry->getDef() == def)
    m_constants.erase(entry);
}

void Builder::rememberConstant(SsaDef def) {
  const Op& op = m_slots[def].op;
  if (isDeduplicated(op) && m_constants.find(op) == m_constants.end())
    m_constants.insert(op);
}

void Builder::linkRange(SsaDef first, SsaDef last) {
  OpMetadata& firstSlot = m_slots[first];
  OpMetadata& lastSlot = m_slots[last];

  if (!firstSlot.op.isDeclarative() && lastSlot.next == m_codeStart)
    m_codeStart = first;

  if (firstSlot.prev)
    m_slots[firstSlot.prev].next = first;
  else
    m_first = first;

  if (lastSlot.next)
    m_slots[lastSlot.next].prev = last;
  else
    m_last = last;
}

void Builder::unlinkRange(SsaDef first, SsaDef last) {
  OpMetadata& firstSlot = m_slots[first];
  OpMetadata& lastSlot = m_slots[last];

  if (firstSlot.prev)
    m_slots[firstSlot.prev].next = lastSlot.next;
  else
    m_first = lastSlot.next;

  if (lastSlot.next)
    m_slots[lastSlot.next].prev = firstSlot.prev;
  else
    m_last = firstSlot.prev;

  if (m_codeStart == first)
    m_codeStart = lastSlot.next;

  firstSlot.prev = SsaDef();
  lastSlot.next = SsaDef();
}

SsaDef Builder::add(Op op) {
  bool existing;
  SsaDef def = allocateOp(std::move(op), existing);
  if (existing)
    return def;

  OpMetadata& slot = m_slots[def];

  if (slot.op.isDeclarative() && m_codeStart) {
    slot.next = m_codeStart;
    slot.prev = m_slots[m_codeStart].prev;
  } else if (m_cursor) {
    slot.prev = m_cursor;
    slot.next = m_slots[m_cursor].next;
    m_cursor = def;
  } else {
    slot.prev = m_last;
    slot.next = SsaDef();
  }

  linkOp(def);
  return def;
}

SsaDef Builder::addBefore(SsaDef ref, Op op) {
  bool existing;
  SsaDef def = allocateOp(std::move(op), existing);
  if (existing)
    return def;

  OpMetadata& slot = m_slots[def];
  if (ref) {
    slot.next = ref;
    slot.prev = m_slots[ref].prev;
  } else {
    slot.prev = m_last;
    slot.next = SsaDef();
  }

  linkOp(def);
  return def;
}

SsaDef Builder::addAfter(SsaDef ref, Op op) {
  bool existing;
  SsaDef def = allocateOp(std::move(op), existing);
  if (existing)
    return def;

  OpMetadata& slot = m_slots[def];
  if (ref) {
    slot.prev = ref;
    slot.next = m_slots[ref].next;
  } else {
    slot.prev = SsaDef();
    slot.next = m_first;
  }

  linkOp(def);
  return def;
}

bool Builder::holdsOp(SsaDef def) const {
  return def && def.getId() <= getMaxDef() && getOp(def).getOpCode() != OpCode(0);
}

void Builder::rewriteOp(SsaDef def, Op op) {
  if (!holdsOp(def))
    return;

  forgetConstant(def);
  removeOperandUses(def);

  OpMetadata& slot = m_slots[def];
  slot.op = std::move(op);
  slot.op.setDef(def);

  addOperandUses(def);
  rememberConstant(def);
}

SsaDef Builder::rewriteDef(SsaDef oldDef, SsaDef newDef) {
  // Redirecting a def to itself and then removing it would leave every user
  // naming a freed def.
  if (oldDef == newDef || !holdsOp(oldDef))
    return getNextDef(oldDef);

  util::small_vector<SsaDef, 64> users;
  getUses(oldDef, users);

  for (SsaDef user : users) {
    forgetConstant(user);

    // A user already naming newDef is in its list; any other is not, so
    // it goes to the end without a search of a list that may be long.
    Op& op = m_slots[user].op;
    uint32_t references = op.getFirstLiteralOperandIndex();
    bool listed = false;
    for (uint32_t i = 0; i < references && i < op.getOperandCount(); i++) {
      listed = listed || op.getOperandDef(i) == newDef;
      if (op.getOperandDef(i) == oldDef)
        op.setOperand(i, newDef);
    }

    if (!listed && newDef && newDef.getId() <= getMaxDef()) {
      const OpMetadata& slot = m_slots[newDef];
      slot.makeRoomForUse();
      slot.uses.push_back(user);
    }
    rememberConstant(user);
  }

  m_slots[oldDef].clearUses();
  return remove(oldDef);
}

SsaDef Builder::remove(SsaDef def) {
  // A second removal would put the def on the free list twice.
  if (!holdsOp(def))
    return SsaDef();

  forgetConstant(def);
  removeOperandUses(def);

  if (m_slots[def].countUses()) {
    std::stringstream message;
    message << "Builder: Removed " << def << " (" << m_slots[def].op.getOpCode() << ") while "
            << m_slots[def].countUses() << " ops still use it";
    util::Logger::log(util::LogLevel::Error, message.str().c_str());

    util::small_vector<SsaDef, 64> users;
    getUses(def, users);

    for (SsaDef user : users) {
      forgetConstant(user);

      Op& op = m_slots[user].op;
      uint32_t references = op.getFirstLiteralOperandIndex();
      for (uint32_t i = 0; i < references && i < op.getOperandCount(); i++) {
        if (op.getOperandDef(i) == def)
          op.setOperand(i, SsaDef());
      }

      rememberConstant(user);
    }
  }

  return releaseDef(def);
}

SsaDef Builder::releaseDef(SsaDef def) {
  OpMetadata& slot = m_slots[def];
  SsaDef next = slot.next;

  if (m_codeStart == def)
    m_codeStart = next;

  if (m_cursor == def) {
    SsaDef prev = slot.prev;
    m_cursor = (prev && !m_slots[prev].op.isDeclarative()) ? prev : SsaDef();
  }

  if (slot.prev)
    m_slots[slot.prev].next = slot.next;
  else
    m_first = slot.next;

  if (slot.next)
    m_slots[slot.next].prev = slot.prev;
  else
    m_last = slot.prev;

  slot.op = Op();
  slot.prev = SsaDef();
  slot.clearUses();

  slot.next = m_freeList;
  m_freeList = def;
  return next;
}

void Builder::moveRangeBefore(SsaDef ref, SsaDef first, SsaDef last) {
  unlinkRange(first, last);

  if (ref) {
    m_slots[first].prev = m_slots[ref].prev;
    m_slots[last].next = ref;
  } else {
    m_slots[first].prev = m_last;
    m_slots[last].next = SsaDef();
  }

  linkRange(first, last);
}

void Builder::moveRangeAfter(SsaDef ref, SsaDef first, SsaDef last) {
  unlinkRange(first, last);

  if (ref) {
    m_slots[first].prev = ref;
    m_slots[last].next = m_slots[ref].next;
  } else {
    m_slots[first].prev = SsaDef();
    m_slots[last].next = m_first;
  }

  linkRange(first, last);
}

bool Builder::isOnlyUsedBy(SsaDef def, SsaDef user) const {
  for (SsaDef use : getUses(def)) {
    if (use != user && !getOp(use).isDeclarative())
      return false;
  }
  return true;
}

const Op& Builder::getOperandOp(const Op& op, uint32_t index) const {
  if (index >= op.getOperandCount())
    return getOp(SsaDef());
  return getOp(op.getOperandDef(index));
}

}
