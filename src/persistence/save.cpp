// File > Save...: the file selection dialog and the writing of the map.
#include "persistence/save.h"

#include "drawing/draw_data.h"
#include "drawing/towns.h"
#include "messages.h"
#include "persistence/map_text.h"
#include "persistence/safe_write.h"
#include "xt_memory.h"

#include <Xm/FileSB.h>
#include <Xm/Text.h>

Widget save_dialog = nullptr;

namespace {

std::vector<TownEntry> TownEntries(Widget work_area) {
  std::vector<TownEntry> towns;
  for (const Widget town : WorkAreaChildren(work_area)) {
    Position x = 0, y = 0;
    Arg args[2];
    XtSetArg(args[0], XmNx, &x);
    XtSetArg(args[1], XmNy, &y);
    XtGetValues(town, args, 2);
    towns.push_back({XtName(town), x, y});
  }
  return towns;
}

} // namespace

std::string MapText(const DrawData &data) { return WriteMap(data, TownEntries(data.work_area)); }

void SaveCB(Widget w, XtPointer client_data, XtPointer) {
  auto *data = static_cast<DrawData *>(client_data);
  if (save_dialog == nullptr) {
    // Said outright so that OK and Cancel both pop the dialog down; nothing else unmanages it.
    Arg args[1];
    XtSetArg(args[0], XmNautoUnmanage, True);
    save_dialog = XmCreateFileSelectionDialog(w, const_cast<char *>("Save graphics"), args, 1);
    XtAddCallback(save_dialog, XmNokCallback, OK_WriteCB, data);
  }
  XtManageChild(save_dialog);
}

void OK_WriteCB(Widget w, XtPointer client_data, XtPointer) {
  auto *data = static_cast<DrawData *>(client_data);
  const XtString name(XmTextGetString(XmFileSelectionBoxGetChild(w, XmDIALOG_TEXT)));
  switch (WriteFileSafely(name.get(), MapText(*data))) {
  case WriteResult::Written:
    data->changed = False;
    break;
  case WriteResult::OpenFailed:
    Message("Can't open file: %s ", name.get());
    break;
  case WriteResult::WriteFailed:
    Message("Can't write file: %s ", name.get());
    break;
  }
}
