#pragma once

#include <string>

// Win32-bound. Where the extension providers find the runtime libraries
// they open: never through the default search order, which starts in the
// game's folder, where a stray copy of a runtime must not be picked up.
namespace vexa {

// "<system folder>\<name>", or empty when the folder cannot be read.
std::string systemModulePath(const char* name);

// "<folder of the module that holds this code>\<name>": the Glide library's
// own folder, where its companion runtimes are installed beside it.
std::string ownModuleFolderPath(const char* name);

// Loads a library by full path, letting its own folder supply its
// dependencies. Returns the HMODULE, null when it cannot be loaded.
void* loadModuleByPath(const std::string& path);

void freeModule(void* module);

// The address of an export as a plain pointer, null when missing.
void* findModuleExport(void* module, const char* name);

}  // namespace vexa
