// Help > Help: one dialog, made once, with its text and a single Close button.
#include "app_fixture.h"

#include "shell/help.h"

#include <Xm/MessageB.h>

#include <X11/IntrinsicP.h> // the popup list of the Help button

namespace {

std::string Text(XmString string) {
  char *text = nullptr;
  XmStringGetLtoR(string, const_cast<char *>(XmFONTLIST_DEFAULT_TAG), &text);
  std::string result = text ? text : "";
  XtFree(text);
  XmStringFree(string);
  return result;
}

// Dialogs named "helpbox" that hang from the button, each in a dialog shell of its own.
int HelpBoxes(Widget button) {
  int count = 0;
  for (Cardinal i = 0; i < button->core.num_popups; ++i)
    if (XtNameToWidget(button->core.popup_list[i], "helpbox"))
      ++count;
  return count;
}

class HelpDialog : public QuarnApp {};

TEST_F(HelpDialog, ShowsOneDialogAgainAndAgain) {
  Start();
  Widget button = MenuEntry("Help", "Help");
  ASSERT_NE(button, nullptr);
  XtCallCallbacks(button, XmNactivateCallback, nullptr);
  Pump();
  Widget dialog = help_dialog;
  ASSERT_NE(dialog, nullptr);
  EXPECT_STREQ(XtName(dialog), "helpbox");
  EXPECT_TRUE(XtIsManaged(dialog));

  XmString message = nullptr, ok = nullptr, title = nullptr;
  XtVaGetValues(dialog, XmNmessageString, &message, XmNokLabelString, &ok, XmNdialogTitle, &title,
                nullptr);
  EXPECT_EQ(XmStringLineCount(message), 9); // two of them empty
  EXPECT_EQ(Text(message).rfind("If the TextField is empty, BSelect", 0), 0u);
  EXPECT_EQ(Text(ok), "Close");
  EXPECT_EQ(Text(title), "General Help");
  EXPECT_FALSE(XtIsManaged(XmMessageBoxGetChild(dialog, XmDIALOG_CANCEL_BUTTON)));
  EXPECT_FALSE(XtIsManaged(XmMessageBoxGetChild(dialog, XmDIALOG_HELP_BUTTON)));

  // Help while it is shown leaves it as it is.
  XtCallCallbacks(button, XmNactivateCallback, nullptr);
  Pump();
  EXPECT_TRUE(XtIsManaged(dialog));

  // Close hides it; Help shows the same dialog again.
  ClickWidget(XmMessageBoxGetChild(dialog, XmDIALOG_OK_BUTTON));
  EXPECT_FALSE(XtIsManaged(dialog));
  XtCallCallbacks(button, XmNactivateCallback, nullptr);
  Pump();
  EXPECT_EQ(help_dialog, dialog);
  EXPECT_TRUE(XtIsManaged(dialog));
  EXPECT_EQ(HelpBoxes(button), 1);
}

} // namespace
