/*
 * Changes environment variables for the length of a scope and gives the native log a folder of its
 * own. ScopedEnv saves the earlier value, applies the new one and undoes it in its destructor, so
 * overlapping scopes for one variable must end in reverse order. ScopedLogDir makes its folder
 * first and then redirects the temporary folder to it through a ScopedEnv member; lines() reads
 * the log file found there. The environment belongs to the whole process, not to one thread.
 */
#include "support/scoped_env.h"

#ifdef _WIN32
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#endif

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>

#include "diag/log.h"

namespace korvane::test {

namespace {

void set_variable(const char* name, const char* value) {
#ifdef _WIN32
    // The C runtime's copy for getenv, and the system's for the effect, which
    // asks GetEnvironmentVariableW; only the latter can hold an empty value.
    ::_putenv_s(name, value);
    ::SetEnvironmentVariableA(name, value);
#else
    ::setenv(name, value, 1);
#endif
}

void unset_variable(const char* name) {
#ifdef _WIN32
    ::_putenv_s(name, "");
    ::SetEnvironmentVariableA(name, nullptr);
#else
    ::unsetenv(name);
#endif
}

}  // namespace

ScopedEnv::ScopedEnv(const char* name, const char* value) : name_(name) {
    // Copied before the change, since setting the variable may invalidate the pointer getenv
    // returned.
    if (const char* old = std::getenv(name)) previous_ = old;
    if (value != nullptr) {
        set_variable(name, value);
    } else {
        unset_variable(name);
    }
}

ScopedEnv::~ScopedEnv() {
    if (previous_) {
        set_variable(name_.c_str(), previous_->c_str());
    } else {
        unset_variable(name_.c_str());
    }
}

std::string make_temp_folder(const std::string& prefix) {
    static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    std::random_device random;
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string name = prefix;
        for (int i = 0; i < 6; ++i) name.push_back(kLetters[random() % (sizeof kLetters - 1)]);
        const std::filesystem::path dir = std::filesystem::temp_directory_path() / name;
        std::error_code error;
        // Created by us only when it did not exist: nobody else's folder.
        if (std::filesystem::create_directory(dir, error)) return dir.generic_string();
        // No folder and no error means the name was taken, so another is drawn; an actual error
        // ends the attempts.
        if (error) break;
    }
    std::abort();
}

std::string ScopedLogDir::make_dir() {
    return make_temp_folder("korvane-test-log-");
}

ScopedLogDir::ScopedLogDir() : dir_(make_dir()), tmpdir_(kTempFolderVariable, dir_.c_str()) {}

// The variable still names the folder here: tmpdir_ restores it after this body has run.
ScopedLogDir::~ScopedLogDir() {
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
}

std::vector<std::string> ScopedLogDir::lines() const {
    std::ifstream in(dir_ + "/" + kLogFileName);
    std::vector<std::string> out;
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}

}  // namespace korvane::test
