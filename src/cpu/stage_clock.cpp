/*
 * Reads the kernel and user time of the whole process from the platform's own call, in
 * milliseconds; a failed call gives 0.0.
 */
#include "cpu/stage_clock.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <time.h>
#endif

namespace korvane {

double process_cpu_ms() {
#ifdef _WIN32
    FILETIME created, exited, kernel, user;
    if (!GetProcessTimes(GetCurrentProcess(), &created, &exited, &kernel, &user)) return 0.0;
    auto ticks = [](const FILETIME& t) {
        return (static_cast<unsigned long long>(t.dwHighDateTime) << 32) | t.dwLowDateTime;
    };
    // 100-nanosecond ticks.
    return static_cast<double>(ticks(kernel) + ticks(user)) / 10000.0;
#else
    timespec t{};
    if (clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t) != 0) return 0.0;
    // 2 s and 500000000 ns give 2000 + 500 = 2500 ms.
    return static_cast<double>(t.tv_sec) * 1000.0 + static_cast<double>(t.tv_nsec) / 1e6;
#endif
}

}  // namespace korvane
