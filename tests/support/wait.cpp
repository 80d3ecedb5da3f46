// Waiting for a condition with a deadline, never for a fixed time.
#include "support/wait.h"

#include <unistd.h>

namespace support {

bool WaitUntil(const std::function<bool()> &condition, std::chrono::milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  for (;;) {
    if (condition())
      return true;
    if (Clock::now() >= deadline)
      return false;
    usleep(2000);
  }
}

} // namespace support
