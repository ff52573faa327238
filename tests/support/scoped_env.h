// Environment settings for the length of a scope: one variable, or the
// native log pointed at a temporary folder of its own.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace korvane::test {

// Sets (or, given nullptr, removes) an environment variable and puts the
// earlier state back afterwards.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const char* value);
    ~ScopedEnv();
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    std::string name_;
    std::optional<std::string> previous_;
};

// The variable naming the temporary folder the native log goes to: TMPDIR on
// POSIX; TMP on Windows, the first one GetTempPathW reads.
#ifdef _WIN32
inline constexpr const char* kTempFolderVariable = "TMP";
#else
inline constexpr const char* kTempFolderVariable = "TMPDIR";
#endif

// A new folder "<prefix>XXXXXX" in the system's temporary folder, made by
// this call (as mkdtemp does); aborts when none can be made.
std::string make_temp_folder(const std::string& prefix);

// Points the native log at a fresh temporary folder (through TMPDIR) and
// reads its lines back; the folder goes when the scope ends.
class ScopedLogDir {
public:
    ScopedLogDir();
    ~ScopedLogDir();
    ScopedLogDir(const ScopedLogDir&) = delete;
    ScopedLogDir& operator=(const ScopedLogDir&) = delete;

    const std::string& path() const { return dir_; }
    std::vector<std::string> lines() const;

private:
    static std::string make_dir();

    std::string dir_;
    ScopedEnv tmpdir_;
};

}  // namespace korvane::test
