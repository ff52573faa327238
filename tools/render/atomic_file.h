// Files that appear whole or not at all.
//
// An AtomicFile writes into a fresh temporary file beside the final one
// ("<name>.tmp-XXXXXX", created with mode 0666 less the umask, in binary mode)
// and renames it over the final name in commit(), replacing a file already
// there (on Windows through MoveFileEx, since rename refuses to). Paths are
// UTF-8 and reach Windows as UTF-16. Until then the final name keeps whatever it
// held before; when commit() never happens (an error, an exception on the
// way) the destructor removes the temporary file.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>

namespace korvane::render {

class AtomicFile {
public:
    // Creates the temporary file; ToolError "<path>: cannot write: ..." when
    // the folder does not exist or does not take it.
    explicit AtomicFile(std::string path);
    ~AtomicFile();
    AtomicFile(const AtomicFile&) = delete;
    AtomicFile& operator=(const AtomicFile&) = delete;

    const std::string& path() const { return path_; }
    const std::string& temporary_path() const { return temporary_path_; }
    // The open temporary file, for writers that drive a stdio stream
    // themselves; null after commit().
    std::FILE* stream() const { return stream_; }

    // Appends bytes; ToolError on a short write (disk full, size limit).
    void write(const void* data, std::size_t size);
    // Flushes the data to disk, closes the file and renames it over the final
    // name. When any of it fails: ToolError, the temporary removed and the
    // final name untouched.
    void commit();
    // Throws ToolError "<path>: cannot write: <text of error_number>".
    [[noreturn]] void fail(int error_number) const;

private:
    std::string path_;
    std::string temporary_path_;
    std::FILE* stream_ = nullptr;
    int slot_ = -1;          // where the temporary is listed for the signal cleanup
    bool finished_ = false;  // committed, or given up with the temporary removed
};

// Renames the file `from` to `to`, replacing a file there (on Windows
// through MoveFileEx); 0, or the errno value of the failure.
int replace_file(const std::string& from, const std::string& to);

// Where the file name of `path` begins, less one: the last '/', and on
// Windows the last backslash too; npos when there is no folder part.
std::size_t last_path_separator(const std::string& path);

// Creates `dir` and any missing parents; nothing to do when it exists.
// ToolError "<dir>: cannot create folder: ..." otherwise (also when a part of
// the path is a regular file).
void ensure_directory(const std::string& dir);

// Installs handlers for SIGINT, SIGTERM and SIGHUP (Windows: SIGINT, SIGTERM)
// that remove the temporary
// files of every AtomicFile still open, then let the signal end the process
// as it would have. Without it an interrupted run leaves its temporaries
// behind (never a partial file under a final name).
void remove_temporaries_on_signals();

}  // namespace korvane::render
