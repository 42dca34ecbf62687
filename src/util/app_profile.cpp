#include "util/app_profile.h"

#include <new>
#include <regex>

#include "util/sha1.h"

namespace vexa {

AppProfileMatch AppProfile::match(const std::string& exePath) const {
  // A pattern the engine rejects costs only its own row, never the lookup.
  try {
    std::regex expression(pattern, std::regex::extended | std::regex::icase);
    return std::regex_search(exePath, expression) ? AppProfileMatch::Match : AppProfileMatch::NoMatch;
  } catch (const std::regex_error&) {
    return AppProfileMatch::Failed;
  } catch (const std::bad_alloc&) {
    return AppProfileMatch::Failed;
  }
}

const Config* Config::findHashedProfile(const AppProfileTable& table, const std::string& exePath) {
  if (table.empty())
    return nullptr;

  size_t separator = exePath.rfind('\\');
  std::string fileName = separator == std::string::npos ? exePath : exePath.substr(separator + 1);
  if (fileName.empty())
    return nullptr;

  std::string digest = Sha1Hash::compute(fileName.data(), fileName.size()).toString();
  for (const AppProfile& profile : table) {
    if (digest == profile.pattern)
      return &profile.options;
  }
  return nullptr;
}

}  // namespace vexa
