// The check that the end-to-end tests may watch their children, in both of its answers.
#include <gtest/gtest.h>

#include "support/process.h"

#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

TEST(TraceRights, GrantedHereAndDeniedOverAChildThatMayNotBeTraced) {
  EXPECT_EQ(support::TraceRightsProblem(), std::nullopt);
  if (geteuid() != 0)
    GTEST_SKIP() << "needs root, to become a user without the right to trace";
  // Without privileges, a process that may not be dumped (nor its children, which inherit that)
  // may not be traced, even by its parent.
  const pid_t child = fork();
  if (child == 0) {
    if (!support::BecomeUser(support::kNobody) || prctl(PR_SET_DUMPABLE, 0) != 0)
      _exit(2);
    const auto problem = support::TraceRightsProblem();
    _exit(problem && problem->find("ptrace") != std::string::npos ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "wait status " << status;
}

} // namespace
