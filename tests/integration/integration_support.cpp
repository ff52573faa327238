/*
 * Builds the synthetic layer the tests render and picks out and joins the host log lines they
 * check or print on failure.
 */
#include "integration/integration_support.h"

namespace korvane::test {

sim::Image card(int width, int height, int margin, int frame) {
    sim::Image img(width, height);
    // Repeats every 16 frames: frame 8 gives 0.25, adding 0.125 to green, and frame 16 looks like
    // frame 0.
    const float shift = static_cast<float>(frame % 16) / 32.0f;
    for (int y = margin; y < height - margin; ++y) {
        for (int x = margin; x < width - margin; ++x) {
            const float u = static_cast<float>(x) / static_cast<float>(width);
            const float v = static_cast<float>(y) / static_cast<float>(height);
            const bool stripe = (x / 7 + y / 5) % 4 == 0;
            img.at(x, y) = {stripe ? 0.15f : 0.3f + 0.6f * u, 0.2f + 0.5f * v + shift * 0.5f,
                            0.8f - 0.5f * u, 1.0f};
        }
    }
    return img;
}

std::vector<std::string> log_lines_starting(const sim::Host& host, const std::string& prefix) {
    std::vector<std::string> found;
    for (const std::string& line : host.log_lines()) {
        // Searching backwards from position 0 matches only at the line's start.
        if (line.rfind(prefix, 0) == 0) found.push_back(line);
    }
    return found;
}

std::string joined(const std::vector<std::string>& lines) {
    std::string s;
    for (const std::string& l : lines) s += l + "\n";
    return s;
}

}  // namespace korvane::test
