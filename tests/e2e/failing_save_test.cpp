// End to end: saves that cannot succeed say so, name the file, and lose nothing of the map; the
// next save to a good path writes all of it.
#include <gtest/gtest.h>

#include "sample_map.h"
#include "session.h"

#include <filesystem>
#include <sys/stat.h>

namespace e2e {
namespace {

enum class Failure { Open, Write };

struct BadSave {
  // The path to save to, made ready in the private home directory.
  std::string (*prepare)(const std::string &home);
  Failure failure;
};

std::string MissingDirectory(const std::string &home) { return home + "/no-such-dir/map.ad"; }

std::string Directory(const std::string &home) {
  std::filesystem::create_directory(home + "/maps");
  return home + "/maps";
}

std::string EmptyName(const std::string &) { return ""; }

// Without the write bit; as root the program runs as nobody, whom the bits do stop.
std::string ReadOnlyFile(const std::string &home) {
  const std::string path = home + "/locked.ad";
  WriteFile(path, "quarn.lines: 1_1\n");
  chmod(path.c_str(), 0444);
  return path;
}

std::string FullDevice(const std::string &) { return "/dev/full"; }

// Nobody reads it: opening it fails at once rather than holding quarn until a reader comes.
std::string FifoWithoutReader(const std::string &home) {
  const std::string path = home + "/fifo";
  mkfifo(path.c_str(), 0666);
  return path;
}

class FailingSave : public QuarnSession {
protected:
  void Run(const BadSave &bad);
};

// The bad save says so naming the file, and the next save writes the whole map.
void FailingSave::Run(const BadSave &bad) {
  WriteFile(home_ + "/map.ad", kResources);
  const std::string path = bad.prepare(home_);
  ASSERT_NO_FATAL_FAILURE(Launch(AsNobody(WithEnvironment({{"XENVIRONMENT", home_ + "/map.ad"}}))));
  if (geteuid() == 0) {
    ASSERT_NE(
        FileText("/proc/" + std::to_string(quarn_->pid()) + "/status").find("\nUid:\t65534\t"),
        std::string::npos)
        << "quarn does not run as nobody";
  }

  DrawPolyline(kDrawn, 2, 3);
  SetTownName("Brook");
  ClickWork(kBrook);
  const std::vector<Window> towns = WaitForTowns(2);
  ASSERT_EQ(towns.size(), 2u);
  SyncWith(TownAt(towns, {60, 240}), "Alder");
  SetTownName("");
  // Of a regular file, what it held; /dev/full reads as endless zeros.
  const auto contents = [&] {
    return std::filesystem::is_regular_file(path) ? FileText(path) : std::string();
  };
  const std::string before = contents();

  const std::string message =
      (bad.failure == Failure::Open ? "Can't open file: " : "Can't write file: ") + path + " ";
  ASSERT_NO_FATAL_FAILURE(SaveAs(path, message));
  EXPECT_EQ(contents(), before) << path << " changed";
  EXPECT_FALSE(std::filesystem::exists(home_ + "/no-such-dir"));

  // Still running and still holding the map: the next save writes all of it.
  const std::string good = home_ + "/good.ad";
  ASSERT_NO_FATAL_FAILURE(SaveAs(good));
  EXPECT_EQ(FileText(good), kWholeMap);
}

TEST_F(FailingSave, MissingDirectory) { Run({MissingDirectory, Failure::Open}); }
TEST_F(FailingSave, DirectoryName) { Run({Directory, Failure::Open}); }
TEST_F(FailingSave, EmptyName) { Run({EmptyName, Failure::Open}); }
TEST_F(FailingSave, ReadOnlyFile) { Run({ReadOnlyFile, Failure::Open}); }
TEST_F(FailingSave, FullDevice) { Run({FullDevice, Failure::Write}); }
TEST_F(FailingSave, FifoWithoutReader) { Run({FifoWithoutReader, Failure::Open}); }

} // namespace
} // namespace e2e
