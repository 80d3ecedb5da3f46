# Sourced by the doc checks: a scratch directory, removed on exit, and fail, which marks the check
# failed and goes on, so that one run names every fault. Each check ends with: exit $failed
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failed=0
fail() {
  echo "FAIL: $*"
  failed=1
}
