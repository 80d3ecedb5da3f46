// Whether this environment lets the tests see into their own children as the session driver
// does: run first by ctest, so that where the rights are denied the suite fails once, here,
// with one line, and not at every wait after its timeout.
#include "support/process.h"

#include <cstdio>

int main() {
  if (const auto problem = support::TraceRightsProblem()) {
    std::fprintf(stderr, "Refusing to run the end-to-end tests: %s\n", problem->c_str());
    return 1;
  }
  return 0;
}
