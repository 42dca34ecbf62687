/*
 * Reads single ops back out of the text printIr gives, so tests compare short strings, and builds
 * the pass options from plain flags.
 */
#include "irkit/passes/sync/sync_test_support.h"

#include <sstream>

namespace irkit::test {

std::string printOpAt(const ir::Builder& builder, ir::SsaDef def) {
  std::stringstream prefix;
  // The " = " is part of the search, so %5 does not match the line of %50.
  prefix << def << " = ";

  std::istringstream lines(printIr(builder));
  std::string line;

  while (std::getline(lines, line)) {
    auto start = line.find_first_not_of(' ');
    if (start != std::string::npos && line.compare(start, prefix.str().size(), prefix.str()) == 0)
      return line.substr(start + prefix.str().size());
  }

  return "(no op)";
}

std::string printOpsBetween(const ir::Builder& builder, ir::SsaDef first, ir::SsaDef last) {
  std::string result;

  // Ends at the last op if the second def never comes up. Each op prints the whole program again,
  // which suits only small tests.
  for (ir::SsaDef def = builder.getNextDef(first); def && def != last; def = builder.getNextDef(def))
    result += (result.empty() ? "" : " | ") + printOpAt(builder, def);

  return result;
}

ir::SyncPass::Options makeSyncOptions(bool lds, bool uav, bool rov, bool workgroupScope) {
  ir::SyncPass::Options options;
  options.useWorkgroupUavScope = workgroupScope;
  options.lowerRasterizerOrderedViews = rov;
  options.insertLdsBarriers = lds;
  options.insertUavBarriers = uav;
  return options;
}

}
