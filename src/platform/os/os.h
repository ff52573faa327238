// Operating-system services the effect needs, behind one small interface with
// a POSIX and a Windows implementation.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

namespace korvane::os {

// Directory for the effect's diagnostic files, ending in a path separator, or
// empty when no usable directory exists. On POSIX this is $TMPDIR when set,
// else a per-user folder (mode 0700) inside the system temporary directory.
std::string temp_directory();

// Opens `path` for appending text, creating it when absent. On POSIX a
// symbolic link at `path` is refused, so another user of a shared temporary
// folder cannot redirect our writes. Returns null on any failure.
std::FILE* open_append_no_follow(const std::string& path);

// True when the environment variable exists, whatever its value (even empty).
bool env_present(const char* name);

// Monotonic milliseconds since an arbitrary start.
uint64_t tick_ms();

// Identifier of the calling thread, as the system names it.
unsigned long current_thread_id();

}  // namespace korvane::os
