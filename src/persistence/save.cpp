// File > Save...: the file selection dialog and the writing of the map.
#include "persistence/save.h"

#include "drawing/draw_data.h"
#include "drawing/towns.h"
#include "messages.h"
#include "persistence/model/map_text.h"
#include "persistence/model/safe_write.h"
#include "persistence/model/session_file.h"
#include "shell/help.h"
#include "shell/model/map_file.h"
#include "shell/title.h"
#include "xt_memory.h"

#include <Xm/FileSB.h>
#include <Xm/MessageB.h>
#include <Xm/Text.h>

#include <cerrno>
#include <cstring>
#include <new>
#include <unistd.h>

Widget save_dialog = nullptr;
Widget save_error_dialog = nullptr;

namespace {

constexpr char kTitle[] = "Save graphics";

std::vector<TownEntry> TownEntries(Widget work_area) {
  std::vector<TownEntry> towns;
  for (const Widget town : WorkAreaChildren(work_area)) {
    const XPoint place = TownPosition(town);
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

// The reason of a failure in English whatever the user's locale, as the messages are.
std::string Reason(int error) {
  const char *reason = strerrordesc_np(error);
  return reason ? reason : "error " + std::to_string(error);
}

// Shows what happened to the file and why in the error dialog, made under the application's
// shell so that the window manager keeps it over the main window. Application-modal: the map
// waits until it is read.
void ShowSaveError(Widget w, const char *what, const char *name, int error) {
  const std::string text = what + std::string(name) + " (" + Reason(error) + ")";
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

// Opens the dialog in the map file's directory with the file in the selection, so that OK saves
// over it. Without a map file the dialog stays where the user left it. A dialog that shows them
// already is left alone: a new directory is a new search, and new text a new selection.
void OfferMapFile(Widget dialog, const std::string &map_file) {
  const std::size_t slash = map_file.rfind('/');
  if (map_file.empty() || slash == std::string::npos)
    return;
  const std::string directory = map_file.substr(0, slash + 1);
  const XtString shown(XmTextGetString(XmFileSelectionBoxGetChild(dialog, XmDIALOG_TEXT)));
  std::string shown_directory = DialogDirectory(dialog);
  if (!shown_directory.empty() && shown_directory.back() != '/')
    shown_directory += '/';
  if (shown && map_file == shown.get() && directory == shown_directory)
    return;
  XmString dir = XmStringCreateLocalized(const_cast<char *>(directory.c_str()));
  XmString file = XmStringCreateLocalized(const_cast<char *>(map_file.c_str()));
  // The directory first: setting it searches it, and the search fills the selection.
  XtVaSetValues(dialog, XmNdirectory, dir, nullptr);
  XtVaSetValues(dialog, XmNdirSpec, file, nullptr);
  XmStringFree(file);
  XmStringFree(dir);
}

// The saved file as the map's own from now on, unless a session file (or an unnamed one).
void TakeSavedFile(Widget w, DrawData *data, const std::string &path) {
  char cwd[4096];
  const std::string file = AbsolutePath(path, getcwd(cwd, sizeof cwd) ? cwd : "");
  if (file.empty() || IsSessionFile(file, SessionDirectory()))
    return;
  data->map_file = file;
  ShowMapFile(w, file);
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
  OfferMapFile(save_dialog, data->map_file);
  XtManageChild(save_dialog);
}

void OK_WriteCB(Widget w, XtPointer client_data, XtPointer) {
  auto *data = static_cast<DrawData *>(client_data);
  const XtString name(XmTextGetString(XmFileSelectionBoxGetChild(w, XmDIALOG_TEXT)));
  // What stands when the map's text or the writing finds no memory: the map stays unsaved.
  WriteOutcome outcome{WriteResult::WriteFailed, ENOMEM};
  std::string path;
  try {
    path = PathInDirectory(DialogDirectory(w), name.get());
    outcome = WriteFileSafely(path.c_str(), MapText(*data));
  } catch (const std::bad_alloc &) {
  }
  switch (outcome.result) {
  case WriteResult::Written:
    data->changed = False;
    TakeSavedFile(w, data, path);
    break;
  case WriteResult::OpenFailed:
    Message("Can't open file: %s ", name.get());
    ShowSaveError(w, "Can't open file: ", name.get(), outcome.error);
    break;
  case WriteResult::WriteFailed:
    Message("Can't write file: %s ", name.get());
    ShowSaveError(w, "Can't write file: ", name.get(), outcome.error);
    break;
  case WriteResult::Unsynced:
    Message("File written, may not be on disk: %s ", name.get());
    ShowSaveError(w, "File written, may not be on disk: ", name.get(), outcome.error);
    break;
  }
}
