// The effect writes its native log to $TMPDIR/korvane-native.log (Windows:
// the TMP folder). The host points that variable of the process at a
// directory of its own while it lives, so tests read back exactly the lines
// their plug-in wrote.
//
// The variable is process-wide: the most recently created capture receives the
// log; destroying it puts back the value it found, when nobody changed it
// since.
#pragma once

#include <string>
#include <vector>

namespace korvane::sim {

class LogCapture {
public:
    // `directory` empty: a fresh private directory, removed on destruction.
    // Otherwise that directory (created when missing) is used and kept.
    explicit LogCapture(const std::string& directory = {});
    ~LogCapture();
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    const std::string& directory() const { return directory_; }
    std::string path() const;
    // Every line of the log, without line ends; empty when there is no log.
    std::vector<std::string> lines() const;
    void clear() const;

    static constexpr const char* kFileName = "korvane-native.log";

private:
    std::string directory_;
    bool owned_ = false;
    bool had_previous_ = false;
    std::string previous_;
};

}  // namespace korvane::sim
