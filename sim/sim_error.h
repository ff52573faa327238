// The one exception type of the simulated host: every misuse of the sim API
// (an unknown control name, a value of the wrong kind, an impossible size, a
// broken layer image) and every failure of the plug-in's loading raises it
// with a text that names what was wrong.
#pragma once

#include <stdexcept>
#include <string>

namespace korvane::sim {

class Error : public std::runtime_error {
public:
    explicit Error(const std::string& what) : std::runtime_error(what) {}
};

}  // namespace korvane::sim
