// A whole session of the quarn binary under valgrind's memcheck, driven through XTest: it must end
// well, save the map it was given, and leave no memory error in the report.
#include <gtest/gtest.h>

#include "../support/xvfb.h"
#include "quarn_process.h"
#include "screen.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>

namespace e2e {
namespace {

// Everything runs many times slower under memcheck.
constexpr std::chrono::milliseconds kSlow{60000};

// The polyline that stays; its x coordinates times 2.59 lie well clear of whole numbers.
const Polyline kKept = {{250, 180}, {450, 180}, {455, 180}, {370, 300}};
const Polyline kDeleted = {{40, 40}, {200, 40}, {200, 45}, {230, 120}};

std::string FileText(const std::string &path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

// One error of memcheck's XML report.
struct MemcheckError {
  std::string kind;
  std::vector<std::string> objects; // the file of each frame's code, innermost first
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

// Invalid reads, writes and frees, and frees that do not match their allocation.
bool IsInvalidAccess(const std::string &kind) {
  return kind.rfind("Invalid", 0) == 0 || kind == "MismatchedFree";
}

class Valgrind : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_EQ(std::system("valgrind --version >/dev/null 2>&1"), 0)
        << "valgrind is not installed (tools/deps.sh installs it)";
    home_ = IsolateResources();
    report_ = home_ + "/memcheck.xml";
    display_ = XOpenDisplay(nullptr);
    ASSERT_NE(display_, nullptr) << "cannot open " << server_.name();
    XSetErrorHandler(IgnoreXErrors);
  }

  void TearDown() override {
    quarn_.reset();
    if (display_)
      XCloseDisplay(display_);
    std::filesystem::remove_all(home_);
  }

  void Launch() {
    quarn_ = std::make_unique<QuarnProcess>(std::vector<std::pair<std::string, std::string>>{
        {"QUARN_MEMCHECK_PROGRAM", QUARN_PROGRAM}, {"QUARN_MEMCHECK_XML", report_}});
    std::optional<MainWindow> found;
    ASSERT_TRUE(WaitUntil([&] { return (found = FindMainWindow(display_)).has_value(); }, kSlow))
        << "quarn's main window did not appear under valgrind";
    window_ = *found;
  }

  void ClickWork(XPoint at, bool shift = false) {
    ClickIn(display_, window_.work_area, at.x, at.y, shift);
  }

  void DrawPolyline(const Polyline &line, short dx, short dy) {
    for (XPoint point : line)
      ClickWork(point);
    ClickWork({static_cast<short>(line.back().x + dx), static_cast<short>(line.back().y + dy)});
  }

  // The work area shows exactly these polylines, given the time memcheck needs.
  ::testing::AssertionResult ShowsLines(const std::vector<Polyline> &lines,
                                        const std::vector<Box> &ignored = {}) {
    ::testing::AssertionResult last = ::testing::AssertionFailure();
    WaitUntil([&] { return bool(last = WaitForLines(display_, window_, lines, ignored)); }, kSlow);
    return last;
  }

  void SetTownName(const std::string &name) {
    ClickIn(display_, window_.text_field, Geometry(display_, window_.text_field).width - 10, 10);
    PressChord(display_, "Control_L", "slash");
    if (name.empty())
      PressKey(display_, "BackSpace");
    else
      TypeText(display_, name);
  }

  std::vector<Window> WaitForTowns(size_t count) {
    std::vector<Window> towns;
    EXPECT_TRUE(WaitUntil(
        [&] { return (towns = ViewableChildren(display_, window_.work_area)).size() == count; },
        kSlow))
        << "the work area holds " << towns.size() << " towns, waited for " << count;
    return towns;
  }

  // Opens a pulldown of the menu bar and clicks its entry, counted from the top.
  void ChooseEntry(Window cascade, size_t entries, size_t index) {
    ClickCentre(display_, cascade);
    std::vector<Window> shown;
    ASSERT_TRUE(
        WaitUntil([&] { return (shown = PostedMenuEntries(display_)).size() == entries; }, kSlow))
        << "the menu did not open with " << entries << " entries";
    ClickCentre(display_, shown[index]);
  }

  Window WaitForDialog(const std::string &name) {
    Window dialog = 0;
    EXPECT_TRUE(WaitUntil([&] { return (dialog = FindTopLevel(display_, name)) != 0; }, kSlow))
        << name << " did not appear";
    return dialog;
  }

  // File > Save..., the path typed over the selection, then OK: as the session test does it.
  void SaveAs(const std::string &path) {
    ASSERT_NO_FATAL_FAILURE(ChooseEntry(window_.file_cascade, 2, 0));
    const Window dialog = WaitForDialog("Save graphics_popup");
    ASSERT_TRUE(dialog);
    const std::vector<Window> box = ViewableChildren(display_, dialog);
    ASSERT_EQ(box.size(), 1u);
    std::vector<Window> texts;
    ASSERT_TRUE(WaitUntil(
        [&] {
          texts.clear();
          for (Window child : ViewableChildren(display_, box[0]))
            if (Children(display_, child).empty())
              texts.push_back(child);
          return texts.size() == 2;
        },
        kSlow));
    const Window selection =
        Geometry(display_, texts[0]).y > Geometry(display_, texts[1]).y ? texts[0] : texts[1];
    ClickCentre(display_, selection);
    PressChord(display_, "Control_L", "slash");
    TypeText(display_, path);

    // OK is a gadget: the first pixel off the background along the middle of the button row.
    const Box text = Geometry(display_, selection);
    const Box all = Geometry(display_, box[0]);
    const int row = (text.y + text.height + all.height) / 2;
    int edge = all.width;
    WaitUntil(
        [&] {
          const Pixels line = Grab(display_, box[0], 0, row, all.width, 1);
          const unsigned long background = line.at(text.x / 2, 0);
          for (edge = text.x; edge < all.width && line.at(edge, 0) == background;)
            ++edge;
          return edge < text.x + all.width / 4;
        },
        kSlow);
    ASSERT_LT(edge, text.x + all.width / 4) << "no OK button found in the dialog";
    ClickIn(display_, box[0], edge + 12, row);
    EXPECT_TRUE(WaitUntil([&] { return !Viewable(display_, dialog); }, kSlow))
        << "the save dialog stayed up after OK";
  }

  // Help > Help, then its one button, Close: a gadget in the middle of the dialog's bottom row,
  // found up the middle column as the first pixel off the background.
  void ShowAndCloseHelp() {
    std::vector<Window> bar = Children(display_, Parent(display_, window_.file_cascade));
    ASSERT_EQ(bar.size(), 2u);
    const Window help_cascade = bar[0] == window_.file_cascade ? bar[1] : bar[0];
    ASSERT_NO_FATAL_FAILURE(ChooseEntry(help_cascade, 1, 0));
    const Window dialog = WaitForDialog("helpbox_popup");
    ASSERT_TRUE(dialog);
    const std::vector<Window> box = ViewableChildren(display_, dialog);
    ASSERT_EQ(box.size(), 1u);
    const Box all = Geometry(display_, box[0]);
    int edge = -1;
    WaitUntil(
        [&] {
          const Pixels column = Grab(display_, box[0], all.width / 2, 0, 1, all.height);
          const unsigned long background = column.at(0, all.height - 2);
          for (edge = all.height - 2; edge > all.height / 2 && column.at(0, edge) == background;)
            --edge;
          return edge > all.height / 2;
        },
        kSlow);
    ASSERT_GT(edge, all.height / 2) << "no Close button found in the help dialog";
    ClickIn(display_, box[0], all.width / 2, edge - 8);
    EXPECT_TRUE(WaitUntil([&] { return !Viewable(display_, dialog); }, kSlow))
        << "the help dialog stayed up after Close";
  }

  // A click in the trough of the width scale, right of its slider, pages the value up.
  void PageWidthScale() {
    // The command window: the scales, each with its scroll bar, and the text field.
    std::vector<Window> scales;
    for (Window child : Children(display_, Parent(display_, window_.text_field)))
      if (Children(display_, child).size() == 1)
        scales.push_back(child);
    ASSERT_EQ(scales.size(), 2u);
    const Window width_scale =
        Geometry(display_, scales[0]).y < Geometry(display_, scales[1]).y ? scales[0] : scales[1];
    const Window bar = Children(display_, width_scale)[0];
    const Box box = Geometry(display_, bar);
    ClickIn(display_, bar, box.width - 20, box.height / 2);
  }

  PrivateServer server_;
  std::string home_;
  std::string report_;
  Display *display_ = nullptr;
  std::unique_ptr<QuarnProcess> quarn_;
  MainWindow window_;
};

TEST_F(Valgrind, SessionIsClean) {
  ASSERT_NO_FATAL_FAILURE(Launch());
  DrawPolyline(kDeleted, 3, -4);
  DrawPolyline(kKept, -4, 2);
  ASSERT_TRUE(ShowsLines({kDeleted, kKept}));
  ClickWork({203, 49}, true); // near a point of the first polyline only
  ASSERT_TRUE(ShowsLines({kKept}));

  const XPoint at_a = {60, 240}, at_b = {140, 240};
  SetTownName("A");
  ClickWork(at_a);
  ASSERT_EQ(WaitForTowns(1).size(), 1u);
  SetTownName("B");
  ClickWork(at_b);
  const std::vector<Window> towns = WaitForTowns(2);
  ASSERT_EQ(towns.size(), 2u);
  SetTownName("");
  const Window town_a = Geometry(display_, towns[0]).x == at_a.x ? towns[0] : towns[1];
  const Window town_b = town_a == towns[0] ? towns[1] : towns[0];
  ClickCentre(display_, town_a);
  ASSERT_TRUE(quarn_->WaitForOutput("Activate A\n", kSlow));
  ClickCentre(display_, town_b, true);
  ASSERT_EQ(WaitForTowns(1), std::vector<Window>{town_a});

  ASSERT_NO_FATAL_FAILURE(PageWidthScale());
  // One page of the scale: 1000 to 2590 pixels, and every x coordinate times 2.59.
  EXPECT_TRUE(WaitUntil([&] { return Geometry(display_, window_.work_area).width == 2590; }, kSlow))
      << "the work area is " << Geometry(display_, window_.work_area).width << " wide";

  const std::string path = home_ + "/session.ad";
  ASSERT_NO_FATAL_FAILURE(SaveAs(path));
  // Handled after OK, so the file is complete.
  ClickCentre(display_, town_a);
  ASSERT_TRUE(quarn_->WaitForOutput("Activate A\nActivate A\n", kSlow));
  EXPECT_EQ(FileText(path), "quarn.lines: 647_180, 1165_180, 1178_180, 958_300\n"
                            "quarn.towns: A\n"
                            "quarn*A.x: 155\n"
                            "quarn*A.y: 240\n");

  ASSERT_NO_FATAL_FAILURE(ShowAndCloseHelp());
  ASSERT_NO_FATAL_FAILURE(ChooseEntry(window_.file_cascade, 2, 1));
  int status = -1;
  ASSERT_TRUE(quarn_->WaitForExit(&status, kSlow));
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "wait status " << status;

  const std::string xml = FileText(report_);
  ASSERT_NE(xml.find("<tool>memcheck</tool>"), std::string::npos) << "no memcheck report";
  ASSERT_NE(xml.find("</valgrindoutput>"), std::string::npos) << "the report is incomplete";
  std::vector<std::string> offending;
  for (const MemcheckError &error : ReadErrors(xml))
    if (IsInvalidAccess(error.kind) || (IsUninitialised(error.kind) && HasProgramFrame(error)))
      offending.push_back(error.text);
  EXPECT_EQ(offending.size(), 0u) << "the first of them:\n"
                                  << (offending.empty() ? "" : offending[0]);
}

} // namespace
} // namespace e2e
