// One writer per output folder. A run holds an advisory lock on a small file
// in the folder it writes frames into; a second run into the same folder
// finds it held and stops before rendering. The system drops the lock when
// its holder ends however it ends, so a crashed run leaves no folder stuck.
#pragma once

#include <string>

namespace korvane::render {

// Name of the lock file inside the folder.
inline constexpr const char* kLockFileName = ".korvane-render.lock";

class OutputLock {
public:
    // Takes the folder's lock. ToolError naming the folder when another run
    // holds it, or when the lock file cannot be made.
    explicit OutputLock(const std::string& folder);
    // Removes the lock file and lets the lock go.
    ~OutputLock();
    OutputLock(const OutputLock&) = delete;
    OutputLock& operator=(const OutputLock&) = delete;

private:
    std::string path_;
#ifdef _WIN32
    void* handle_ = nullptr;  // HANDLE of the locked file
#else
    int fd_ = -1;
#endif
};

}  // namespace korvane::render
