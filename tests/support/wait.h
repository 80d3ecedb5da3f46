// Waiting for a condition with a deadline, never for a fixed time.
#pragma once

#include <chrono>
#include <functional>

namespace support {

using Clock = std::chrono::steady_clock;
// Long enough for a loaded machine, short enough that a hang fails quickly.
inline constexpr std::chrono::milliseconds kTimeout{5000};

// Polls condition until it holds or the deadline passes.
bool WaitUntil(const std::function<bool()> &condition,
               std::chrono::milliseconds timeout = kTimeout);

} // namespace support
