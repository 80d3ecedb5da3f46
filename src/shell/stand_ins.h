// Library functions that this program defines in the libraries' place, so that the toolkit's
// calls reach them too: each answers a question that the toolkit would wait on the server for
// from what the program already holds, within a guard, and hands every other call on to the
// library's own definition.
#pragma once

// The library's own definition of the function called name: the next one after this program's
// in the dynamic linker's order. A missing one ends the program with a message; the stand-ins
// look theirs up before main, when that loses nothing.
void *LibraryDefinition(const char *name);

// While one of these lives, XGetKeyboardMapping is answered from one copy of the whole mapping
// of the first display that asks, fetched on that first call. Motif's virtual key bindings ask
// for one keycode at a time, a round trip each; over a slow link that is most of the start-up.
// It ends with the start-up: the copy is freed, and every later call, such as the toolkit's
// refresh after a MappingNotify, goes to the server as before.
class StartUpKeyboardMapping {
public:
  StartUpKeyboardMapping();
  ~StartUpKeyboardMapping();
  StartUpKeyboardMapping(const StartUpKeyboardMapping &) = delete;
  StartUpKeyboardMapping &operator=(const StartUpKeyboardMapping &) = delete;
};

// Motif asks XmGetVisibility before it gives a widget the focus, on every click on a button:
// whether the sibling windows stacked above it hide it whole. Motif's own function fetches the
// stacking order and then the attributes of each window above, a round trip each, so a click
// on the lowest of n towns waited n. This program's XmGetVisibility runs Motif's with those
// questions answered from the widget records: the place and size of each sibling that the
// toolkit maps; when no sibling overlaps the widget, a stacking order of the widget alone; for
// a gadget, which draws in its parent's window and so is never among those listed, an empty
// list. Whenever siblings overlap a widget, the stacking order comes from the server, so a
// window raised behind the toolkit's back is seen. The records can only overstate what covers
// a widget (a window that another client unmapped is still mapped in them), so a widget that
// they find hidden whole is checked again with the server's own answers.
//
// This leans on how libXm 2.3.8 works inside XmGetVisibility, which its manual page does not
// promise: one XQueryTree of the parent's window, then XGetWindowAttributes of each child above
// the widget's own. A libXm that asks otherwise gets the server's answers and stays right, only
// slower: x.StandInsInTheProgram.TownsHiddenOrNotAsTheServerSaysAtNoRoundTripWhereNoneIsNeeded
// and e2e.ActionWaits.AClickOnATownAndARemovalWaitTheSameWhateverTheTownsAboveThem count the
// round trips of a click and fail then.
