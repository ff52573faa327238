// What every long operation of one render receives from the render driver:
// the host's stop request and a progress report, plus the cancellation
// checkpoint that builders call between rows of work.
#pragma once

#include <exception>
#include <functional>

namespace korvane {

// Thrown when the host asked to stop the render. It carries no message: the
// entry point recognises it by type and reports the host's cancel result.
class Cancelled : public std::exception {};

// Returns true when the host asked to stop. An empty callable never cancels.
using CancelCheck = std::function<bool()>;

// Takes the finished fraction of the work, 0..1. May be empty.
using ProgressSink = std::function<void(double)>;

struct RenderContext {
    CancelCheck cancel;
    ProgressSink progress;
};

// The cancellation checkpoint: throws Cancelled when `cancel` reports a stop.
inline void check_cancel(const CancelCheck& cancel) {
    if (cancel && cancel()) throw Cancelled{};
}

}  // namespace korvane
