#include "backend/builtin/builtin_system_sink.h"

#include <windows.h>

#include "backend/shaders/shader.h"
#include "util/file.h"
#include "util/format.h"
#include "util/log.h"
#include "util/utf.h"

namespace vexa {

VexaBuiltInShaderSystemSink::VexaBuiltInShaderSystemSink()
: m_dumpFolder(getShaderDumpPath()) { }

LogLevel VexaBuiltInShaderSystemSink::getMinimumLevel() const {
  return Logger::logLevel();
}

void VexaBuiltInShaderSystemSink::log(LogLevel level, const std::string& message) {
  Logger::log(level, message);
}

bool VexaBuiltInShaderSystemSink::writeFile(const std::string& path, const void* data, size_t size) {
  // A name of its own per thread, then one rename: two devices generating
  // the same shader each replace the file whole instead of interleaving.
  const std::string temporary = str::format(path, ".", GetCurrentProcessId(), ".", GetCurrentThreadId(), ".tmp");
  bool written = false;
  {
    util::File file(temporary, util::FileFlag::Write | util::FileFlag::Truncate);
    written = file.isOpen() && file.write(0, size, data);
  }
  const str::WideString wideTemporary = str::tows(temporary.c_str());
  if (written)
    written = MoveFileExW(wideTemporary.c_str(), str::tows(path.c_str()).c_str(), MOVEFILE_REPLACE_EXISTING);
  if (!written)
    DeleteFileW(wideTemporary.c_str());
  return written;
}

VexaBuiltInShaderSink& getBuiltInShaderSystemSink() {
  static VexaBuiltInShaderSystemSink sink;
  return sink;
}

}  // namespace vexa
