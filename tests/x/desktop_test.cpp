// The program at home on the desktop: grown with a high resolution, names in any script under a
// UTF-8 locale, a title that names the map file, and the save dialog that offers it.
#include "app_fixture.h"

#include "drawing/towns.h"
#include "persistence/save.h"
#include "shell/desktop.h"
#include "support/files.h"
#include "support/pixels.h"
#include "xt_memory.h"

#include <X11/Xatom.h>
#include <X11/Xft/Xft.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <Xm/FileSB.h>
#include <Xm/PushB.h>
#include <Xm/Text.h>
#include <Xm/TextF.h>

#include <algorithm>
#include <climits>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace {

Dimension Height(Widget w) {
  Dimension height = 0;
  XtVaGetValues(w, XmNheight, &height, nullptr);
  return height;
}

Dimension Width(Widget w) {
  Dimension width = 0;
  XtVaGetValues(w, XmNwidth, &width, nullptr);
  return width;
}

std::string Unparsed(XmString string) {
  char *text = static_cast<char *>(
      XmStringUnparse(string, nullptr, XmCHARSET_TEXT, XmCHARSET_TEXT, nullptr, 0, XmOUTPUT_ALL));
  const std::string copy = text ? text : "";
  XtFree(text);
  return copy;
}

std::string Label(Widget w) {
  XmString label = nullptr;
  XtVaGetValues(w, XmNlabelString, &label, nullptr);
  const std::string text = Unparsed(label);
  XmStringFree(label);
  return text;
}

// The font of the first rendition that draws w's text, and whether it is an Xft one.
struct Font {
  std::string name;
  bool xft = false;
};
Font FontOf(Widget w) {
  XmRenderTable table = nullptr;
  XtVaGetValues(w, XmNrenderTable, &table, nullptr);
  XmStringTag *tags = nullptr;
  const int count = table ? XmRenderTableGetTags(table, &tags) : 0;
  Font font;
  if (count > 0) {
    XmRendition rendition = XmRenderTableGetRendition(table, tags[0]);
    String name = nullptr;
    XmFontType type = XmFONT_IS_FONT;
    Arg args[2];
    XtSetArg(args[0], XmNfontName, &name);
    XtSetArg(args[1], XmNfontType, &type);
    XmRenditionRetrieve(rendition, args, 2);
    font = {name ? name : "", type == XmFONT_IS_XFT};
    XmRenditionFree(rendition);
  }
  for (int i = 0; i < count; ++i)
    XtFree(tags[i]);
  XtFree(reinterpret_cast<char *>(tags));
  return font;
}

// The three controls whose height grows with their text, and the main window's size.
struct Sizes {
  int cascade, text_field, town, window_width, window_height;
};

// The heights as they have always been at 96 dpi with the built-in fixed font.
constexpr Sizes kAt96 = {21, 31, 25, 600, 500};

class DesktopScale : public QuarnApp {
protected:
  Sizes Measure() {
    Arg args[2];
    XtSetArg(args[0], XmNx, 20);
    XtSetArg(args[1], XmNy, 20);
    town_ = AddTown(&data_, "Alder", args, 2);
    Pump();
    return {Height(XtNameToWidget(toplevel_, "main_window.menu_bar.File")), Height(data_.textf),
            Height(town_), Width(toplevel_), Height(toplevel_)};
  }
  Widget town_ = nullptr;
};

// Within a tenth of the 96-dpi size grown by factor: each margin rounded, and a font's own lines.
void ExpectGrown(int size, int at96, double factor, const char *what) {
  EXPECT_NEAR(size, at96 * factor, at96 * factor / 10) << what << " at 96 dpi: " << at96;
}

TEST_F(DesktopScale, BelowOneAndAHalfTimes96DpiEveryPixelIsAsItWas) {
  screen_ = "2560x2048x24";
  server_options_ = {"-dpi", "143"};
  Start();
  const Sizes sizes = Measure();
  EXPECT_EQ(sizes.cascade, kAt96.cascade);
  EXPECT_EQ(sizes.text_field, kAt96.text_field);
  EXPECT_EQ(sizes.town, kAt96.town);
  EXPECT_EQ(sizes.window_width, kAt96.window_width);
  EXPECT_EQ(sizes.window_height, kAt96.window_height);
  EXPECT_FALSE(FontOf(town_).xft);
}

struct Grown {
  const char *name;
  const char *dpi;
  double factor;
};

class DesktopScaleAt : public DesktopScale, public testing::WithParamInterface<Grown> {};

TEST_P(DesktopScaleAt, TheWindowGrowsWithTheDesktop) {
  screen_ = "2560x2048x24";
  server_options_ = {"-dpi", GetParam().dpi};
  Start();
  const double factor = GetParam().factor;
  const Sizes sizes = Measure();
  ExpectGrown(sizes.cascade, kAt96.cascade, factor, "the File cascade");
  ExpectGrown(sizes.text_field, kAt96.text_field, factor, "the text field");
  ExpectGrown(sizes.town, kAt96.town, factor, "a town");
  EXPECT_EQ(sizes.window_width, static_cast<int>(kAt96.window_width * factor));
  EXPECT_EQ(sizes.window_height, static_cast<int>(kAt96.window_height * factor));
  const Font font = FontOf(town_);
  EXPECT_TRUE(font.xft);
  EXPECT_EQ(font.name, "DejaVu Sans");
  // The map is not scaled: the work area keeps its pixels.
  EXPECT_EQ(Width(data_.work_area), 1000);
  EXPECT_EQ(Height(data_.work_area), 1000);
}

INSTANTIATE_TEST_SUITE_P(, DesktopScaleAt,
                         testing::Values(Grown{"At144", "144", 1.5}, Grown{"At192", "192", 2}),
                         [](const auto &info) { return std::string(info.param.name); });

// A font of the user's in any form: a render table, which has the same name as the program's
// own, or a font list, which a render table of the program's would otherwise take the place of.
struct UsersFont {
  const char *name;
  const char *xdefaults;
  const char *font;
};

class DesktopUsersFont : public DesktopScale, public testing::WithParamInterface<UsersFont> {};

TEST_P(DesktopUsersFont, TheUsersOwnFontAndGeometryWin) {
  screen_ = "2560x2048x24";
  server_options_ = {"-dpi", "192"};
  xdefaults_ = GetParam().xdefaults;
  Start({"-geometry", "700x400"});
  const Sizes sizes = Measure();
  EXPECT_EQ(sizes.window_width, 700);
  EXPECT_EQ(sizes.window_height, 400);
  for (Widget w : {town_, data_.textf, XtNameToWidget(toplevel_, "main_window.menu_bar.File")})
    EXPECT_EQ(FontOf(w).name, GetParam().font) << XtName(w);
  // The pixel sizes still grow around the user's font.
  EXPECT_GT(sizes.town, kAt96.town);
}

INSTANTIATE_TEST_SUITE_P(, DesktopUsersFont,
                         testing::Values(UsersFont{"RenderTable",
                                                   "*renderTable: mine\n"
                                                   "*renderTable.mine.fontType: FONT_IS_XFT\n"
                                                   "*renderTable.mine.fontName: DejaVu Serif\n"
                                                   "*renderTable.mine.fontSize: 7\n",
                                                   "DejaVu Serif"},
                                         UsersFont{"FontList", "quarn*fontList: 9x15\n", "9x15"}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(DesktopDpi, XftDpiOfTheServersResourcesElseTheScreensOwn) {
  const struct {
    const char *resources; // RESOURCE_MANAGER, or none
    double dpi;
  } cases[] = {
      // Without Xft.dpi, or without a number there: Xvfb's -dpi 192, from whole millimetres.
      {nullptr, 192.66},
      {"Xft.dpi: many\n", 192.66},
      {"Xft.dpi: 0\n", 192.66},
      {"Xft.dpi: 144\n", 144},
      {"Xft.antialias: 1\nXft.dpi:\t120\n", 120},
      {"*dpi: 110\n", 110},
  };
  support::PrivateServer server("1280x1024x24", {"-dpi", "192"});
  for (const auto &c : cases) {
    Display *setter = XOpenDisplay(nullptr);
    ASSERT_NE(setter, nullptr);
    const Atom property = XInternAtom(setter, "RESOURCE_MANAGER", False);
    if (c.resources)
      XChangeProperty(setter, DefaultRootWindow(setter), property, XA_STRING, 8, PropModeReplace,
                      reinterpret_cast<const unsigned char *>(c.resources),
                      static_cast<int>(std::strlen(c.resources)));
    else
      XDeleteProperty(setter, DefaultRootWindow(setter), property);
    XCloseDisplay(setter);
    // Xlib reads the server's resources when it connects.
    Display *display = XOpenDisplay(nullptr);
    ASSERT_NE(display, nullptr);
    EXPECT_NEAR(DesktopDpi(display), c.dpi, 0.01) << (c.resources ? c.resources : "none");
    XCloseDisplay(display);
  }
}

// Under a UTF-8 locale, as main sets it.
class DesktopNames : public QuarnApp {
protected:
  void StartIn(const char *locale, std::vector<std::string> args = {}) {
    setenv("LANG", locale, 1);
    unsetenv("LC_ALL");
    unsetenv("LC_CTYPE");
    SetCharacterLocale();
    Start(std::move(args));
  }
  void TearDown() override {
    QuarnApp::TearDown();
    std::setlocale(LC_CTYPE, "C");
  }
  // Types UTF-8 text as a keyboard would: each character's keysym bound to a keycode that the
  // keyboard leaves free, then pressed and released there.
  void TypeCharacters(const std::string &text) {
    int min = 0, max = 0, per = 0;
    XDisplayKeycodes(display(), &min, &max);
    KeySym *map = XGetKeyboardMapping(display(), static_cast<KeyCode>(min), max - min + 1, &per);
    int spare = 0;
    for (int code = max; code >= min && !spare; --code) {
      bool empty = true;
      for (int i = 0; i < per; ++i)
        empty = empty && map[(code - min) * per + i] == NoSymbol;
      if (empty)
        spare = code;
    }
    XFree(map);
    ASSERT_NE(spare, 0) << "no free keycode";
    for (size_t i = 0; i < text.size();) {
      const auto lead = static_cast<unsigned char>(text[i]);
      const size_t length = lead < 0x80 ? 1 : lead < 0xe0 ? 2 : lead < 0xf0 ? 3 : 4;
      char32_t code_point = length == 1 ? lead : lead & (0x7f >> length);
      for (size_t k = 1; k < length; ++k)
        code_point = (code_point << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3f);
      i += length;
      const KeySym keysym = code_point < 0x100 ? code_point : 0x1000000 + code_point;
      // Twice: a letter alone on a key would be its lower case without Shift.
      KeySym both[] = {keysym, keysym};
      XChangeKeyboardMapping(display(), spare, 2, both, 1);
      Pump(); // the program sees the new mapping before the key
      XTestFakeKeyEvent(display(), static_cast<unsigned>(spare), True, CurrentTime);
      XTestFakeKeyEvent(display(), static_cast<unsigned>(spare), False, CurrentTime);
      Pump();
    }
    KeySym none[] = {NoSymbol, NoSymbol};
    XChangeKeyboardMapping(display(), spare, 2, none, 1);
    Pump();
  }
  Widget TownNamed(const std::string &name) {
    for (Widget town : WorkAreaChildren(data_.work_area))
      if (name == XtName(town))
        return town;
    return nullptr;
  }
};

TEST_F(DesktopNames, TheFieldTakesEveryCharacterAndTheTownShowsIt) {
  StartIn("C.UTF-8");
  // Characters alone: numbers, messages and the rest stay those of C.
  EXPECT_STREQ(std::setlocale(LC_CTYPE, nullptr), "C.UTF-8");
  EXPECT_STREQ(std::setlocale(LC_NUMERIC, nullptr), "C");
  EXPECT_STREQ(std::setlocale(LC_MESSAGES, nullptr), "C");
  // The field draws UTF-8 in the built-in font's Unicode encoding, of the same height.
  EXPECT_EQ(FontOf(data_.textf).name,
            "-misc-fixed-medium-r-semicondensed--13-120-75-75-c-60-iso10646-1");
  EXPECT_EQ(Height(data_.textf), kAt96.text_field);
  const std::string names[] = {"\xe6\x9d\xb1\xe4\xba\xac", "\xc5\x81\xc3\xb3\x64\xc5\xba",
                               "Z\xc3\xbcrich", "na\xc3\xafve\xe6\x9d\xb1"};
  int y = 20;
  for (const std::string &name : names) {
    // Over the previous name, selected whole: nothing of it may stay.
    SetTownName("Alder");
    XmTextFieldSetSelection(data_.textf, 0, 5, CurrentTime);
    // Keys go to the window under the pointer, without a window manager to give the focus.
    int field_x, field_y;
    RootPosition(display(), XtWindow(data_.textf), &field_x, &field_y);
    MovePointer(display(), field_x + 5, field_y + 5);
    Pump();
    ASSERT_NO_FATAL_FAILURE(TypeCharacters(name));
    const XtString typed(XmTextFieldGetString(data_.textf));
    EXPECT_EQ(typed.get(), name);
    ClickAt(20, y += 40);
    Widget town = TownNamed(name);
    ASSERT_NE(town, nullptr) << name;
    EXPECT_EQ(Label(town), name);
    EXPECT_EQ(MapText(data_).find("Alder"), std::string::npos) << name;
  }
  const std::string text = MapText(data_);
  for (const std::string &name : names)
    EXPECT_NE(text.find("quarn*" + name + ".x: 20\n"), std::string::npos) << name;
}

TEST_F(DesktopNames, ACharacterOutsideTheLocaleNeverLeavesTheNameTypedOver) {
  StartIn("C");
  EXPECT_EQ(FontOf(data_.textf).name.find("iso10646"), std::string::npos) << "as ever in C";
  const struct {
    std::string typed, field; // typed over the selected "Alder", in UTF-8; then in the field
  } cases[] = {
      {"\xe6\x9d\xb1\xe4\xba\xac", ""}, // 東京: the field holds nothing, not Alder
      {"Z\xc3\xbcrich", "Z\xfcrich"},   // Latin-1 as ever in C
      {"\xc5\x81\xc3\xb3\x64\xc5\xba", "\xf3\x64"},
  };
  for (const auto &c : cases) {
    SetTownName("Alder");
    XmTextFieldSetSelection(data_.textf, 0, 5, CurrentTime);
    int field_x, field_y;
    RootPosition(display(), XtWindow(data_.textf), &field_x, &field_y);
    MovePointer(display(), field_x + 5, field_y + 5);
    ASSERT_NO_FATAL_FAILURE(TypeCharacters(c.typed));
    const XtString field(XmTextFieldGetString(data_.textf));
    EXPECT_EQ(field.get(), c.field) << testing::PrintToString(c.typed);
  }
  // Without a selection the name stays: the key only rings the bell.
  SetTownName("Alder");
  ASSERT_NO_FATAL_FAILURE(TypeCharacters("\xe6\x9d\xb1"));
  const XtString field(XmTextFieldGetString(data_.textf));
  EXPECT_STREQ(field.get(), "Alder");
}

// The ink of a grab: the pixels within the box of those that are not the background, so that two
// drawings of the same text compare wherever each put it.
support::Pixels Ink(const support::Pixels &all, unsigned long background) {
  int left = all.width, right = -1, top = all.height, bottom = -1;
  for (int y = 0; y < all.height; ++y)
    for (int x = 0; x < all.width; ++x)
      if (all.at(x, y) != background) {
        left = std::min(left, x), right = std::max(right, x);
        top = std::min(top, y), bottom = std::max(bottom, y);
      }
  support::Pixels ink;
  if (right < 0)
    return ink;
  ink.width = right - left + 1;
  ink.height = bottom - top + 1;
  for (int y = top; y <= bottom; ++y)
    for (int x = left; x <= right; ++x)
      ink.values.push_back(all.at(x, y));
  return ink;
}

bool operator==(const support::Pixels &a, const support::Pixels &b) {
  return a.width == b.width && a.height == b.height && a.values == b.values;
}

// The ink of text drawn by the test with Xft, in the family at 9 points (as the built-in render
// table is), in w's colours.
support::Pixels XftInk(Widget w, const char *family, const std::string &text) {
  Display *display = XtDisplay(w);
  const int screen = DefaultScreen(display);
  XftFont *font = XftFontOpen(display, screen, XFT_FAMILY, XftTypeString, family, XFT_SIZE,
                              XftTypeDouble, 9.0, nullptr);
  if (!font)
    return {};
  Pixel foreground = 0, background = 0;
  XtVaGetValues(w, XmNforeground, &foreground, XmNbackground, &background, nullptr);
  XColor rgb{};
  rgb.pixel = foreground;
  const Colormap colormap = DefaultColormap(display, screen);
  XQueryColor(display, colormap, &rgb);
  const XRenderColor render{rgb.red, rgb.green, rgb.blue, 0xffff};
  Visual *visual = DefaultVisual(display, screen);
  XftColor colour{};
  XftColorAllocValue(display, visual, colormap, &render, &colour);
  constexpr unsigned kSide = 200;
  const Pixmap pixmap = XCreatePixmap(display, XtWindow(w), kSide, kSide,
                                      static_cast<unsigned>(DefaultDepth(display, screen)));
  const GC gc = XCreateGC(display, pixmap, 0, nullptr);
  XSetForeground(display, gc, background);
  XFillRectangle(display, pixmap, gc, 0, 0, kSide, kSide);
  XftDraw *draw = XftDrawCreate(display, pixmap, visual, colormap);
  XftDrawStringUtf8(draw, &colour, font, 20, 20 + font->ascent,
                    reinterpret_cast<const FcChar8 *>(text.data()), static_cast<int>(text.size()));
  XftDrawDestroy(draw);
  const support::Pixels ink = Ink(support::Grab(display, pixmap, 0, 0, kSide, kSide), background);
  XFreeGC(display, gc);
  XFreePixmap(display, pixmap);
  XftColorFree(display, visual, colormap, &colour);
  XftFontClose(display, font);
  return ink;
}

support::Pixels TownInk(Widget town) {
  Pixel background = 0;
  XtVaGetValues(town, XmNbackground, &background, nullptr);
  // Inside the shadow and the highlight, which are ink of their own.
  constexpr int kFrame = 8; // at 192 dpi: highlight 4 and shadow 4
  return Ink(support::Grab(XtDisplay(town), XtWindow(town), kFrame, kFrame,
                           Width(town) - 2 * kFrame, Height(town) - 2 * kFrame),
             background);
}

// At 192 dpi the built-in DejaVu Sans has no ideographs, which it draws as boxes: a town of them
// takes a font that has them, of the same size, and a name of letters that DejaVu Sans has
// keeps it.
TEST_F(DesktopNames, AtHighResolutionIdeographsComeFromAFontThatHasThem) {
  screen_ = "2560x2048x24";
  server_options_ = {"-dpi", "192"};
  // A value of the resources is shown from the start.
  StartIn("C.UTF-8", {"-xrm", "quarn*textf.value: \xe5\x8c\x97\xe4\xba\xac"});
  EXPECT_EQ(FontOf(data_.textf).name, "WenQuanYi Micro Hei");
  const std::string tokyo = "\xe6\x9d\xb1\xe4\xba\xac", naive = "na\xc3\xafve\xe6\x9d\xb1",
                    zurich = "Z\xc3\xbcrich";
  const struct {
    std::string name;
    const char *font;
  } cases[] = {{tokyo, "WenQuanYi Micro Hei"},
               {naive, "WenQuanYi Micro Hei"},
               {zurich, "DejaVu Sans"},
               {"Alder", "DejaVu Sans"}};
  int y = 0;
  for (const auto &c : cases) {
    SetTownName(c.name.c_str());
    ClickAt(20, y += 80);
  }
  Pump();
  for (const auto &c : cases) {
    Widget town = TownNamed(c.name);
    ASSERT_NE(town, nullptr) << c.name;
    const Font font = FontOf(town);
    EXPECT_TRUE(font.xft) << c.name;
    EXPECT_EQ(font.name, c.font) << c.name;
    EXPECT_EQ(Label(town), c.name);
    // Grown as every town is: twice the 96-dpi height, within a font's own lines.
    EXPECT_GE(Height(town), 2 * kAt96.town - 2) << c.name;
    EXPECT_LE(Height(town), 2 * kAt96.town + 12) << c.name;
  }
  // The pixels are the ideographs' own, not DejaVu Sans' boxes.
  Widget town = TownNamed(tokyo);
  const support::Pixels drawn = TownInk(town);
  ASSERT_GT(drawn.width, 0);
  EXPECT_TRUE(drawn == XftInk(town, "WenQuanYi Micro Hei", tokyo));
  EXPECT_FALSE(drawn == XftInk(town, "DejaVu Sans", tokyo));
  Widget zurich_town = TownNamed(zurich);
  EXPECT_TRUE(TownInk(zurich_town) == XftInk(zurich_town, "DejaVu Sans", zurich));

  // The text field takes the same font while it holds an ideograph, and gives it back after.
  const Dimension field_height = Height(data_.textf);
  SetTownName("");
  int field_x, field_y;
  RootPosition(display(), XtWindow(data_.textf), &field_x, &field_y);
  MovePointer(display(), field_x + 5, field_y + 5);
  ASSERT_NO_FATAL_FAILURE(TypeCharacters("Z\xc3\xbc"));
  EXPECT_EQ(FontOf(data_.textf).name, "DejaVu Sans");
  ASSERT_NO_FATAL_FAILURE(TypeCharacters("\xe6\x9d\xb1"));
  EXPECT_EQ(FontOf(data_.textf).name, "WenQuanYi Micro Hei");
  EXPECT_EQ(Height(data_.textf), field_height);
  const XtString typed(XmTextFieldGetString(data_.textf));
  EXPECT_STREQ(typed.get(), "Z\xc3\xbc\xe6\x9d\xb1");
  SetTownName("Alder");
  EXPECT_EQ(FontOf(data_.textf).name, "DejaVu Sans");
}

// A render table of the user's is used as given, ideographs or not.
TEST_F(DesktopNames, AtHighResolutionTheUsersRenderTableStaysForIdeographs) {
  screen_ = "2560x2048x24";
  server_options_ = {"-dpi", "192"};
  xdefaults_ = "*renderTable: xft\n"
               "*renderTable.xft.fontType: FONT_IS_XFT\n"
               "*renderTable.xft.fontName: DejaVu Sans\n"
               "*renderTable.xft.fontSize: 9\n";
  StartIn("C.UTF-8");
  SetTownName("\xe6\x9d\xb1\xe4\xba\xac");
  ClickAt(20, 20);
  Widget town = TownNamed("\xe6\x9d\xb1\xe4\xba\xac");
  ASSERT_NE(town, nullptr);
  EXPECT_EQ(FontOf(town).name, "DejaVu Sans");
}

// Names of each kind in a map file, and the width that each should take: as many characters as
// that of a name of plain letters.
struct Loaded {
  const char *locale;
  bool utf8_shown; // UTF-8 names show their characters; in C, their bytes
};

class DesktopLoadedNames : public DesktopNames, public testing::WithParamInterface<Loaded> {};

TEST_P(DesktopLoadedNames, ShowAsTheyDidAndSaveTheSameBytes) {
  const std::string latin1 = "Z\xfcrich", utf8 = "Z\xc3\xbcrich", plain = "Zurich";
  StartIn(GetParam().locale, {"-xrm", "quarn.towns: " + latin1 + ", " + utf8 + ", " + plain, "-xrm",
                              "quarn*" + utf8 + ".y: 40", "-xrm", "quarn*Zurich.y: 80"});
  Widget latin1_town = TownNamed(latin1), utf8_town = TownNamed(utf8),
         plain_town = TownNamed(plain);
  ASSERT_TRUE(latin1_town && utf8_town && plain_town);
  // The Latin-1 byte is one character, whatever the locale.
  EXPECT_EQ(Width(latin1_town), Width(plain_town));
  EXPECT_EQ(Width(utf8_town) == Width(plain_town), GetParam().utf8_shown);
  if (GetParam().utf8_shown)
    EXPECT_EQ(Label(latin1_town), utf8);
  else
    EXPECT_EQ(Label(latin1_town), latin1);
  EXPECT_EQ(Label(utf8_town), utf8);
  EXPECT_NE(MapText(data_).find("quarn.towns: " + latin1 + ", " + utf8 + ", Zurich\n"),
            std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(, DesktopLoadedNames,
                         testing::Values(Loaded{"C.UTF-8", true}, Loaded{"C", false}),
                         [](const auto &info) {
                           return std::string(info.param.utf8_shown ? "Utf8Locale" : "CLocale");
                         });

// A map file in a directory of the test's own, which the restart variable names.
class DesktopMapFile : public DesktopNames {
protected:
  void StartWith(const std::string &file_name) {
    char pattern[] = "/tmp/quarn-maps-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    maps_ = pattern;
    map_file_ = maps_ + "/" + file_name;
    std::ofstream(map_file_) << "quarn.lines: \nquarn.towns: \n";
    setenv("QUARN_MAP_FILE", map_file_.c_str(), 1);
    StartIn("C.UTF-8");
  }
  void TearDown() override {
    DesktopNames::TearDown();
    unsetenv("QUARN_MAP_FILE");
    if (!maps_.empty())
      std::filesystem::remove_all(maps_);
  }
  std::string Property(const char *name) {
    Atom type;
    int format;
    unsigned long items, after;
    unsigned char *value = nullptr;
    XGetWindowProperty(display(), XtWindow(toplevel_), XInternAtom(display(), name, False), 0, 1024,
                       False, AnyPropertyType, &type, &format, &items, &after, &value);
    // Xlib hands 32-bit items as longs.
    const size_t size = format == 32 ? sizeof(long) : static_cast<size_t>(format / 8);
    const std::string text =
        value ? std::string(reinterpret_cast<char *>(value), items * size) : "";
    XFree(value);
    return text;
  }
  // WM_NAME or WM_ICON_NAME in the locale's encoding, decoded as a window manager would.
  std::string LocaleText(Atom property) {
    XTextProperty text;
    std::string decoded;
    if (!XGetTextProperty(display(), XtWindow(toplevel_), &text, property))
      return decoded;
    char **list = nullptr;
    int count = 0;
    if (XmbTextPropertyToTextList(display(), &text, &list, &count) >= Success && count == 1)
      decoded = list[0];
    XFreeStringList(list);
    XFree(text.value);
    return decoded;
  }
  std::string Selection() {
    const XtString text(XmTextGetString(XmFileSelectionBoxGetChild(save_dialog, XmDIALOG_TEXT)));
    return text.get();
  }
  std::string Directory() {
    XmString directory = nullptr;
    XtVaGetValues(save_dialog, XmNdirectory, &directory, nullptr);
    const std::string text = Unparsed(directory);
    XmStringFree(directory);
    return text;
  }
  void SaveAs(const std::string &name) {
    OpenSaveDialog();
    XmTextSetString(XmFileSelectionBoxGetChild(save_dialog, XmDIALOG_TEXT),
                    const_cast<char *>(name.c_str()));
    testing::internal::CaptureStdout();
    ClickWidget(XmFileSelectionBoxGetChild(save_dialog, XmDIALOG_OK_BUTTON));
    testing::internal::GetCapturedStdout();
  }
  std::string maps_, map_file_;
};

TEST_F(DesktopMapFile, TheTitleNamesTheMapFileAndFollowsEachGoodSave) {
  const std::string lodz = "\xc5\x81\xc3\xb3\x64\xc5\xba.quarn";
  ASSERT_NO_FATAL_FAILURE(StartWith(lodz));
  EXPECT_EQ(data_.map_file, map_file_);
  EXPECT_EQ(Property("_NET_WM_NAME"), lodz + " - quarn");
  EXPECT_EQ(Property("_NET_WM_ICON_NAME"), lodz + " - quarn");
  EXPECT_EQ(LocaleText(XA_WM_NAME), lodz + " - quarn");
  EXPECT_EQ(LocaleText(XA_WM_ICON_NAME), lodz + " - quarn");
  char host[HOST_NAME_MAX + 1] = {};
  gethostname(host, sizeof host - 1);
  EXPECT_EQ(LocaleText(XA_WM_CLIENT_MACHINE), host);
  const std::string pid = Property("_NET_WM_PID");
  ASSERT_EQ(pid.size(), sizeof(long)) << "one CARDINAL";
  EXPECT_EQ(*reinterpret_cast<const long *>(pid.data()), getpid());

  SaveAs(maps_ + "/roads.quarn");
  EXPECT_EQ(data_.map_file, maps_ + "/roads.quarn");
  EXPECT_EQ(Property("_NET_WM_NAME"), "roads.quarn - quarn");
  char *name = nullptr;
  XFetchName(display(), XtWindow(toplevel_), &name);
  EXPECT_STREQ(name, "roads.quarn - quarn");
  XFree(name);
  // A save that fails, or one into the session's own files, leaves the map's file as it was.
  SaveAs(maps_ + "/missing/dir.quarn");
  const std::string sessions = home_ + "/.local/state/quarn";
  std::filesystem::create_directories(sessions);
  SaveAs(sessions + "/session-20270101-000000.quarn");
  ASSERT_TRUE(std::filesystem::exists(sessions + "/session-20270101-000000.quarn"));
  EXPECT_EQ(data_.map_file, maps_ + "/roads.quarn");
  EXPECT_EQ(Property("_NET_WM_NAME"), "roads.quarn - quarn");
}

TEST_F(DesktopMapFile, TheSaveDialogOffersTheMapFileThenTheFileLastSaved) {
  ASSERT_NO_FATAL_FAILURE(StartWith("roads.quarn"));
  SetTownName("Alder");
  ClickAt(30, 30);
  ASSERT_NO_FATAL_FAILURE(OpenSaveDialog());
  EXPECT_EQ(Directory(), maps_ + "/");
  EXPECT_EQ(Selection(), map_file_);
  // OK at once saves over the map.
  testing::internal::CaptureStdout();
  ClickWidget(XmFileSelectionBoxGetChild(save_dialog, XmDIALOG_OK_BUTTON));
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_NE(support::FileText(map_file_).find("quarn.towns: Alder\n"), std::string::npos);
  // A relative name goes into the directory shown, and is offered next.
  SaveAs("copy.quarn");
  EXPECT_TRUE(std::filesystem::exists(maps_ + "/copy.quarn"));
  ASSERT_NO_FATAL_FAILURE(OpenSaveDialog());
  EXPECT_EQ(Selection(), maps_ + "/copy.quarn");
  EXPECT_EQ(data_.map_file, maps_ + "/copy.quarn");
}

TEST_F(DesktopMapFile, WithoutAMapFileTheTitleIsTheProgramsAndTheDialogAsEver) {
  setenv("QUARN_MAP_FILE", "", 1); // as a restart without the user's file sets it
  StartIn("C.UTF-8");
  EXPECT_EQ(data_.map_file, "");
  EXPECT_EQ(Property("_NET_WM_NAME"), "quarn");
  EXPECT_EQ(LocaleText(XA_WM_NAME), "quarn");
  ASSERT_NO_FATAL_FAILURE(OpenSaveDialog());
  EXPECT_EQ(Directory(), home_ + "/");
  EXPECT_EQ(Selection(), home_ + "/");
}

} // namespace
