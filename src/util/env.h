#pragma once

#include <cstddef>
#include <string>

// The process environment and a few Win32 process facts, UTF-8 in and out.
namespace env {

// The variable's value, or an empty string when it is unset or empty.
std::string getEnvVar(const char* name);

// Full path of the process's executable (not of this library), or empty.
std::string getExePath();

// The executable path after its last backslash.
std::string getExeName();

// The executable name without its executable extension: "game.EXE" gives
// "game".
std::string getExeBaseName();

// Position of the name's last '.' when the text after it is ext, or a leading
// part of it, with A-Z folded to lower case; ext is lower case without the
// dot. std::string::npos otherwise.
size_t matchFileExtension(const std::string& name, const char* ext);

// True when the directory exists afterwards, created now or before. Only the
// last component is created.
bool createDirectory(const std::string& path);

// Names the calling thread for debuggers; the system keeps at most 15 UTF-16
// units of it. Does nothing on systems without thread descriptions.
void setThreadName(const std::string& name);

// The name setThreadName last gave the calling thread, its first 15 bytes;
// empty for a thread never named. Safe to read in a terminate handler.
const char* getThreadName();

// True when Wine's Vulkan loader is loaded in the process.
bool isWine();

// True while the process is unloading libraries at exit, when waiting for
// the GPU or for other threads could hang.
bool isDllShutdownInProgress();

}  // namespace env
