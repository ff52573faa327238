// Opening the plug-in library as the host does: dlopen on POSIX, LoadLibraryW
// on Windows (the path given in UTF-8).
#pragma once

#include <string>

namespace korvane::sim {

// The loaded library; Error "cannot load the plug-in <path>: <reason>".
void* open_plugin_library(const std::string& path);

// The exported function `name`, or null.
void* plugin_symbol(void* library, const char* name);

void close_plugin_library(void* library);

// The bytes of the library's resource `type` number `number` (Windows), or
// nothing when it has none; a POSIX shared object never has one.
std::string plugin_resource(void* library, const char* type, int number);

}  // namespace korvane::sim
