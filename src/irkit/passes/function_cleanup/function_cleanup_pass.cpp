/*
 * Finds the temporaries that several functions access and drives their conversion. One walk over
 * the code records call edges, accesses and owners; sharing is then spread from callees to callers
 * until nothing changes. All checks come before the first rewrite, so a failure leaves the program
 * as it was. Functions are converted callees first, because rewriting a callee adds accesses to
 * its callers that their own conversion must pick up.
 */
#include "irkit/passes/function_cleanup/function_cleanup_pass.h"

#include <algorithm>
#include <sstream>

#include "irkit/util/logger.h"

namespace irkit::ir {

namespace {

void logCallError(SsaDef call, const char* what) {
  std::stringstream message;
  message << "Function cleanup: call " << call << " " << what;
  util::Logger::log(util::LogLevel::Error, message.str().c_str());
}

}

FunctionCleanupPass::FunctionCleanupPass(Builder& builder)
: m_builder(builder) { }

FunctionCleanupPass::~FunctionCleanupPass() = default;

bool FunctionCleanupPass::runTypeResolvePass(Builder& builder) {
  FunctionCleanupPass pass(builder);
  return pass.convertSharedTemporaries();
}

bool FunctionCleanupPass::runParameterPass(Builder& builder) {
  FunctionCleanupPass pass(builder);
  return pass.removeUnusedParameters();
}

bool FunctionCleanupPass::isEntryPointFunction(SsaDef def) const {
  for (SsaDef use : m_builder.getUses(def)) {
    if (m_builder.getOp(use).getOpCode() == OpCode::EntryPoint)
      return true;
  }
  return false;
}

// Keeps the multimap free of repeated pairs. The hint puts a new value at the end of its key's
// range, so values stay in insertion order. The result tells propagateSharedTemporaries whether
// anything was added.
bool FunctionCleanupPass::insertUniquePair(DefMultimap& map, SsaDef key, SsaDef value) {
  auto [first, last] = map.equal_range(key);
  for (auto it = first; it != last; ++it) {
    if (it->second == value)
      return false;
  }
  map.emplace_hint(last, key, value);
  return true;
}

void FunctionCleanupPass::collectCallGraph() {
  SsaDef current;
  bool isEntry = false;

  for (const Op& op : m_builder.getCode()) {
    switch (op.getOpCode()) {
      case OpCode::Function:
        current = op.getDef();
        isEntry = isEntryPointFunction(current);
        // Every function gets an entry, called or not, so the cycle check and the conversion reach
        // them all.
        m_callDepths.emplace(current, 0u);
        break;
      case OpCode::FunctionEnd:
        current = SsaDef();
        isEntry = false;
        break;
      case OpCode::FunctionCall: {
        SsaDef callee = op.getOperandDef(0);
        bool namesFunction = m_builder.getOp(callee).getOpCode() == OpCode::Function;
        // Only the first bad call is kept. Its edge is still recorded below, but checkCallGraph
        // rejects the program before the edges are followed.
        if ((!namesFunction || !current) && !m_malformedCall)
          m_malformedCall = op.getDef();
        insertUniquePair(m_callEdges, current, callee);
        m_edgeCalls.emplace(std::make_pair(current, callee), op.getDef());
        break;
      }
      case OpCode::TmpLoad:
      case OpCode::TmpStore: {
        SsaDef tmp = op.getOperandDef(0);
        // The first function to access a temporary becomes its owner. An access from a second one
        // clears the owner, and a null owner marks the temporary as shared from then on.
        auto [entry, inserted] = m_tmpOwners.emplace(tmp, current);
        if (!inserted && entry->second && entry->second != current)
          entry->second = SsaDef();
        // Entry points are never converted, so they keep using the shared temporary directly.
        if (!isEntry)
          insertUniquePair(m_functionTemporaries, current, tmp);
        break;
      }
      default:
        break;
    }
  }
}

void FunctionCleanupPass::pruneSharedTemporaries() {
  // Temporaries that still have an owner are used by one function alone and need no parameter.
  // What remains in m_tmpOwners is the shared set, which the next line filters by.
  std::erase_if(m_tmpOwners, [](const auto& entry) { return bool(entry.second); });
  std::erase_if(m_functionTemporaries, [this](const auto& pair) { return !m_tmpOwners.contains(pair.second); });
}

// A caller needs every shared temporary of its callees, even one it never touches, because it has
// to pass the value through. Entry points can gain entries here as well; later steps skip them.
bool FunctionCleanupPass::propagateSharedTemporaries() {
  bool progress = false;
  for (const auto& [caller, callee] : m_callEdges) {
    // Collected first: inserting for the caller may touch the callee's
    // range when the two are one function.
    util::small_vector<SsaDef, 64> temporaries;
    auto [first, last] = m_functionTemporaries.equal_range(callee);
    for (auto it = first; it != last; ++it)
      temporaries.push_back(it->second);
    for (SsaDef tmp : temporaries)
      progress |= insertUniquePair(m_functionTemporaries, caller, tmp);
  }
  return progress;
}

bool FunctionCleanupPass::computeSharedTemporaries() {
  pruneSharedTemporaries();
  // One round can visit a caller before its callee has received its own entries, so rounds repeat
  // until none adds a pair.
  while (propagateSharedTemporaries()) { }
  return false;
}

// Raises each callee above its deepest caller, giving the longest call path to it. With main
// calling a and b, and a calling b, the depths are 0, 1 and 2. This needs checkCallGraph to have
// passed: a cycle would keep the loop running, and a callee that is no function has no depth to
// look up.
void FunctionCleanupPass::computeCallDepths() {
  bool changed = true;
  while (changed) {
    changed = false;
    for (const auto& [caller, callee] : m_callEdges) {
      uint32_t& calleeDepth = m_callDepths.at(callee);
      uint32_t callerDepth = m_callDepths.at(caller);
      if (callerDepth >= calleeDepth) {
        calleeDepth = callerDepth + 1;
        changed = true;
      }
    }
  }
}

bool FunctionCleanupPass::findCycleFrom(SsaDef function, std::map<SsaDef, uint8_t>& state) const {
  constexpr uint8_t OnPath = 1;
  constexpr uint8_t Done = 2;

  state[function] = OnPath;
  auto [first, last] = m_callEdges.equal_range(function);
  for (auto it = first; it != last; ++it) {
    // A function not seen before reads as 0, which is neither state. Meeting one that is OnPath
    // means the call leads back into the current chain; a Done one has been searched and is not
    // entered again.
    uint8_t calleeState = state[it->second];
    if (calleeState == OnPath) {
      logCallError(m_edgeCalls.at(*it), "closes a call cycle");
      return true;
    }
    if (calleeState != Done && findCycleFrom(it->second, state))
      return true;
  }
  state[function] = Done;
  return false;
}

bool FunctionCleanupPass::checkCallGraph() const {
  if (m_malformedCall) {
    logCallError(m_malformedCall, "names no function or stands outside any");
    return false;
  }
  std::map<SsaDef, uint8_t> state;
  for (const auto& [function, depth] : m_callDepths) {
    if (!state[function] && findCycleFrom(function, state))
      return false;
  }
  return true;
}

bool FunctionCleanupPass::checkReturnTypes() const {
  for (const auto& [function, tmp] : m_functionTemporaries) {
    // An array return type has no member list to append to. Entry points may hold propagated
    // entries but keep their signature, so they are exempt.
    if (m_builder.getOp(function).getType().isArrayType() && !isEntryPointFunction(function)) {
      std::stringstream message;
      message << "Function cleanup: function " << function
              << " returns an array and cannot carry shared temporary " << tmp;
      util::Logger::log(util::LogLevel::Error, message.str().c_str());
      return false;
    }
  }
  return true;
}

bool FunctionCleanupPass::convertSharedTemporaries() {
  collectCallGraph();
  if (!checkCallGraph())
    return false;

  computeSharedTemporaries();
  if (!checkReturnTypes())
    return false;

  computeCallDepths();

  struct FunctionDepth {
    SsaDef function;
    uint32_t depth;
  };

  util::small_vector<FunctionDepth, 64> functions;
  for (const auto& [function, depth] : m_callDepths) {
    if (!isEntryPointFunction(function))
      functions.push_back({ function, depth });
  }

  // Stable, so that functions of equal depth go in ascending def order and
  // equal input gives equal output.
  std::stable_sort(functions.begin(), functions.end(),
    [](const FunctionDepth& a, const FunctionDepth& b) { return a.depth > b.depth; });

  for (const FunctionDepth& entry : functions)
    convertFunction(entry.function);
  // True means that the checks passed, even if no function had a temporary to convert.
  return true;
}

}
