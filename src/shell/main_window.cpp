// The main window: menus, the command window with the scales and the text field, the work area.
#include "shell/main_window.h"

#include "drawing/towns.h"
#include "persistence/save.h"
#include "shell/help.h"
#include "shell/model/map_file.h"

#include <Xm/CascadeB.h>
#include <Xm/DrawingA.h>
#include <Xm/MainW.h>
#include <Xm/PushB.h>
#include <Xm/RowColumn.h>
#include <Xm/Scale.h>
#include <Xm/ScrolledW.h>
#include <Xm/TextF.h>

#include <cstdlib>
#include <cstring>

namespace {

// The work area's translations: every key, button and motion event goes to its input callback.
const char drawTranslations[] = "#replace\n"
                                "~s ~m ~a <Key>Return:DrawingAreaInput() ManagerParentActivate()\n"
                                "<Key>Return:DrawingAreaInput() ManagerGadgetSelect()\n"
                                "<Key>osfActivate:DrawingAreaInput() ManagerParentActivate()\n"
                                "<Key>osfCancel:DrawingAreaInput() ManagerParentCancel()\n"
                                "<Key>osfHelp:DrawingAreaInput() ManagerGadgetHelp()\n"
                                "<Key>space:DrawingAreaInput() ManagerGadgetSelect()\n"
                                "<Key>osfSelect:DrawingAreaInput() ManagerGadgetSelect()\n"
                                "<KeyDown>:DrawingAreaInput() ManagerGadgetKeyInput()\n"
                                "<KeyUp>:DrawingAreaInput()\n"
                                "<BtnMotion>:DrawingAreaInput() ManagerGadgetButtonMotion()\n"
                                "<Motion>:DrawingAreaInput() ManagerGadgetButtonMotion()\n"
                                "<Btn1Down>:DrawingAreaInput() ManagerGadgetArm()\n"
                                "<Btn1Up>:DrawingAreaInput() ManagerGadgetActivate()\n"
                                "<Btn2Down>:DrawingAreaInput() ManagerGadgetDrag()\n"
                                "<BtnDown>:DrawingAreaInput()\n"
                                "<BtnUp>:DrawingAreaInput()";

Widget CreateMenuButton(Widget pane, const char *name, XtCallbackProc callback,
                        XtPointer client_data) {
  Widget button = XmCreatePushButton(pane, const_cast<char *>(name), nullptr, 0);
  XtManageChild(button);
  XtAddCallback(button, XmNactivateCallback, callback, client_data);
  return button;
}

Widget CreateCascade(Widget menu_bar, const char *name, Widget pane) {
  Arg args[1];
  XtSetArg(args[0], XmNsubMenuId, pane);
  Widget cascade = XmCreateCascadeButton(menu_bar, const_cast<char *>(name), args, 1);
  XtManageChild(cascade);
  return cascade;
}

Widget CreateScale(Widget command_window, const char *name, Dimension value, Widget work_area) {
  Arg args[3];
  Cardinal n = 0;
  XtSetArg(args[n], XmNorientation, XmHORIZONTAL), ++n;
  XtSetArg(args[n], XmNshowValue, True), ++n;
  XtSetArg(args[n], XmNvalue, static_cast<int>(value)), ++n;
  Widget scale = XmCreateScale(command_window, const_cast<char *>(name), args, n);
  XtAddCallback(scale, XmNvalueChangedCallback, ValueCB, work_area);
  // Each step of a scale is a lossy rescale, and the pointer crosses the scales all the time on
  // its way to the map: the wheel scrolls the view there, as over the work area.
  WheelScrollsView(scale, work_area);
  if (Widget bar = XtNameToWidget(scale, "Scrollbar"))
    WheelScrollsView(bar, work_area);
  XtManageChild(scale);
  return scale;
}

// Gives the keyboard focus to the widget once the shell is mapped, and only then: a resource
// for the first focus would also change the order of Tab through the command window.
void FocusOnMap(Widget shell, XtPointer client_data, XEvent *event, Boolean *) {
  if (event->type != MapNotify)
    return;
  XtRemoveEventHandler(shell, StructureNotifyMask, False, FocusOnMap, client_data);
  XmProcessTraversal(static_cast<Widget>(client_data), XmTRAVERSE_CURRENT);
}

// Before the text field takes a key: a character that the locale cannot hold would leave the
// field as it was, and the next click would place a town of the name typed over. The key still
// replaces the selection, with nothing, and the bell says that the character was not taken.
void KeyOutsideLocale(Widget w, XtPointer, XEvent *event, Boolean *) {
  if (event->type != KeyPress || (event->xkey.state & (ControlMask | Mod1Mask)))
    return;
  KeySym keysym = NoSymbol;
  char bytes[8];
  XLookupString(&event->xkey, bytes, sizeof bytes, &keysym, nullptr);
  const char32_t character = KeysymCharacter(keysym);
  if (!character || LocaleHolds(character))
    return;
  XBell(XtDisplay(w), 0);
  XmTextPosition left = 0, right = 0;
  if (XmTextFieldGetSelectionPosition(w, &left, &right) && left < right)
    XmTextFieldReplace(w, left, right, const_cast<char *>(""));
}

} // namespace

void CreateApplication(Widget parent, DrawData *data) {
  Arg args[4];
  Cardinal n = 0;

  XtSetArg(args[n], XmNscrollingPolicy, XmAUTOMATIC), ++n;
  Widget main_window = XmCreateMainWindow(parent, const_cast<char *>("main_window"), args, n);
  XtAddCallback(main_window, XmNtraverseObscuredCallback, TravCB, data);
  XtManageChild(main_window);

  Widget menu_bar = XmCreateMenuBar(main_window, const_cast<char *>("menu_bar"), nullptr, 0);
  XtManageChild(menu_bar);

  Widget file_pane = XmCreatePulldownMenu(menu_bar, const_cast<char *>("menu_pane"), nullptr, 0);
  CreateMenuButton(file_pane, "Save...", SaveCB, data);
  CreateMenuButton(file_pane, "Quit", QuitCB, nullptr);
  CreateCascade(menu_bar, "File", file_pane);

  Widget help_pane = XmCreatePulldownMenu(menu_bar, const_cast<char *>("menu_pane"), nullptr, 0);
  CreateMenuButton(help_pane, "Help", HelpCB, nullptr);
  Widget help_cascade = CreateCascade(menu_bar, "Help", help_pane);
  XtSetArg(args[0], XmNmenuHelpWidget, help_cascade);
  XtSetValues(menu_bar, args, 1);

  n = 0;
  XtSetArg(args[n], XmNresizePolicy, XmRESIZE_NONE), ++n;
  XtSetArg(args[n], XmNmarginWidth, 0), ++n;
  XtSetArg(args[n], XmNmarginHeight, 0), ++n;
  XtSetArg(args[n], XmNtranslations, XtParseTranslationTable(drawTranslations)), ++n;
  Widget work_area = XmCreateDrawingArea(main_window, const_cast<char *>("work_area"), args, n);
  data->work_area = work_area;
  XtAddCallback(work_area, XmNexposeCallback, DrawCB, data);
  XtAddCallback(work_area, XmNresizeCallback, DrawCB, data);
  XtAddCallback(work_area, XmNinputCallback, DrawCB, data);
  XtManageChild(work_area);

  // Marked as the command window: with automatic scrolling every unmarked child of the main
  // window goes into the scrolled region, out of the user's reach under the work area.
  n = 0;
  XtSetArg(args[n], XmNscrolledWindowChildType, XmCOMMAND_WINDOW), ++n;
  Widget command_window = XmCreateRowColumn(main_window, const_cast<char *>("comw"), args, n);
  XtManageChild(command_window);
  XtSetArg(args[0], XmNcommandWindow, command_window);
  XtSetValues(main_window, args, 1);

  XtVaGetValues(work_area, XmNwidth, &data->width, XmNheight, &data->height, nullptr);

  CreateScale(command_window, "scale_w", data->width, work_area);
  CreateScale(command_window, "scale_h", data->height, work_area);

  data->textf = XmCreateTextField(command_window, const_cast<char *>("textf"), nullptr, 0);
  XtManageChild(data->textf);
  XtInsertEventHandler(data->textf, KeyPressMask, False, KeyOutsideLocale, nullptr, XtListHead);
  ShowFieldInLocale(data->textf);
  // The keyboard starts in the text field, where the arrow keys move the cursor; in the first
  // scale, the first press of an arrow key would rescale the map.
  XtAddEventHandler(parent, StructureNotifyMask, False, FocusOnMap, data->textf);

  XmMainWindowSetAreas(main_window, menu_bar, command_window, nullptr, nullptr, work_area);
}

void TravCB(Widget w, XtPointer client_data, XtPointer call_data) {
  const auto *data = static_cast<DrawData *>(client_data);
  const auto *cbs = static_cast<XmTraverseObscuredCallbackStruct *>(call_data);
  if (cbs->traversal_destination != data->work_area)
    XmScrollVisible(w, cbs->traversal_destination, 20, 20);
}

void ValueCB(Widget w, XtPointer client_data, XtPointer) {
  auto work_area = static_cast<Widget>(client_data);
  int value = 0;
  XtVaGetValues(w, XmNvalue, &value, nullptr);
  Arg args[1];
  XtSetArg(args[0], std::strcmp(XtName(w), "scale_w") == 0 ? XmNwidth : XmNheight, value);
  XtSetValues(work_area, args, 1);
}

void QuitCB(Widget, XtPointer, XtPointer) { std::exit(0); }
