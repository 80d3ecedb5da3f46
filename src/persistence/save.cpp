// File > Save...: the file selection dialog and the writing of the map.
#include "persistence/save.h"

#include "drawing/draw_data.h"
#include "drawing/towns.h"
#include "messages.h"
#include "persistence/model/map_text.h"
#include "persistence/model/safe_write.h"
#include "shell/help.h"
#include "xt_memory.h"

#include <Xm/FileSB.h>
#include <Xm/MessageB.h>
#include <Xm/Text.h>

Widget save_dialog = nullptr;
Widget save_error_dialog = nullptr;

namespace {

constexpr char kTitle[] = "Save graphics";

std::vector<TownEntry> TownEntries(Widget work_area) {
  std::vector<TownEntry> towns;
  for (const Widget town : WorkAreaChildren(work_area)) {
    const XPoint place = TownPlace(town);
    towns.push_back({XtName(town), place.x, place.y});
  }
  return towns;
}

// The directory that the dialog shows, as text.
std::string DialogDirectory(Widget dialog) {
  XmString directory = nullptr;
  XtVaGetValues(dialog, XmNdirectory, &directory, nullptr);
  if (!directory)
    return "";
  const XtString text(static_cast<char *>(XmStringUnparse(
      directory, nullptr, XmCHARSET_TEXT, XmCHARSET_TEXT, nullptr, 0, XmOUTPUT_ALL)));
  XmStringFree(directory); // a copy of the dialog's own
  return text ? text.get() : "";
}

// The file that a name typed into the dialog stands for: a relative one lies in the directory
// that the dialog shows, as in any file dialog, not in the program's working directory.
std::string PathInDirectory(const std::string &directory, const std::string &name) {
  if (name.empty() || name.front() == '/' || directory.empty())
    return name;
  return directory.back() == '/' ? directory + name : directory + '/' + name;
}

// Shows text in the error dialog, made under the application's shell so that the window
// manager keeps it over the main window. Application-modal: the map waits until it is read.
void ShowSaveError(Widget w, const std::string &text) {
  if (!save_error_dialog) {
    while (XtParent(w))
      w = XtParent(w);
    XmString title = XmStringCreateLocalized(const_cast<char *>(kTitle));
    Arg args[2];
    XtSetArg(args[0], XmNdialogTitle, title);
    XtSetArg(args[1], XmNdialogStyle, XmDIALOG_FULL_APPLICATION_MODAL);
    save_error_dialog = XmCreateErrorDialog(w, const_cast<char *>("save_error"), args, 2);
    XmStringFree(title);
    XtUnmanageChild(XmMessageBoxGetChild(save_error_dialog, XmDIALOG_CANCEL_BUTTON));
    XtUnmanageChild(XmMessageBoxGetChild(save_error_dialog, XmDIALOG_HELP_BUTTON));
  }
  XmString message = XmStringCreateLocalized(const_cast<char *>(text.c_str()));
  XtVaSetValues(save_error_dialog, XmNmessageString, message, nullptr);
  XmStringFree(message);
  XtManageChild(save_error_dialog);
}

} // namespace

std::string MapText(const DrawData &data) { return WriteMap(data, TownEntries(data.work_area)); }

void SaveCB(Widget w, XtPointer client_data, XtPointer) {
  auto *data = static_cast<DrawData *>(client_data);
  if (save_dialog == nullptr) {
    // Said outright so that OK and Cancel both pop the dialog down; nothing else unmanages it.
    // The title, left to the toolkit, would be the shell's name, "Save graphics_popup".
    XmString title = XmStringCreateLocalized(const_cast<char *>(kTitle));
    Arg args[2];
    XtSetArg(args[0], XmNautoUnmanage, True);
    XtSetArg(args[1], XmNdialogTitle, title);
    save_dialog = XmCreateFileSelectionDialog(w, const_cast<char *>(kTitle), args, 2);
    XmStringFree(title);
    XtAddCallback(save_dialog, XmNokCallback, OK_WriteCB, data);
    XtAddCallback(save_dialog, XmNhelpCallback, HelpCB, nullptr);
  }
  XtManageChild(save_dialog);
}

void OK_WriteCB(Widget w, XtPointer client_data, XtPointer) {
  auto *data = static_cast<DrawData *>(client_data);
  const XtString name(XmTextGetString(XmFileSelectionBoxGetChild(w, XmDIALOG_TEXT)));
  const std::string path = PathInDirectory(DialogDirectory(w), name.get());
  switch (WriteFileSafely(path.c_str(), MapText(*data))) {
  case WriteResult::Written:
    data->changed = False;
    break;
  case WriteResult::OpenFailed:
    Message("Can't open file: %s ", name.get());
    ShowSaveError(w, std::string("Can't open file: ") + name.get());
    break;
  case WriteResult::WriteFailed:
    Message("Can't write file: %s ", name.get());
    ShowSaveError(w, std::string("Can't write file: ") + name.get());
    break;
  }
}
