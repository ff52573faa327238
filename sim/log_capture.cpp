/*
 * Redirects the process's temp variable to a log directory for the lifetime of a LogCapture and
 * reads the log file found there. The constructor settles the directory first, then saves the old
 * variable and sets the new one; the destructor undoes this in turn. Because temp_base reads the
 * same variable, a private capture made while another is active gets its folder inside the
 * other's, so overlapping captures must be destroyed newest first.
 */
#include "sim/log_capture.h"

#include <stdlib.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>

#include "sim/sim_error.h"

namespace korvane::sim {

namespace {

#ifdef _WIN32
// The effect asks GetTempPathW, which reads TMP first.
constexpr const char* kTempVariable = "TMP";

void set_variable(const char* name, const std::string& value) {
    ::_putenv_s(name, value.c_str());
}

// An empty value removes the variable on Windows.
void unset_variable(const char* name) {
    ::_putenv_s(name, "");
}

// A new folder "<base>/korvane-sim-XXXXXX", as mkdtemp makes one.
bool make_unique_directory(std::string& templ) {
    static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    std::random_device random;
    // The template must end in six placeholder characters; just those are replaced.
    const std::size_t stem = templ.size() - 6;
    for (int attempt = 0; attempt < 100; ++attempt) {
        for (std::size_t i = stem; i < templ.size(); ++i) {
            templ[i] = kLetters[random() % (sizeof kLetters - 1)];
        }
        std::error_code ec;
        if (std::filesystem::create_directory(templ, ec)) return true;
        // create_directory returns false without an error when the directory exists, which earns
        // another attempt; a real error ends the search.
        if (ec) return false;
    }
    errno = EEXIST;
    return false;
}
#else
constexpr const char* kTempVariable = "TMPDIR";

void set_variable(const char* name, const std::string& value) {
    ::setenv(name, value.c_str(), 1);
}

void unset_variable(const char* name) {
    ::unsetenv(name);
}

bool make_unique_directory(std::string& templ) {
    // mkdtemp writes the chosen name into the string's own storage, so the caller sees the final
    // path in templ.
    return ::mkdtemp(templ.data()) != nullptr;
}
#endif

std::string temp_base() {
    const char* tmp = std::getenv(kTempVariable);
    // A variable that is set but empty counts as unset.
    std::string base =
        tmp != nullptr && tmp[0] != '\0' ? tmp : std::filesystem::temp_directory_path().string();
    while (base.size() > 1 && (base.back() == '/' || base.back() == '\\')) base.pop_back();
    return base;
}

}  // namespace

LogCapture::LogCapture(const std::string& directory) {
    if (directory.empty()) {
        std::string templ = temp_base() + "/korvane-sim-XXXXXX";
        if (!make_unique_directory(templ)) {
            throw Error("cannot create a log directory from " + templ + ": " +
                        std::strerror(errno));
        }
        directory_ = templ;
        owned_ = true;
    } else {
        std::error_code ec;
        std::filesystem::create_directories(directory, ec);
        if (ec || !std::filesystem::is_directory(directory)) {
            throw Error("cannot use " + directory + " as the log directory: " + ec.message());
        }
        directory_ = directory;
    }
    if (const char* prev = std::getenv(kTempVariable)) {
        // Kept apart from the text so that an unset variable is later removed rather than set to
        // empty.
        had_previous_ = true;
        previous_ = prev;
    }
    set_variable(kTempVariable, directory_);
}

LogCapture::~LogCapture() {
    const char* now = std::getenv(kTempVariable);
    if (now != nullptr && directory_ == now) {
        if (had_previous_) {
            set_variable(kTempVariable, previous_);
        } else {
            unset_variable(kTempVariable);
        }
    }
    if (owned_) {
        // The error_code overload reports a failed removal here instead of throwing from the
        // destructor; the result is ignored.
        std::error_code ec;
        std::filesystem::remove_all(directory_, ec);
    }
}

std::string LogCapture::path() const {
    return directory_ + "/" + kFileName;
}

std::vector<std::string> LogCapture::lines() const {
    std::vector<std::string> out;
    std::ifstream in(path());
    // The file is opened afresh on each call, so lines added since the last call are seen.
    std::string line;
    while (std::getline(in, line)) out.push_back(line);
    return out;
}

void LogCapture::clear() const {
    std::error_code ec;
    // Deletes the file rather than truncating it; a missing log is no error.
    std::filesystem::remove(path(), ec);
}

}  // namespace korvane::sim
