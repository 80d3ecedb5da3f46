// Saving over a file: the whole old text or the whole new one, links and modes kept, and the
// cases that must be written in place. No display; a private directory for each test.
#include <gtest/gtest.h>

#include "persistence/safe_write.h"
#include "support/files.h"
#include "support/process.h"

#include <algorithm>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

constexpr char kOld[] = "quarn.lines: 1_1, 2_2\nquarn.towns: Alder\nquarn*Alder.x: 5\n"
                        "quarn*Alder.y: 6\n";

struct stat Stat(const fs::path &path) {
  struct stat st {};
  EXPECT_EQ(lstat(path.c_str(), &st), 0) << path;
  return st;
}

// A new map: longer than the old one, so that a cut-off write would show.
std::string NewMap() {
  std::string text = "quarn.lines: ";
  for (int i = 0; i < 300; ++i)
    text += std::to_string(i) + "_" + std::to_string(2 * i) + ", ";
  return text + "9_9\nquarn.towns: \n";
}

// Runs save in a child process (as nobody when the test runs as root, so that permission bits
// count) with the file-size limit given, and gives what it returned.
WriteResult InChild(const std::function<WriteResult()> &save, bool unprivileged,
                    rlim_t size_limit = RLIM_INFINITY) {
  const pid_t pid = fork();
  if (pid == 0) {
    if (unprivileged && geteuid() == 0 && !BecomeUser(kNobody))
      _exit(100);
    const rlimit limit{size_limit, size_limit};
    if (setrlimit(RLIMIT_FSIZE, &limit) != 0)
      _exit(101);
    signal(SIGXFSZ, SIG_IGN); // the write fails with EFBIG instead of ending the child
    _exit(static_cast<int>(save()));
  }
  int status = 0;
  waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) < 100) << "wait status " << status;
  return static_cast<WriteResult>(WEXITSTATUS(status));
}

class SafeWrite : public ::testing::Test {
protected:
  void SetUp() override {
    char pattern[] = "/tmp/quarn-save-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
    chmod(dir_.c_str(), 0755); // nobody may look in, for the tests that run as nobody
    old_umask_ = umask(022);
  }
  void TearDown() override {
    umask(old_umask_);
    // A read-only directory of a test must not stop the clean-up.
    for (const auto &entry : fs::recursive_directory_iterator(dir_))
      if (entry.is_directory() && !entry.is_symlink())
        chmod(entry.path().c_str(), 0755);
    fs::remove_all(dir_);
  }

  // The names in a directory: a temporary file left behind shows here.
  static std::vector<std::string> Names(const fs::path &dir) {
    std::vector<std::string> names;
    for (const auto &entry : fs::directory_iterator(dir))
      names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
  }

  fs::path dir_;
  mode_t old_umask_ = 022;
};

TEST_F(SafeWrite, NewFileGetsTheModeThatFopenGives) {
  umask(027);
  const fs::path path = dir_ / "new.ad";
  EXPECT_EQ(WriteFileSafely(path.c_str(), NewMap()), WriteResult::Written);
  EXPECT_EQ(e2e::FileText(path), NewMap());
  EXPECT_EQ(Stat(path).st_mode & 07777, 0640u);
  EXPECT_EQ(Names(dir_), std::vector<std::string>{"new.ad"});
}

// Renamed into place: a new inode, the old permission bits, owner and group, nothing left over.
TEST_F(SafeWrite, ExistingFileIsReplacedWholeAndKeepsModeAndOwner) {
  const fs::path path = dir_ / "map.ad";
  e2e::WriteFile(path, kOld);
  chmod(path.c_str(), 0640);
  // As root, an owner other than the process's own; as anyone else, the process's own.
  if (geteuid() == 0) {
    ASSERT_EQ(chown(path.c_str(), kNobody.uid, kNobody.gid), 0);
  }
  const struct stat before = Stat(path);

  EXPECT_EQ(WriteFileSafely(path.c_str(), NewMap()), WriteResult::Written);
  const struct stat after = Stat(path);
  EXPECT_EQ(e2e::FileText(path), NewMap());
  EXPECT_NE(after.st_ino, before.st_ino) << "written in place, not renamed over";
  EXPECT_EQ(after.st_mode & 07777, 0640u);
  EXPECT_EQ(after.st_uid, before.st_uid);
  EXPECT_EQ(after.st_gid, before.st_gid);
  EXPECT_EQ(Names(dir_), std::vector<std::string>{"map.ad"});
}

// A chain of links, relative and absolute, from another directory: the links stay, the file at
// the end gets the map and keeps its mode. A dangling link makes the file that it names.
TEST_F(SafeWrite, SymbolicLinksAreWrittenThrough) {
  fs::create_directory(dir_ / "links");
  const fs::path real = dir_ / "real.ad", first = dir_ / "links/first", second = dir_ / "second";
  e2e::WriteFile(real, kOld);
  chmod(real.c_str(), 0600);
  fs::create_symlink("../real.ad", first);
  fs::create_symlink(first, second);

  EXPECT_EQ(WriteFileSafely(second.c_str(), NewMap()), WriteResult::Written);
  EXPECT_EQ(fs::read_symlink(second), first);
  EXPECT_EQ(fs::read_symlink(first), "../real.ad");
  EXPECT_EQ(e2e::FileText(real), NewMap());
  EXPECT_EQ(Stat(real).st_mode & 07777, 0600u);
  EXPECT_EQ(Names(dir_), (std::vector<std::string>{"links", "real.ad", "second"}));
  EXPECT_EQ(Names(dir_ / "links"), std::vector<std::string>{"first"});

  const fs::path dangling = dir_ / "dangling";
  fs::create_symlink("made.ad", dangling);
  EXPECT_EQ(WriteFileSafely(dangling.c_str(), "x\n"), WriteResult::Written);
  EXPECT_EQ(fs::read_symlink(dangling), "made.ad");
  EXPECT_EQ(e2e::FileText(dir_ / "made.ad"), "x\n");
}

// A rename would part the names; in place, every name sees the new map.
TEST_F(SafeWrite, HardLinkedFileIsWrittenInPlace) {
  const fs::path one = dir_ / "one.ad", two = dir_ / "two.ad";
  e2e::WriteFile(one, kOld);
  fs::create_hard_link(one, two);
  const ino_t inode = Stat(one).st_ino;
  EXPECT_EQ(WriteFileSafely(two.c_str(), NewMap()), WriteResult::Written);
  EXPECT_EQ(e2e::FileText(one), NewMap());
  EXPECT_EQ(Stat(one).st_ino, inode);
  EXPECT_EQ(Stat(two).st_nlink, 2u);
}

TEST_F(SafeWrite, FifoIsWrittenInPlace) {
  const fs::path fifo = dir_ / "fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  // Open for reading and writing, so that the save's open finds a reader and does not block.
  const int reader = open(fifo.c_str(), O_RDWR | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  EXPECT_EQ(WriteFileSafely(fifo.c_str(), "quarn.lines: \n"), WriteResult::Written);
  char buffer[64] = {};
  EXPECT_EQ(read(reader, buffer, sizeof buffer), 14);
  EXPECT_STREQ(buffer, "quarn.lines: \n");
  close(reader);
  EXPECT_TRUE(S_ISFIFO(Stat(fifo).st_mode));
  EXPECT_EQ(Names(dir_), std::vector<std::string>{"fifo"});
}

TEST_F(SafeWrite, FullDeviceIsAWriteFailure) {
  EXPECT_EQ(WriteFileSafely("/dev/full", NewMap()), WriteResult::WriteFailed);
  EXPECT_TRUE(S_ISCHR(Stat("/dev/full").st_mode));
}

// Where no new file can be made but the file itself may be written, it is written in place;
// a file that may not be written is not replaced, however writable its directory.
TEST_F(SafeWrite, PermissionsAreThoseOfWritingInPlace) {
  const fs::path locked_dir = dir_ / "locked", open_dir = dir_ / "open";
  fs::create_directory(locked_dir);
  fs::create_directory(open_dir);
  const fs::path writable = locked_dir / "map.ad", read_only = open_dir / "map.ad";
  e2e::WriteFile(writable, kOld);
  e2e::WriteFile(read_only, kOld);
  chmod(writable.c_str(), 0666);
  chmod(locked_dir.c_str(), 0555);
  chmod(read_only.c_str(), 0444);
  chmod(open_dir.c_str(), 0777);
  const ino_t inode = Stat(writable).st_ino;

  EXPECT_EQ(InChild([&] { return WriteFileSafely(writable.c_str(), NewMap()); }, true),
            WriteResult::Written);
  EXPECT_EQ(e2e::FileText(writable), NewMap());
  EXPECT_EQ(Stat(writable).st_ino, inode);
  EXPECT_EQ(Names(locked_dir), std::vector<std::string>{"map.ad"});

  EXPECT_EQ(InChild([&] { return WriteFileSafely(read_only.c_str(), NewMap()); }, true),
            WriteResult::OpenFailed);
  EXPECT_EQ(e2e::FileText(read_only), kOld);
  EXPECT_EQ(Names(open_dir), std::vector<std::string>{"map.ad"});
  EXPECT_EQ(InChild([&] { return WriteFileSafely((locked_dir / "new.ad").c_str(), "x"); }, true),
            WriteResult::OpenFailed);
  EXPECT_EQ(Names(locked_dir), std::vector<std::string>{"map.ad"});
}

// A file-size limit stops the write part-way: the old map stays byte for byte, and neither a
// temporary file nor a new target is left behind.
TEST_F(SafeWrite, WriteFailingPartWayLeavesTheOldFile) {
  const fs::path path = dir_ / "map.ad", fresh = dir_ / "fresh.ad";
  e2e::WriteFile(path, kOld);
  const rlim_t limit = 1024;
  ASSERT_GT(NewMap().size(), limit);
  EXPECT_EQ(InChild([&] { return WriteFileSafely(path.c_str(), NewMap()); }, false, limit),
            WriteResult::WriteFailed);
  EXPECT_EQ(e2e::FileText(path), kOld);
  EXPECT_EQ(InChild([&] { return WriteFileSafely(fresh.c_str(), NewMap()); }, false, limit),
            WriteResult::WriteFailed);
  EXPECT_EQ(Names(dir_), std::vector<std::string>{"map.ad"});
}

TEST_F(SafeWrite, UnopenablePathsCreateNothing) {
  fs::create_directory(dir_ / "maps");
  for (const fs::path &path :
       {dir_ / "no-such-dir/map.ad", dir_ / "maps", fs::path(""), dir_ / "maps/"}) {
    EXPECT_EQ(WriteFileSafely(path.c_str(), NewMap()), WriteResult::OpenFailed) << path;
  }
  EXPECT_EQ(Names(dir_), std::vector<std::string>{"maps"});
  EXPECT_TRUE(Names(dir_ / "maps").empty());
}

} // namespace
