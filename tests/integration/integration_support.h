// Shared pieces of the integration tests: the plug-in's path, small layer
// images and log helpers. Every test drives the real korvane plug-in through
// the simulated host.
#pragma once

#include <string>
#include <vector>

#include "sim/host.h"
#include "support/scoped_env.h"

namespace korvane::test {

inline constexpr const char* kPlugin = KORVANE_PLUGIN_PATH;

// ParamIds of the controls the tests touch (the host addresses them by the
// identifier the effect registers).
namespace ids {
inline constexpr A_long kUnfoldProgress = 1;
inline constexpr A_long kFoldSeed = 3;
inline constexpr A_long kHorizontalView = 8;
inline constexpr A_long kDropShadowStrength = 17;
inline constexpr A_long kShadowSoftness = 18;
inline constexpr A_long kShadowDistance = 19;
inline constexpr A_long kShadowDirection = 20;
inline constexpr A_long kAnimationMode = 45;
inline constexpr A_long kStopMotionFps = 46;
inline constexpr A_long kHoldContentFrames = 48;
inline constexpr A_long kPaperPreset = 53;
inline constexpr A_long kFrontContent = 54;
inline constexpr A_long kBackContent = 55;
inline constexpr A_long kCreaseStart = 90;
inline constexpr A_long kCreaseCount = 111;
inline constexpr A_long kLanguage = 285;
}  // namespace ids

// A small "photo": transparent margin of `margin` pixels around an opaque
// card with a colour gradient and a darker stripe, so folds move visible
// structure. `frame` shifts the colours, for animations.
sim::Image card(int width, int height, int margin = 6, int frame = 0);

// Lines of the host's native log that start with `prefix`.
std::vector<std::string> log_lines_starting(const sim::Host& host, const std::string& prefix);

std::string joined(const std::vector<std::string>& lines);

}  // namespace korvane::test
