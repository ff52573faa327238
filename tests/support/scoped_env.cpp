#include "support/scoped_env.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "diag/log.h"

namespace korvane::test {

ScopedEnv::ScopedEnv(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) previous_ = old;
    if (value != nullptr) {
        ::setenv(name, value, 1);
    } else {
        ::unsetenv(name);
    }
}

ScopedEnv::~ScopedEnv() {
    if (previous_) {
        ::setenv(name_.c_str(), previous_->c_str(), 1);
    } else {
        ::unsetenv(name_.c_str());
    }
}

std::string ScopedLogDir::make_dir() {
    char pattern[] = "/tmp/korvane-test-log-XXXXXX";
    if (::mkdtemp(pattern) == nullptr) std::abort();
    return pattern;
}

ScopedLogDir::ScopedLogDir() : dir_(make_dir()), tmpdir_("TMPDIR", dir_.c_str()) {}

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
