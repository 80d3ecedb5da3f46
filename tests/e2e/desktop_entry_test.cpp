// The installed desktop entry's command, expanded as the desktop entry specification says: with a
// saved map, whatever its name holds, quarn shows that map; without a file, it starts as from a
// shell, its user resources read from ~/.Xdefaults-HOST.
#include <gtest/gtest.h>

#include "session.h"
#include "support/process.h"

#include <cstdlib>
#include <sys/wait.h>
#include <unistd.h>

namespace e2e {
namespace {

const Polyline kRoad = {{40, 40}, {200, 40}, {230, 120}};
const char kMap[] = "quarn.lines: 40_40, 200_40, 230_120\n"
                    "quarn.towns: Alder\n"
                    "quarn*Alder.x: 60\n"
                    "quarn*Alder.y: 240\n";

// The value of the entry's Exec key with the string escapes undone.
std::string ExecValue(const std::string &entry) {
  std::istringstream lines(FileText(entry));
  std::string line, value;
  while (std::getline(lines, line))
    if (line.rfind("Exec=", 0) == 0)
      value = line.substr(5);
  std::string plain;
  for (size_t i = 0; i < value.size(); ++i) {
    if (value[i] != '\\' || i + 1 == value.size()) {
      plain += value[i];
      continue;
    }
    const char next = value[++i];
    plain += next == 's' ? ' ' : next == 'n' ? '\n' : next == 't' ? '\t' : next;
  }
  return plain;
}

// The command's arguments: split at blanks outside double quotes, in which a backslash quotes
// the next character; %f becomes the file as one argument, or nothing; %% is a percent sign.
std::vector<std::string> Expand(const std::string &exec, const std::string &file) {
  std::vector<std::string> args;
  std::string arg;
  bool quoted = false, started = false;
  for (size_t i = 0; i < exec.size(); ++i) {
    const char c = exec[i];
    if (quoted && c == '\\' && i + 1 < exec.size()) {
      arg += exec[++i];
    } else if (c == '"') {
      quoted = !quoted;
      started = true;
    } else if (!quoted && c == ' ') {
      if (started)
        args.push_back(arg);
      arg.clear();
      started = false;
    } else {
      arg += c;
      started = true;
    }
  }
  if (started)
    args.push_back(arg);
  std::vector<std::string> expanded;
  for (const std::string &a : args)
    if (a == "%f") {
      if (!file.empty())
        expanded.push_back(file);
    } else {
      expanded.push_back(a == "%%" ? "%" : a);
    }
  return expanded;
}

class DesktopEntry : public QuarnSession {
protected:
  // Installs the build under the private home, as cmake --install --prefix does, and runs the
  // installed entry's command with file (none if empty).
  void LaunchEntry(const std::string &file) {
    const std::string prefix = home_ + "/prefix";
    SpawnOptions install;
    install.argv = {"cmake", "--install", QUARN_BUILD_DIR, "--prefix", prefix};
    install.quiet = true;
    int status = -1;
    ASSERT_TRUE(waitpid(Spawn(install), &status, 0) > 0 && WIFEXITED(status) &&
                WEXITSTATUS(status) == 0)
        << "cmake --install failed";
    const std::vector<std::string> command =
        Expand(ExecValue(prefix + "/share/applications/quarn.desktop"), file);
    ASSERT_GE(command.size(), 1u);
    EXPECT_EQ(command[0], prefix + "/libexec/quarn/quarn-open");
    LaunchOptions options;
    options.binary = command[0];
    options.args.assign(command.begin() + 1, command.end());
    ASSERT_NO_FATAL_FAILURE(Launch(options));
  }

  // The map of kMap: its road, and its town, which answers a click.
  void ExpectTheMap() {
    const std::vector<Window> towns = WaitForTowns(1);
    ASSERT_EQ(towns.size(), 1u);
    const Window alder = TownAt(towns, {60, 240});
    ASSERT_TRUE(alder);
    EXPECT_TRUE(WaitForLines(display_, window_, {kRoad}, {Geometry(display_, alder)}));
    ClickCentre(display_, alder);
    EXPECT_TRUE(quarn_->WaitForOutput("Activate Alder\n"));
  }
};

TEST_F(DesktopEntry, OpensTheMapItIsGiven) {
  const std::string file = home_ + "/-my \"map\" it's $HOME `date` \xc3\xa9\xe9 100%.quarn";
  WriteFile(file, kMap);
  ASSERT_NO_FATAL_FAILURE(LaunchEntry(file));
  ExpectTheMap();
  ASSERT_NO_FATAL_FAILURE(Quit());
}

TEST_F(DesktopEntry, WithoutAFileReadsTheUsualUserResources) {
  char host[256] = {};
  ASSERT_EQ(gethostname(host, sizeof host - 1), 0);
  WriteFile(home_ + "/.Xdefaults-" + host, kMap);
  ASSERT_NO_FATAL_FAILURE(LaunchEntry(""));
  ExpectTheMap();
  ASSERT_NO_FATAL_FAILURE(Quit());
}

} // namespace
} // namespace e2e
