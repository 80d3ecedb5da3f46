// Help > Help: a message dialog explaining the editor.
#include "shell/help.h"

#include <Xm/MessageB.h>

// Explains the editor in a Motif message dialog, which HelpCB has CreateHelp build on the first
// call, under the widget that called, and which it then keeps in help_dialog to show again on
// later calls.
Widget help_dialog = nullptr;

namespace {

constexpr char help_text[] =
    "If the TextField is empty, BSelect in the workarea starts a new polyline,\n"
    "otherwise it creates a new PushButton using the current text as label.\n"
    "A polyline is finished by clicking twice at the same location.\n"
    "Deleting a line or a pushbutton is done by clicking Shift BSelect on the object.\n"
    "\n"
    "The Scales control the size of the scrollable workarea.\n"
    "\n"
    "Save, in the File menu, maps a FileSelectionBox and then writes X Resource\n"
    "formatted data. To load them back, put them in your .Xdefaults";

} // namespace

Widget CreateHelp(Widget parent) {
  // Each newline in the text becomes a separator in the XmString, so the dialog breaks lines where
  // help_text does.
  XmString message = XmStringCreateLtoR(const_cast<char *>(help_text), XmSTRING_DEFAULT_CHARSET);
  XmString ok_label = XmStringCreateLtoR(const_cast<char *>("Close"), XmSTRING_DEFAULT_CHARSET);
  XmString title = XmStringCreateLtoR(const_cast<char *>("General Help"), XmSTRING_DEFAULT_CHARSET);
  // One slot for each XtSetArg below; a further resource needs a larger array.
  Arg args[3];
  Cardinal n = 0;
  XtSetArg(args[n], XmNdialogTitle, title), ++n;
  XtSetArg(args[n], XmNokLabelString, ok_label), ++n;
  XtSetArg(args[n], XmNmessageString, message), ++n;
  Widget dialog = XmCreateMessageDialog(parent, const_cast<char *>("helpbox"), args, n);

  // A message box comes with OK, Cancel and Help buttons. With these two unmanaged, only OK is
  // left, labelled "Close".
  XtUnmanageChild(XmMessageBoxGetChild(dialog, XmDIALOG_CANCEL_BUTTON));
  XtUnmanageChild(XmMessageBoxGetChild(dialog, XmDIALOG_HELP_BUTTON));

  // The dialog keeps copies of its own.
  if (title)
    XmStringFree(title);
  if (message)
    XmStringFree(message);
  if (ok_label)
    XmStringFree(ok_label);
  return dialog;
}

void HelpCB(Widget w, XtPointer, XtPointer) {
  if (!help_dialog)
    help_dialog = CreateHelp(w);
  // Managing a dialog's child also pops up the shell around it.
  XtManageChild(help_dialog);
}
