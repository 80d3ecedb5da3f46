// The desktop's locale and scale, read once at start-up.
#include "shell/desktop.h"

#include "shell/model/desktop_scale.h"

#include <X11/Shell.h>
#include <X11/StringDefs.h>
#include <X11/Xlib.h>
#include <X11/Xlocale.h>
#include <X11/Xresource.h>

#include <cctype>
#include <clocale>
#include <cstring>
#include <langinfo.h>
#include <string>
#include <string_view>

namespace {

String CharacterLocale(Display *, String, XtPointer) {
  // LC_CTYPE alone: LC_NUMERIC and the rest stay those of C for the map's text.
  if (!std::setlocale(LC_CTYPE, "") || !XSupportsLocale())
    std::setlocale(LC_CTYPE, "C");
  XSetLocaleModifiers("");
  return std::setlocale(LC_CTYPE, nullptr);
}

} // namespace

double DesktopDpi(Display *display) {
  if (const char *server = XResourceManagerString(display)) {
    XrmDatabase db = XrmGetStringDatabase(server);
    char *type = nullptr;
    XrmValue value{};
    std::optional<double> dpi;
    if (XrmGetResource(db, "Xft.dpi", "Xft.Dpi", &type, &value) && value.addr)
      dpi = ParseDpi(value.addr);
    XrmDestroyDatabase(db);
    if (dpi)
      return *dpi;
  }
  // As Xft reckons it without Xft.dpi: from the screen's height.
  Screen *screen = DefaultScreenOfDisplay(display);
  return HeightMMOfScreen(screen) > 0 ? HeightOfScreen(screen) * 25.4 / HeightMMOfScreen(screen)
                                      : 96;
}

namespace {

bool NamesFont(XrmQuark quark) {
  std::string name = XrmQuarkToString(quark);
  for (char &c : name)
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  const std::string_view view = name;
  return view.ends_with("fontlist") || view.ends_with("rendertable") || view == "font";
}

Bool FontEntry(XrmDatabase *, XrmBindingList, XrmQuarkList quarks, XrmRepresentation *, XrmValue *,
               XPointer closure) {
  XrmQuark last = NULLQUARK;
  for (; *quarks != NULLQUARK; ++quarks)
    last = *quarks;
  if (last == NULLQUARK || !NamesFont(last))
    return False;
  *reinterpret_cast<bool *>(closure) = true;
  return True; // one is enough
}

// Any font of the user's, at any level: renderTable, fontList and their kin.
bool UserSetsFonts(XrmDatabase db) {
  bool found = false;
  XrmQuark none[] = {NULLQUARK};
  XrmEnumerateDatabase(db, none, none, XrmEnumAllLevels, FontEntry,
                       reinterpret_cast<XPointer>(&found));
  return found;
}

bool Utf8Locale() { return std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0; }

// Below every resource that the database already holds: an entry of the user's for the same
// name wins.
void AddBelow(XrmDatabase *db, const std::vector<std::string> &lines) {
  XrmDatabase ours = nullptr;
  for (const std::string &line : lines)
    XrmPutLineResource(&ours, line.c_str());
  XrmCombineDatabase(ours, db, False);
}

// The built-in geometry (fallback_resources), which a user's own replaces.
constexpr char kDefaultGeometry[] = "600x500";

} // namespace

void SetCharacterLocale() { XtSetLanguageProc(nullptr, CharacterLocale, nullptr); }

double ScaleToDesktop(Widget toplevel) {
  Display *display = XtDisplay(toplevel);
  XrmDatabase db = XtDatabase(display);
  const double factor = ScaleFactor(DesktopDpi(display));
  const bool user_fonts = UserSetsFonts(db);
  if (factor == 1.0) {
    if (!user_fonts && Utf8Locale())
      AddBelow(&db, LocaleFonts());
    return factor;
  }
  std::vector<std::string> lines = ScaledSizes(factor);
  if (!user_fonts)
    for (std::string &font : ScaledFonts())
      lines.push_back(std::move(font));
  AddBelow(&db, lines);
  // The shell has read its geometry already.
  String geometry = nullptr;
  XtVaGetValues(toplevel, XtNgeometry, &geometry, nullptr);
  if (geometry && std::strcmp(geometry, kDefaultGeometry) == 0) {
    static std::string scaled; // the shell keeps the pointer
    scaled = ScaledGeometry(geometry, factor);
    XtVaSetValues(toplevel, XtNgeometry, scaled.c_str(), nullptr);
  }
  return factor;
}
