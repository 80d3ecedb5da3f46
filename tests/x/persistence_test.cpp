// The map through the resource database at start-up, and File > Save... through its dialog.
#include "app_fixture.h"

#include "drawing/towns.h"
#include "persistence/save.h"
#include "support/files.h"

#include <Xm/FileSB.h>
#include <Xm/Text.h>

namespace {

constexpr char kMap[] = "quarn.lines: 10_20, 110_20, 110_-5. 300_40, 350_90\n"
                        "quarn.towns: Alder, Brook\n"
                        "quarn*Alder.x: 120\n"
                        "quarn*Alder.y: 15\n"
                        "quarn*Brook.x: 340\n"
                        "quarn*Brook.y: 95\n";

class Persistence : public QuarnApp {
protected:
  void OpenSaveDialog() {
    Widget save = MenuEntry("File", "Save...");
    ASSERT_NE(save, nullptr);
    XtCallCallbacks(save, XmNactivateCallback, nullptr);
    Pump();
    ASSERT_NE(save_dialog, nullptr);
    ASSERT_TRUE(XtIsManaged(save_dialog));
  }
  // Types the path into the dialog and presses OK; returns what the program printed.
  std::string SaveAs(const std::string &path) {
    OpenSaveDialog();
    XmTextSetString(XmFileSelectionBoxGetChild(save_dialog, XmDIALOG_TEXT),
                    const_cast<char *>(path.c_str()));
    testing::internal::CaptureStdout();
    ClickWidget(XmFileSelectionBoxGetChild(save_dialog, XmDIALOG_OK_BUTTON));
    return testing::internal::GetCapturedStdout();
  }
};

TEST_F(Persistence, UserResourcesRebuildTheMap) {
  xdefaults_ = kMap;
  Start();
  ASSERT_EQ(data_.num_units, 2u);
  EXPECT_EQ(data_.units[0].num_points, 3u);
  EXPECT_EQ(data_.units[0].points[2].y, -5);
  EXPECT_EQ(data_.units[1].points[1].x, 350);
  EXPECT_TRUE(data_.units[1].complete);

  const std::vector<Widget> towns = WorkAreaChildren(data_.work_area);
  ASSERT_EQ(towns.size(), 2u);
  Position x = 0, y = 0;
  XtVaGetValues(towns[0], XmNx, &x, XmNy, &y, nullptr);
  EXPECT_STREQ(XtName(towns[0]), "Alder");
  EXPECT_EQ(x, 120);
  EXPECT_EQ(y, 15);
  XtVaGetValues(towns[1], XmNx, &x, XmNy, &y, nullptr);
  EXPECT_STREQ(XtName(towns[1]), "Brook");
  EXPECT_EQ(x, 340);
  EXPECT_EQ(y, 95);

  // Drawn at the first exposure; the towns' windows cover parts of it, so look beside them.
  const Pixels view = View();
  EXPECT_EQ(view.at(60, 20), black());
  EXPECT_EQ(view.at(110, 10), black());
  EXPECT_EQ(view.at(325, 65), black());
  EXPECT_EQ(view.at(60, 60), background());
}

TEST_F(Persistence, SaveWritesTheMapAndOkAndCancelPopTheDialogDown) {
  Start({"-xrm", "quarn.lines: 10_20, 110_20, 110_-5. 300_40, 350_90"});
  SetTownName("Alder");
  ClickAt(120, 15);
  SetTownName("Brook");
  ClickAt(340, 95);
  SetTownName("");
  ClickAt(400, 200); // a polyline in progress is not saved
  ClickAt(450, 200);

  const std::string path = home_ + "/map.ad";
  EXPECT_EQ(SaveAs(path), "");
  EXPECT_EQ(e2e::FileText(path), kMap);
  EXPECT_FALSE(XtIsManaged(save_dialog));
  EXPECT_TRUE(data_.drawing);
  Widget dialog = save_dialog;

  // Saving again replaces the file; Cancel writes nothing.
  SetTownName("Cedar");
  ClickAt(5, 5);
  OpenSaveDialog();
  EXPECT_EQ(save_dialog, dialog);
  testing::internal::CaptureStdout();
  ClickWidget(XmFileSelectionBoxGetChild(save_dialog, XmDIALOG_CANCEL_BUTTON));
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_FALSE(XtIsManaged(save_dialog));
  EXPECT_EQ(e2e::FileText(path), kMap);

  SaveAs(path);
  EXPECT_EQ(e2e::FileText(path),
            std::string(kMap).replace(std::string(kMap).find("Brook\n"), 6, "Brook, Cedar\n") +
                "quarn*Cedar.x: 5\nquarn*Cedar.y: 5\n");
}

TEST_F(Persistence, FailedSavesAreReportedAndTheProgramGoesOn) {
  Start();
  struct Case {
    std::string path, message;
  } cases[] = {
      {"/nonexistent-dir/map", "Can't open file: /nonexistent-dir/map "},
      {"", "Can't open file:  "},
      {"/tmp", "Can't open file: /tmp "},
      {"/dev/full", "Can't write file: /dev/full "},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(SaveAs(c.path), c.message) << c.path;
    EXPECT_FALSE(XtIsManaged(save_dialog)) << c.path;
  }
  ClickAt(10, 10);
  EXPECT_TRUE(data_.drawing);
}

} // namespace
