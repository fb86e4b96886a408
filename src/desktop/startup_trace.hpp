#pragma once
// Start-up phases for bench/shell: with VELKIN_TRACE_BOOTSTRAP set, each
// phase prints "velkin: phase NAME at T ms" once, T on the monotonic clock
// (the clock a parent process measures the start from).

#include <time.h>

#include <cstdio>
#include <set>
#include <string>

#include "platform/env.hpp"

namespace velkin::shell {

inline bool startup_trace_enabled() {
    static const bool on = platform::env_flag("VELKIN_TRACE_BOOTSTRAP");
    return on;
}

// Main thread only.
inline void startup_phase(const char* name) {
    if (!startup_trace_enabled()) return;
    static std::set<std::string> seen;
    if (!seen.insert(name).second) return;
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    std::fprintf(stderr, "velkin: phase %s at %.1f ms\n", name, now.tv_sec * 1000.0 + now.tv_nsec / 1e6);
    std::fflush(stderr);
}

}  // namespace velkin::shell
