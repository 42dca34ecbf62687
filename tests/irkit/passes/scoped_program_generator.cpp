/*
 * Builds a random program as text, line by line, in one stream that all the methods write to.
 * generate() adds a fixed start, a few random statements and a fixed end; statement() writes a
 * simple operation or calls a construct method, whose block() calls come back to statement() one
 * level deeper. Helpers write the lines that define an operand and return its name, so a caller
 * collects its names before it starts its own line. The text follows the order of pick() calls, so
 * an added or moved call changes what a seed produces.
 */
#include "irkit/passes/scoped_program_generator.h"

namespace irkit::test {

namespace {

// Constructs open at depths 0 to 3; at depth 4 statement() draws simple kinds, which ends the
// recursion.
constexpr uint32_t MaxDepth = 4;
// A budget for the whole program, not for one block. Both loops that call statement() test it
// first, so m_statements stops at 40.
constexpr uint32_t MaxStatements = 40;

const char* const Temporaries[] = { "%t0", "%t1", "%t2", "%t3" };

}

// The stream, the name counter and the budget are not reset, so a second call would return the
// first text with more behind it.
std::string ScopedProgramGenerator::generate() {
  m_out << "TmpStore void %t0 %a\nTmpStore void %t1 %b\nTmpStore void %t2 %c1\nTmpStore void %t3 %c9\n";

  // The program opens with a construct, so no seed gives straight-line code.
  uint32_t count = 2 + pick(3);
  for (uint32_t i = 0; i < count && m_statements < MaxStatements; i++)
    statement(0, i == 0);

  std::string x = fresh("v");
  m_out << x << " = TmpLoad u32 %t0\n";
  std::string y = fresh("v");
  m_out << y << " = TmpLoad u32 %t1\n";
  std::string z = fresh("v");
  m_out << z << " = TmpLoad u32 %t2\n";
  std::string sum = fresh("v");
  m_out << sum << " = IAdd u32 " << y << " " << z << "\n";
  m_out << "OutputStore void %o0 null " << x << "\nOutputStore void %o1 null " << sum << "\n";
  return m_out.str();
}

std::string ScopedProgramGenerator::constant(uint32_t value) {
  std::string name = fresh("k");
  m_out << name << " = Constant u32 " << value << "\n";
  return name;
}

std::string ScopedProgramGenerator::value(uint32_t depth) {
  // The default case, drawn as 3 or 4, nests and is open only at depths 0 and 1. So value(0)
  // reaches leaves at depth 2 at the latest and writes at most three arithmetic lines.
  switch (depth >= 2 ? pick(3) : pick(5)) {
    case 0: {
      std::string name = fresh("v");
      m_out << name << " = TmpLoad u32 " << Temporaries[pick(4)] << "\n";
      return name;
    }
    case 1:
      return pick(2) ? "%a" : "%b";
    case 2:
      return constant(pick(10));
    default: {
      static const char* const Ops[] = { "IAdd", "IMul", "IXor", "ISub" };
      std::string lhs = value(depth + 1);
      std::string rhs = value(depth + 1);
      std::string name = fresh("v");
      m_out << name << " = " << Ops[pick(4)] << " u32 " << lhs << " " << rhs << "\n";
      return name;
    }
  }
}

std::string ScopedProgramGenerator::condition() {
  std::string name = fresh("b");
  if (pick(2)) {
    std::string lhs = value(0);
    std::string rhs = value(0);
    m_out << name << " = ULt bool " << lhs << " " << rhs << "\n";
  } else {
    std::string bits = value(0);
    std::string mask = constant(1u << pick(4));
    std::string masked = fresh("v");
    m_out << masked << " = IAnd u32 " << bits << " " << mask << "\n";
    m_out << name << " = INe bool " << masked << " %c0\n";
  }
  return name;
}

void ScopedProgramGenerator::block(uint32_t depth) {
  uint32_t count = 1 + pick(3);
  for (uint32_t i = 0; i < count && m_statements < MaxStatements; i++)
    statement(depth, false);
}

void ScopedProgramGenerator::statement(uint32_t depth, bool construct) {
  m_statements++;
  // Kinds 0 to 5 are simple and 6 to 11 are constructs, two numbers for each sort of construct.
  uint32_t kind = construct ? 6 + pick(6) : pick(depth < MaxDepth ? 12 : 6);

  if (kind < 4) {
    std::string v = value(0);
    m_out << "TmpStore void " << Temporaries[pick(4)] << " " << v << "\n";
  } else if (kind == 4) {
    std::string v = value(0);
    m_out << "OutputStore void " << (pick(2) ? "%o0" : "%o1") << " null " << v << "\n";
  } else if (kind == 5) {
    leaveStatement();
  } else if (kind < 8) {
    ifStatement(depth);
  } else if (kind < 10) {
    loopStatement(depth);
  } else {
    switchStatement(depth);
  }
}

void ScopedProgramGenerator::ifStatement(uint32_t depth) {
  std::string cond = condition();
  std::string name = fresh("if");
  // The end's name is drawn before its line exists, because ScopedIf refers forward to it.
  std::string end = fresh("endif");
  m_out << name << " = ScopedIf void " << end << " " << cond << "\n";
  m_open.push_back({ .name = name, .loop = false });
  block(depth + 1);
  if (pick(2)) {
    m_out << "ScopedElse void " << name << "\n";
    block(depth + 1);
  }
  m_open.pop_back();
  m_out << end << " = ScopedEndIf void " << name << "\n";
}

// Each loop counts its own iterations at its top, so continues cannot skip
// the count and every loop ends.
void ScopedProgramGenerator::loopStatement(uint32_t depth) {
  std::string counter = fresh("lc");
  // The reset stands before the loop, so a nested loop counts from 0 whenever it is reached again.
  // Random stores go to %t0 to %t3, never to a counter.
  m_out << counter << " = DclTmp u32 %ep\nTmpStore void " << counter << " %c0\n";

  std::string name = fresh("loop");
  std::string end = fresh("endloop");
  m_out << name << " = ScopedLoop void " << end << "\n";

  std::string count = fresh("v");
  // constant() writes at once, so the limit's line lands inside the loop, ahead of the lines
  // below. With limit 2, the counts 0 and 1 let the body run and the count 2 takes the break.
  std::string limit = constant(1 + pick(3));
  std::string done = fresh("b");
  std::string exit = fresh("if");
  std::string exitEnd = fresh("endif");
  std::string next = fresh("v");
  m_out << count << " = TmpLoad u32 " << counter << "\n"
        << done << " = UGe bool " << count << " " << limit << "\n"
        << exit << " = ScopedIf void " << exitEnd << " " << done << "\n"
        << "ScopedLoopBreak void " << name << "\n"
        << exitEnd << " = ScopedEndIf void " << exit << "\n"
        << next << " = IAdd u32 " << count << " %c1\n"
        << "TmpStore void " << counter << " " << next << "\n";

  m_open.push_back({ .name = name, .loop = true });
  block(depth + 1);
  m_open.pop_back();
  m_out << end << " = ScopedEndLoop void " << name << "\n";
}

void ScopedProgramGenerator::switchStatement(uint32_t depth) {
  std::string bits = value(0);
  std::string selector = fresh("v");
  // Masking with 3 keeps the selector in 0 to 3, the range the case labels are drawn from.
  m_out << selector << " = IAnd u32 " << bits << " %c3\n";

  std::string name = fresh("switch");
  std::string end = fresh("endswitch");
  m_out << name << " = ScopedSwitch void " << end << " " << selector << "\n";
  m_open.push_back({ .name = name, .loop = false });

  bool hasDefault = false;
  uint32_t labels = 1 + pick(3);
  for (uint32_t i = 0; i < labels; i++) {
    if (!hasDefault && pick(4) == 0) {
      m_out << "ScopedSwitchDefault void " << name << "\n";
      hasDefault = true;
    } else {
      m_out << "ScopedSwitchCase void " << name << " " << pick(4) << "\n";
    }
    block(depth + 1);
    if (pick(2))
      m_out << "ScopedSwitchBreak void " << name << "\n";
  }

  m_open.pop_back();
  m_out << end << " = ScopedEndSwitch void " << name << "\n";
}

// A break or continue of an enclosing loop, a switch break, or rarely a
// return; what follows it in the block is never run.
void ScopedProgramGenerator::leaveStatement() {
  const Open* loop = nullptr;
  for (const Open& open : m_open) {
    if (open.loop)
      loop = &open;
  }

  // Inside a loop, 0 to 2 break and 3 to 5 continue. A switch break needs the switch itself as the
  // innermost construct, so an if within a switch gets none. With nothing open, 0 to 6 write no
  // line and 7 returns.
  uint32_t kind = pick(8);
  if (loop && kind < 3)
    m_out << "ScopedLoopBreak void " << loop->name << "\n";
  else if (loop && kind < 6)
    m_out << "ScopedLoopContinue void " << loop->name << "\n";
  else if (!m_open.empty() && !m_open.back().loop && m_open.back().name.rfind("%switch", 0) == 0 && kind < 7)
    m_out << "ScopedSwitchBreak void " << m_open.back().name << "\n";
  else if (kind == 7)
    m_out << "Return void\n";
}

}
