// A whole session of the quarn binary under valgrind's memcheck, driven through XTest: it must end
// well, save the map it was given, and leave no memory error in the report.
#include <gtest/gtest.h>

#include "session.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace e2e {
namespace {

// Everything runs many times slower under memcheck.
constexpr std::chrono::milliseconds kSlow{60000};

// The polyline that stays; its x coordinates times 2.59 lie well clear of whole numbers.
const Polyline kKept = {{250, 180}, {450, 180}, {455, 180}, {370, 300}};
const Polyline kDeleted = {{40, 40}, {200, 40}, {200, 45}, {230, 120}};

// One error of memcheck's XML report.
struct MemcheckError {
  std::string kind;
  std::vector<std::string> objects; // the file of each frame's code, innermost first
  std::string origin;               // the function that made the uninitialised value, if known
  std::string text;                 // the report's own record, for the failure message
};

std::string Element(const std::string &xml, const std::string &tag, size_t from = 0) {
  const size_t open = xml.find("<" + tag + ">", from);
  if (open == std::string::npos)
    return {};
  const size_t start = open + tag.size() + 2;
  return xml.substr(start, xml.find("</" + tag + ">", start) - start);
}

std::vector<MemcheckError> ReadErrors(const std::string &xml) {
  std::vector<MemcheckError> errors;
  for (size_t at = xml.find("<error>"); at != std::string::npos; at = xml.find("<error>", at + 1)) {
    MemcheckError error;
    error.text = xml.substr(at, xml.find("</error>", at) - at);
    error.kind = Element(error.text, "kind");
    for (size_t f = error.text.find("<frame>"); f != std::string::npos;
         f = error.text.find("<frame>", f + 1)) {
      const std::string frame = error.text.substr(f, error.text.find("</frame>", f) - f);
      error.objects.push_back(Element(frame, "obj"));
    }
    const size_t origin = error.text.find("<auxwhat>Uninitialised value was created");
    if (origin != std::string::npos)
      error.origin = Element(error.text, "fn", origin);
    errors.push_back(error);
  }
  return errors;
}

// A frame of the program's own code: the binary holds all of it, linked in statically, and
// none of the toolkit's. Debug information is not needed to tell.
bool HasProgramFrame(const MemcheckError &error) {
  const std::string program = std::filesystem::canonical(QUARN_PROGRAM).string();
  return std::find(error.objects.begin(), error.objects.end(), program) != error.objects.end();
}

bool IsUninitialised(const std::string &kind) {
  return kind == "UninitCondition" || kind == "UninitValue" || kind == "SyscallParam";
}

// Motif fills the drop sites' receiver information in a stack buffer of its own, parts of it
// never set, and writes it to a property; Xlib sends the request later, from the main loop's
// flush. memcheck reports the bytes there, with the program's main loop in the stack, and names
// the toolkit function only as their origin, which no suppression can match on.
bool IsToolkitsOwnBytes(const MemcheckError &error) {
  return error.kind == "SyscallParam" && error.origin == "_XmSetDragReceiverInfo";
}

// Invalid reads, writes and frees, and frees that do not match their allocation.
bool IsInvalidAccess(const std::string &kind) {
  return kind.rfind("Invalid", 0) == 0 || kind == "MismatchedFree";
}

class Valgrind : public QuarnSession {
protected:
  void SetUp() override {
    ASSERT_EQ(std::system("valgrind --version >/dev/null 2>&1"), 0)
        << "valgrind is not installed (tools/deps.sh installs it)";
    ASSERT_NO_FATAL_FAILURE(QuarnSession::SetUp());
    report_ = home_ + "/memcheck.xml";
    timeout_ = kSlow;
  }

  // quarn-memcheck.sh, started in quarn's place, runs the binary under memcheck.
  void Launch() {
    QuarnSession::Launch(WithEnvironment(
        {{"QUARN_MEMCHECK_PROGRAM", QUARN_PROGRAM}, {"QUARN_MEMCHECK_XML", report_}}));
  }

  // The work area shows exactly these polylines, given the time memcheck needs.
  ::testing::AssertionResult ShowsLines(const std::vector<Polyline> &lines,
                                        const std::vector<Box> &ignored = {}) {
    ::testing::AssertionResult last = ::testing::AssertionFailure();
    WaitUntil([&] { return bool(last = WaitForLines(display_, window_, lines, ignored)); },
              timeout_);
    return last;
  }

  // A click in the trough of the width scale, right of its slider, pages the value up.
  void PageWidthScale() {
    const std::vector<Window> scales = Scales();
    ASSERT_EQ(scales.size(), 2u);
    const Window bar = Children(display_, scales[0])[0];
    const Box box = Geometry(display_, bar);
    ClickIn(display_, bar, box.width - 20, box.height / 2);
  }

  std::string report_;
};

TEST_F(Valgrind, SessionIsClean) {
  ASSERT_NO_FATAL_FAILURE(Launch());
  DrawPolyline(kDeleted, 3, -4);
  DrawPolyline(kKept, -4, 2);
  ASSERT_TRUE(ShowsLines({kDeleted, kKept}));
  ClickWork({203, 49}, true); // near a point of the first polyline only
  ASSERT_TRUE(ShowsLines({kKept}));

  const std::vector<Window> towns = PlaceTowns({{"A", {60, 240}}, {"B", {140, 240}}});
  ASSERT_EQ(towns.size(), 2u);
  const Window town_a = towns[0], town_b = towns[1];
  ASSERT_TRUE(town_a && town_b);
  SyncWith(town_a, "A");
  ASSERT_NO_FATAL_FAILURE(Sync());
  ClickCentre(display_, town_b, true);
  ASSERT_EQ(WaitForTowns(1), std::vector<Window>{town_a});

  ASSERT_NO_FATAL_FAILURE(PageWidthScale());
  // One page of the scale: 1000 to 2590 pixels, and every x coordinate times 2.59.
  EXPECT_TRUE(
      WaitUntil([&] { return Geometry(display_, window_.work_area).width == 2590; }, timeout_))
      << "the work area is " << Geometry(display_, window_.work_area).width << " wide";

  const std::string path = home_ + "/session.ad";
  ASSERT_NO_FATAL_FAILURE(SaveAs(path));
  EXPECT_EQ(FileText(path), "quarn.lines: 647_180, 1165_180, 1178_180, 958_300\n"
                            "quarn.towns: A\n"
                            "quarn*A.x: 155\n"
                            "quarn*A.y: 240\n");

  ASSERT_NO_FATAL_FAILURE(ShowAndCloseHelp());
  ASSERT_NO_FATAL_FAILURE(Quit());

  const std::string xml = FileText(report_);
  ASSERT_NE(xml.find("<tool>memcheck</tool>"), std::string::npos) << "no memcheck report";
  ASSERT_NE(xml.find("</valgrindoutput>"), std::string::npos) << "the report is incomplete";
  std::vector<std::string> offending;
  for (const MemcheckError &error : ReadErrors(xml))
    if (IsInvalidAccess(error.kind) ||
        (IsUninitialised(error.kind) && HasProgramFrame(error) && !IsToolkitsOwnBytes(error)))
      offending.push_back(error.text);
  EXPECT_EQ(offending.size(), 0u) << "the first of them:\n"
                                  << (offending.empty() ? "" : offending[0]);
}

} // namespace
} // namespace e2e
