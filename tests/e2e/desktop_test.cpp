// The binary at home on the desktop: names typed in any script under a UTF-8 locale and back at
// the next start, the scale that the server's resources give, and the title after the map file.
#include <gtest/gtest.h>

#include "session.h"
#include "support/input.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

#include <clocale>
#include <cstring>
#include <filesystem>
#include <fstream>

namespace e2e {
namespace {

// The characters of UTF-8 text as keysyms.
std::vector<KeySym> Keysyms(const std::string &text) {
  std::vector<KeySym> keysyms;
  for (size_t i = 0; i < text.size();) {
    const auto lead = static_cast<unsigned char>(text[i]);
    const size_t length = lead < 0x80 ? 1 : lead < 0xe0 ? 2 : lead < 0xf0 ? 3 : 4;
    unsigned long code_point = length == 1 ? lead : lead & (0x7fu >> length);
    for (size_t k = 1; k < length; ++k)
      code_point = (code_point << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3fu);
    i += length;
    keysyms.push_back(code_point < 0x100 ? code_point : 0x1000000 + code_point);
  }
  return keysyms;
}

class Desktop : public QuarnSession {
protected:
  // Types text as a keyboard with a key for each of its characters would. The keys are bound,
  // all at once, to keycodes that the keyboard leaves free: quarn fetches the whole mapping
  // when it hears of the change, before it takes any of the keys.
  void TypeCharacters(const std::string &text) {
    // The keys of the last call are free again: quarn has handled them, as the test waited for
    // what came after them.
    for (int code : bound_) {
      KeySym none[] = {NoSymbol, NoSymbol};
      XChangeKeyboardMapping(display_, code, 2, none, 1);
    }
    bound_.clear();
    int min = 0, max = 0, per = 0;
    XDisplayKeycodes(display_, &min, &max);
    KeySym *map = XGetKeyboardMapping(display_, static_cast<KeyCode>(min), max - min + 1, &per);
    std::vector<int> spare;
    for (int code = max; code >= min; --code) {
      bool empty = true;
      for (int i = 0; i < per; ++i)
        empty = empty && map[(code - min) * per + i] == NoSymbol;
      if (empty)
        spare.push_back(code);
    }
    XFree(map);
    const std::vector<KeySym> keysyms = Keysyms(text);
    ASSERT_GE(spare.size(), keysyms.size()) << "too few free keycodes";
    for (size_t i = 0; i < keysyms.size(); ++i) {
      KeySym both[] = {keysyms[i], keysyms[i]}; // a letter alone would be its lower case
      XChangeKeyboardMapping(display_, spare[i], 2, both, 1);
      bound_.push_back(spare[i]);
    }
    for (size_t i = 0; i < keysyms.size(); ++i) {
      XTestFakeKeyEvent(display_, static_cast<unsigned>(spare[i]), True, CurrentTime);
      XTestFakeKeyEvent(display_, static_cast<unsigned>(spare[i]), False, CurrentTime);
    }
    XSync(display_, False);
  }
  std::string Property(Window w, const char *name) {
    Atom type;
    int format;
    unsigned long items, after;
    unsigned char *value = nullptr;
    XGetWindowProperty(display_, w, XInternAtom(display_, name, False), 0, 1024, False,
                       AnyPropertyType, &type, &format, &items, &after, &value);
    const std::string text =
        value && format == 8 ? std::string(reinterpret_cast<char *>(value), items) : "";
    XFree(value);
    return text;
  }
  std::vector<int> bound_; // keycodes that TypeCharacters bound last
};

TEST_F(Desktop, NamesTypedInAnyScriptAreShownSavedAndBackAtTheNextStart) {
  const std::string tokyo = "\xe6\x9d\xb1\xe4\xba\xac", zurich = "Z\xc3\xbcrich",
                    lodz = "\xc5\x81\xc3\xb3\x64\xc5\xba", naive = "na\xc3\xafve\xe6\x9d\xb1";
  const LaunchOptions utf8 = WithEnvironment({{"LANG", "C.UTF-8"}, {"LC_ALL", "C.UTF-8"}});
  ASSERT_NO_FATAL_FAILURE(Launch(utf8));
  const XPoint at_tokyo = {40, 40}, at_zurich = {40, 120}, at_plain = {40, 200};
  const std::pair<std::string, XPoint> places[] = {{tokyo, at_tokyo},
                                                   {zurich, at_zurich},
                                                   {"Zurich", at_plain},
                                                   {lodz, {200, 40}},
                                                   {naive, {200, 120}}};
  size_t placed = 0;
  for (const auto &[name, at] : places) {
    SetTownName("Alder"); // typed over whole: nothing of it may stay
    PressChord(display_, "Control_L", "slash");
    ASSERT_NO_FATAL_FAILURE(TypeCharacters(name));
    ClickWork(at);
    WaitForTowns(++placed);
  }
  const std::vector<Window> towns = WaitForTowns(5);
  const Window tokyo_town = TownAt(towns, at_tokyo), zurich_town = TownAt(towns, at_zurich);
  // A name shows as its characters: Zürich takes the width of Zurich.
  EXPECT_EQ(Geometry(display_, zurich_town).width,
            Geometry(display_, TownAt(towns, at_plain)).width);
  ClickCentre(display_, tokyo_town);
  ASSERT_TRUE(quarn_->WaitForOutput("Activate " + tokyo + "\n"));
  SyncWith(zurich_town, zurich);
  const std::string path = home_ + "/names.quarn";
  ASSERT_NO_FATAL_FAILURE(SaveAs(path));
  EXPECT_NE(FileText(path).find("quarn.towns: " + tokyo + ", " + zurich + ", Zurich, " + lodz +
                                ", " + naive + "\n"),
            std::string::npos)
      << FileText(path);
  ASSERT_NO_FATAL_FAILURE(Quit());

  ASSERT_NO_FATAL_FAILURE(Launch(
      WithEnvironment({{"LANG", "C.UTF-8"}, {"LC_ALL", "C.UTF-8"}, {"XENVIRONMENT", path}})));
  const std::vector<Window> loaded = WaitForTowns(5);
  EXPECT_EQ(Geometry(display_, TownAt(loaded, at_zurich)).width,
            Geometry(display_, TownAt(loaded, at_plain)).width);
  ClickCentre(display_, TownAt(loaded, at_tokyo));
  EXPECT_TRUE(quarn_->WaitForOutput("Activate " + tokyo + "\n"));
  ClickCentre(display_, TownAt(loaded, {200, 120}));
  EXPECT_TRUE(quarn_->WaitForMoreOutput("Activate " + naive + "\n"));
}

TEST_F(Desktop, XftDpiOfTheServersResourcesGrowsTheWindow) {
  const char resources[] = "Xft.dpi: 192\n";
  XChangeProperty(display_, DefaultRootWindow(display_),
                  XInternAtom(display_, "RESOURCE_MANAGER", False), XA_STRING, 8, PropModeReplace,
                  reinterpret_cast<const unsigned char *>(resources),
                  static_cast<int>(std::strlen(resources)));
  XSync(display_, False);
  ASSERT_NO_FATAL_FAILURE(Launch());
  const Box shell = Geometry(display_, window_.shell);
  EXPECT_EQ(shell.width, 1200);
  EXPECT_EQ(shell.height, 1000);
  // 21 pixels at 96 dpi.
  EXPECT_NEAR(Geometry(display_, window_.file_cascade).height, 42, 5);
}

TEST_F(Desktop, TheTitleNamesTheUsersMapFileNeverASessionFile) {
  // The test decodes the titles in UTF-8; each process is a test's own.
  ASSERT_TRUE(std::setlocale(LC_CTYPE, "C.UTF-8"));
  const std::string sessions = home_ + "/.local/state/quarn";
  std::filesystem::create_directories(home_ + "/maps");
  std::filesystem::create_directories(sessions);
  const std::string session_file = sessions + "/session-20270101-120000.quarn";
  for (const std::string &file : {home_ + "/maps/roads.quarn", session_file})
    std::ofstream(file) << "quarn.lines: \nquarn.towns: \n";
  const struct {
    Environment env;
    const char *title;
  } cases[] = {
      // Relative to the working directory, the private home.
      {{{"XENVIRONMENT", "maps/roads.quarn"}}, "roads.quarn - quarn"},
      {{{"XENVIRONMENT", session_file}}, "quarn"},
      // As a session's restart starts it: with the user's file, or with none.
      {{{"XENVIRONMENT", session_file}, {"QUARN_MAP_FILE", home_ + "/maps/roads.quarn"}},
       "roads.quarn - quarn"},
      {{{"XENVIRONMENT", home_ + "/maps/roads.quarn"}, {"QUARN_MAP_FILE", ""}}, "quarn"},
      // A file name of Latin-1 bytes, under UTF-8, is named in the characters it has in C.
      {{{"QUARN_MAP_FILE", home_ + "/Z\xfcrich.quarn"}, {"LANG", "C.UTF-8"}, {"LC_ALL", ""}},
       "Z\xc3\xbcrich.quarn - quarn"},
  };
  for (const auto &c : cases) {
    ASSERT_NO_FATAL_FAILURE(Launch(WithEnvironment(c.env)));
    EXPECT_EQ(Property(window_.shell, "_NET_WM_NAME"), c.title) << c.env.begin()->second;
    // WM_NAME in the locale's encoding, as a window manager decodes it.
    XTextProperty text{};
    char **list = nullptr;
    int count = 0;
    ASSERT_TRUE(XGetWMName(display_, window_.shell, &text));
    EXPECT_GE(XmbTextPropertyToTextList(display_, &text, &list, &count), Success);
    ASSERT_EQ(count, 1);
    EXPECT_STREQ(list[0], c.title);
    XFreeStringList(list);
    XFree(text.value);
    ASSERT_NO_FATAL_FAILURE(Quit());
  }
}

} // namespace
} // namespace e2e
