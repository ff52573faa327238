#include "sim/log_capture.h"

#include <stdlib.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "sim/sim_error.h"

namespace korvane::sim {

namespace {

std::string temp_base() {
    const char* tmp = std::getenv("TMPDIR");
    std::string base = tmp != nullptr && tmp[0] != '\0' ? tmp : "/tmp";
    if (base.back() == '/') base.pop_back();
    return base;
}

}  // namespace

LogCapture::LogCapture(const std::string& directory) {
    if (directory.empty()) {
        std::string templ = temp_base() + "/korvane-sim-XXXXXX";
        if (::mkdtemp(templ.data()) == nullptr) {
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
    if (const char* prev = std::getenv("TMPDIR")) {
        had_previous_ = true;
        previous_ = prev;
    }
    ::setenv("TMPDIR", directory_.c_str(), 1);
}

LogCapture::~LogCapture() {
    const char* now = std::getenv("TMPDIR");
    if (now != nullptr && directory_ == now) {
        if (had_previous_) {
            ::setenv("TMPDIR", previous_.c_str(), 1);
        } else {
            ::unsetenv("TMPDIR");
        }
    }
    if (owned_) {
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
    std::string line;
    while (std::getline(in, line)) out.push_back(line);
    return out;
}

void LogCapture::clear() const {
    std::error_code ec;
    std::filesystem::remove(path(), ec);
}

}  // namespace korvane::sim
