// Helpers shared by the renderer's file tests: a private folder per test,
// whole-file reads and writes, and the text of the ToolError an action raises.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "render/tool_error.h"

namespace korvane::render::test {

// A fresh folder, removed with everything in it.
class TempFolder {
public:
    TempFolder() {
        std::string name = ::testing::TempDir() + "korvane_tools_XXXXXX";
#ifdef _WIN32
        // No mkdtemp: a random name, taken only when this call creates it.
        std::random_device random;
        for (int attempt = 0;; ++attempt) {
            for (std::size_t i = name.size() - 6; i < name.size(); ++i) {
                name[i] = "abcdefghijklmnopqrstuvwxyz0123456789"[random() % 36];
            }
            if (std::filesystem::create_directory(name)) break;
            if (attempt == 100) throw std::runtime_error("cannot make a test folder");
        }
#else
        if (::mkdtemp(name.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
#endif
        root_ = name;
    }
    ~TempFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(root_, ignored);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    std::string path(const std::string& name) const {
        return (root_ / name).string();
    }
    // Names of the folder's entries, sorted.
    std::vector<std::string> names() const {
        std::vector<std::string> found;
        for (const auto& entry : std::filesystem::directory_iterator(root_)) {
            found.push_back(entry.path().filename().string());
        }
        std::sort(found.begin(), found.end());
        return found;
    }

private:
    std::filesystem::path root_;
};

inline std::string read_bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

inline void write_bytes(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

template <typename Action>
std::string tool_error_of(Action&& action) {
    try {
        action();
    } catch (const ToolError& error) {
        return error.what();
    }
    return "(no ToolError)";
}

}  // namespace korvane::render::test
