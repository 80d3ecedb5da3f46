// The map through the resource database at start-up, and File > Save... through its dialog.
#include "app_fixture.h"

#include "drawing/towns.h"
#include "persistence/save.h"
#include "shell/help.h"
#include "support/files.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <Xm/FileSB.h>
#include <Xm/MessageB.h>
#include <Xm/Text.h>

#include <filesystem>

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
    ASSERT_NO_FATAL_FAILURE(QuarnApp::OpenSaveDialog());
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
  // The text that the error dialog shows, or "" while it is not up.
  std::string ErrorShown() {
    if (!save_error_dialog || !XtIsManaged(save_error_dialog))
      return "";
    XmString message = nullptr;
    XtVaGetValues(save_error_dialog, XmNmessageString, &message, nullptr);
    char *text = static_cast<char *>(XmStringUnparse(message, nullptr, XmCHARSET_TEXT,
                                                     XmCHARSET_TEXT, nullptr, 0, XmOUTPUT_ALL));
    const std::string shown = text ? text : "";
    XtFree(text);
    XmStringFree(message);
    return shown;
  }
  // The title that a shell's window gives the window manager.
  static std::string Title(Widget shell) {
    char *name = nullptr;
    XFetchName(XtDisplay(shell), XtWindow(shell), &name);
    const std::string title = name ? name : "";
    XFree(name);
    return title;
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
  EXPECT_EQ(support::FileText(path), kMap);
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
  EXPECT_EQ(support::FileText(path), kMap);

  SaveAs(path);
  EXPECT_EQ(support::FileText(path),
            std::string(kMap).replace(std::string(kMap).find("Brook\n"), 6, "Brook, Cedar\n") +
                "quarn*Cedar.x: 5\nquarn*Cedar.y: 5\n");
}

// Each failure says so on standard output and in the error dialog, which waits for the user
// (OK, Return or the window manager's close) and keeps the map marked as unsaved; a good save
// shows nothing.
TEST_F(Persistence, FailedSavesAreReportedAndTheProgramGoesOn) {
  Start();
  SetTownName("Alder");
  ClickAt(120, 15);
  SetTownName("");
  ASSERT_TRUE(data_.changed);
  enum class Close { OkButton, Return, WindowManager };
  // Standard output as before; the dialog gives the reason as well.
  struct Case {
    std::string path, message, reason;
    Close close;
  } cases[] = {
      {"/nonexistent-dir/map", "Can't open file: /nonexistent-dir/map",
       " (No such file or directory)", Close::OkButton},
      {"", "Can't open file: ", " (No such file or directory)", Close::Return},
      {"/tmp", "Can't open file: /tmp", " (Is a directory)", Close::WindowManager},
      {"/dev/full", "Can't write file: /dev/full", " (No space left on device)", Close::Return},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(SaveAs(c.path), c.message + " ") << c.path;
    EXPECT_FALSE(XtIsManaged(save_dialog)) << c.path;
    ASSERT_EQ(ErrorShown(), c.message + c.reason) << c.path;
    EXPECT_TRUE(data_.changed) << c.path;
    Widget shell = XtParent(save_error_dialog);
    unsigned char style = 0;
    XtVaGetValues(save_error_dialog, XmNdialogStyle, &style, nullptr);
    EXPECT_EQ(style, XmDIALOG_FULL_APPLICATION_MODAL);
    // Its OK button alone: nothing to cancel, and no help of its own.
    EXPECT_FALSE(XtIsManaged(XmMessageBoxGetChild(save_error_dialog, XmDIALOG_CANCEL_BUTTON)));
    EXPECT_FALSE(XtIsManaged(XmMessageBoxGetChild(save_error_dialog, XmDIALOG_HELP_BUTTON)));
    EXPECT_STREQ(XtName(save_error_dialog), "save_error");

    // The map waits while the dialog is up: a click there places no town.
    SetTownName("Brook");
    ClickAt(300, 200);
    EXPECT_EQ(WorkAreaChildren(data_.work_area).size(), 1u) << c.path;
    switch (c.close) {
    case Close::OkButton:
      ClickWidget(XmMessageBoxGetChild(save_error_dialog, XmDIALOG_OK_BUTTON));
      break;
    case Close::Return: {
      Position x = 0, y = 0;
      XtTranslateCoords(save_error_dialog, 5, 5, &x, &y);
      MovePointer(display(), x, y);
      PressKey(display(), "Return");
      Pump();
      break;
    }
    case Close::WindowManager: {
      XClientMessageEvent message{};
      message.type = ClientMessage;
      message.window = XtWindow(shell);
      message.message_type = XInternAtom(display(), "WM_PROTOCOLS", False);
      message.format = 32;
      message.data.l[0] = static_cast<long>(XInternAtom(display(), "WM_DELETE_WINDOW", False));
      message.data.l[1] = CurrentTime;
      XSendEvent(display(), XtWindow(shell), False, NoEventMask,
                 reinterpret_cast<XEvent *>(&message));
      Pump();
      break;
    }
    }
    EXPECT_EQ(ErrorShown(), "") << c.path << ": the error dialog stayed up";
    SetTownName("");
  }
  Widget dialog = save_error_dialog;
  ClickAt(10, 10);
  EXPECT_TRUE(data_.drawing);

  // A good save shows nothing, and the same dialog serves the next failure.
  EXPECT_EQ(SaveAs(home_ + "/good.ad"), "");
  EXPECT_EQ(ErrorShown(), "");
  EXPECT_FALSE(data_.changed);
  EXPECT_EQ(SaveAs("/dev/full"), "Can't write file: /dev/full ");
  EXPECT_EQ(save_error_dialog, dialog);
}

// The save dialog's title is its own name, not its shell's; its Help button shows the help.
TEST_F(Persistence, SaveDialogTitleAndHelp) {
  Start();
  OpenSaveDialog();
  Widget shell = XtParent(save_dialog);
  EXPECT_EQ(Title(shell), "Save graphics");
  XClassHint hint{};
  ASSERT_NE(XGetClassHint(display(), XtWindow(shell), &hint), 0);
  EXPECT_STREQ(hint.res_name, "Save graphics_popup");
  XFree(hint.res_name);
  XFree(hint.res_class);

  Widget help = XmFileSelectionBoxGetChild(save_dialog, XmDIALOG_HELP_BUTTON);
  ASSERT_TRUE(XtIsManaged(help));
  ClickWidget(help);
  ASSERT_NE(help_dialog, nullptr);
  EXPECT_TRUE(XtIsManaged(help_dialog));
  EXPECT_TRUE(XtIsManaged(save_dialog));
}

// A relative name lies in the directory that the dialog shows, not in the working directory;
// an absolute one wherever it says.
TEST_F(Persistence, RelativeNamesAreInTheDialogsDirectory) {
  // The dialog takes the directory relative to the working directory, the private home.
  Start({"-xrm", "*Save graphics.directory: maps"});
  const std::string maps = home_ + "/maps";
  std::filesystem::create_directory(maps);
  EXPECT_EQ(SaveAs("here.ad"), "");
  EXPECT_EQ(support::FileText(maps + "/here.ad"), "quarn.lines: \nquarn.towns: \n");
  EXPECT_FALSE(std::filesystem::exists(home_ + "/here.ad"));
  EXPECT_EQ(SaveAs("sub/there.ad"), "Can't open file: sub/there.ad ");
  ASSERT_EQ(ErrorShown(), "Can't open file: sub/there.ad (No such file or directory)");
  ClickWidget(XmMessageBoxGetChild(save_error_dialog, XmDIALOG_OK_BUTTON));
  std::filesystem::create_directory(maps + "/sub");
  EXPECT_EQ(SaveAs("sub/there.ad"), "");
  EXPECT_TRUE(std::filesystem::exists(maps + "/sub/there.ad"));
  EXPECT_EQ(SaveAs(home_ + "/abs.ad"), "");
  EXPECT_TRUE(std::filesystem::exists(home_ + "/abs.ad"));
}

} // namespace
