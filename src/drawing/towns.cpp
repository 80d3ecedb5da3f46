// Town buttons: placing, activating and removing them.
#include "drawing/towns.h"

#include "drawing/model/town_limits.h"
#include "messages.h"
#include "shell/model/desktop_scale.h"
#include "shell/model/map_file.h"
#include "xt_memory.h"

#include <X11/Xft/Xft.h>
#include <Xm/PrimitiveP.h>
#include <Xm/PushB.h>
#include <Xm/TextF.h>
#include <Xm/ToolTipT.h>
#include <Xm/TraitP.h>
#include <Xm/TransltnsP.h>

#include <clocale>
#include <cstring>
#include <cwchar>
#include <langinfo.h>
#include <string>
#include <string_view>

namespace {

// A push button's translations but for the <Unmap> binding, which selects StructureNotify:
// every town would bring a MapNotify at start-up and a ConfigureNotify at each start-up and zoom
// down the link. Its action moves the focus off a button unmapped on its own, and a town never
// is: it goes only by being destroyed. Parsed once, in the order Motif merges them: its base
// bindings of every primitive over the push button's.
struct TownTranslations {
  XtTranslations button, base;
};

const TownTranslations &Translations() {
  static const TownTranslations translations = [] {
    std::string base = _XmPrimitive_defaultTranslations;
    const size_t unmap = base.find("<Unmap>");
    if (unmap != std::string::npos)
      base.erase(unmap, base.find('\n', unmap) + 1 - unmap);
    return TownTranslations{XtParseTranslationTable(_XmPushB_defaultTranslations),
                            XtParseTranslationTable(base.c_str())};
  }();
  return translations;
}

bool Ascii(const char *name) {
  for (; *name; ++name)
    if (static_cast<unsigned char>(*name) >= 0x80)
      return false;
  return true;
}

// Retrieves args from the first rendition of table; its tag, "" where it has none.
std::string RetrieveFirstRendition(XmRenderTable table, ArgList args, Cardinal num_args) {
  XmStringTag *tags = nullptr;
  const int count = table ? XmRenderTableGetTags(table, &tags) : 0;
  std::string tag;
  if (count > 0) {
    XmRendition rendition = XmRenderTableGetRendition(table, tags[0]);
    XmRenditionRetrieve(rendition, args, num_args);
    XmRenditionFree(rendition); // the copy; its fonts are the table's
    tag = tags[0];
  }
  for (int i = 0; i < count; ++i)
    XtFree(tags[i]);
  XtFree(reinterpret_cast<char *>(tags));
  return tag;
}

XmRenderTable RenderTable(Widget w) {
  XmRenderTable table = nullptr;
  XtVaGetValues(w, XmNrenderTable, &table, nullptr);
  return table;
}

// Whether w draws its label with one core font of single bytes, as the built-in "fixed": such a
// font shows the bytes of a UTF-8 name as Latin-1 characters.
bool DrawsSingleBytes(Widget w) {
  XmFontType type = XmFONT_IS_XFT;
  XtPointer font = nullptr;
  Arg args[2];
  XtSetArg(args[0], XmNfontType, &type);
  XtSetArg(args[1], XmNfont, &font);
  if (RetrieveFirstRendition(RenderTable(w), args, 2).empty())
    return false;
  return type == XmFONT_IS_FONT && font && font != reinterpret_cast<XtPointer>(XmAS_IS) &&
         static_cast<XFontStruct *>(font)->max_byte1 == 0;
}

// The built-in font as a font set of the locale, with the Japanese font of the next size for
// ideographs. Made at the first town that needs it, as it takes a dozen round trips, and kept.
// A Unicode core font would draw the same, but Motif leaks at every drawing of a label with one.
XmRenderTable LocaleFontSet(Widget w) {
  static XmRenderTable table = [w] {
    // Made here rather than by Motif's converter, which warns of the locale's charsets that the
    // fonts lack (Korean, Chinese, ...); their characters show as blanks.
    char **missing = nullptr;
    int missing_count = 0;
    char *default_text = nullptr;
    XFontSet set = XCreateFontSet(XtDisplay(w),
                                  "-misc-fixed-medium-r-semicondensed--13-*-*-*-*-*-*-*,"
                                  "-misc-fixed-medium-r-normal--14-*-*-*-*-*-jisx0208.1983-0",
                                  &missing, &missing_count, &default_text);
    if (missing)
      XFreeStringList(missing);
    if (!set)
      return static_cast<XmRenderTable>(nullptr);
    Arg args[2];
    XtSetArg(args[0], XmNfont, set);
    XtSetArg(args[1], XmNfontType, XmFONT_IS_FONTSET);
    XmRendition rendition =
        XmRenditionCreate(w, const_cast<char *>(XmFONTLIST_DEFAULT_TAG), args, 2);
    XmRenderTable made = XmRenderTableAddRenditions(nullptr, &rendition, 1, XmMERGE_NEW);
    XmRenditionFree(rendition);
    return made;
  }();
  return table;
}

// The Xft font and size of a render table's first rendition when it is the built-in one of high
// resolutions (its tag tells it from a user's own render table, which is used as given); null
// otherwise.
struct ScaledFont {
  XftFont *font = nullptr;
  int size = 0;
};
ScaledFont ScaledFontOf(XmRenderTable table) {
  XmFontType type = XmFONT_IS_FONT;
  XftFont *font = nullptr;
  int size = 0;
  Arg args[3];
  XtSetArg(args[0], XmNfontType, &type);
  XtSetArg(args[1], XmNxftFont, &font);
  XtSetArg(args[2], XmNfontSize, &size);
  if (RetrieveFirstRendition(table, args, 3) != kScaledFontTag || type != XmFONT_IS_XFT)
    return {};
  return {font, size};
}

// A font with the ideographs and the Latin letters, for the names that DejaVu Sans cannot draw.
constexpr char kIdeographFont[] = "WenQuanYi Micro Hei";

// kIdeographFont at the built-in size, made at the first town that needs it and kept, with its
// Xft font to check characters against: null where fontconfig finds none of that name.
struct IdeographTable {
  XmRenderTable table = nullptr;
  XftFont *font = nullptr;
};
const IdeographTable &IdeographFont(Widget w, int size) {
  static const IdeographTable made = [w, size] {
    Arg args[4];
    XtSetArg(args[0], XmNfontType, XmFONT_IS_XFT);
    XtSetArg(args[1], XmNfontName, kIdeographFont);
    XtSetArg(args[2], XmNfontSize, size);
    XtSetArg(args[3], XmNloadModel, XmLOAD_IMMEDIATE);
    XmRendition rendition =
        XmRenditionCreate(w, const_cast<char *>(XmFONTLIST_DEFAULT_TAG), args, 4);
    XftFont *font = nullptr;
    XtSetArg(args[0], XmNxftFont, &font);
    XmRenditionRetrieve(rendition, args, 1);
    IdeographTable table;
    // Fontconfig gives another font for a name it lacks: keep only the one asked for.
    FcChar8 *family = nullptr;
    if (font && FcPatternGetString(font->pattern, FC_FAMILY, 0, &family) == FcResultMatch &&
        std::strcmp(reinterpret_cast<char *>(family), kIdeographFont) == 0)
      table = {XmRenderTableAddRenditions(nullptr, &rendition, 1, XmMERGE_NEW), font};
    XmRenditionFree(rendition);
    return table;
  }();
  return made;
}

// Whether font lacks a character of text (UTF-8) that other has.
bool LacksWhatOtherHas(Display *display, XftFont *font, XftFont *other, std::string_view text) {
  std::mbstate_t state{};
  while (!text.empty()) {
    wchar_t c = 0;
    const std::size_t length = std::mbrtowc(&c, text.data(), text.size(), &state);
    if (length == 0 || length > text.size())
      return false;
    const auto code = static_cast<FcChar32>(c);
    if (!XftCharExists(display, font, code) && XftCharExists(display, other, code))
      return true;
    text.remove_prefix(length);
  }
  return false;
}

// Under a UTF-8 locale, a name beyond ASCII shows its characters: from the locale's font set
// where the town's font is the built-in one of single bytes, from kIdeographFont where it is the
// built-in Xft font of high resolutions and lacks some of them. A name of a map of earlier
// versions may hold Latin-1 bytes, which are not UTF-8: the label shows them as the characters
// they were, and the name keeps the bytes.
void ShowInLocale(Widget town, const char *name) {
  if (Ascii(name) || std::strcmp(nl_langinfo(CODESET), "UTF-8") != 0)
    return;
  const std::string text = IsUtf8(name) ? name : Latin1ToUtf8(name);
  Arg args[2];
  Cardinal n = 0;
  if (DrawsSingleBytes(town)) {
    if (XmRenderTable set = LocaleFontSet(town))
      XtSetArg(args[n], XmNrenderTable, set), ++n;
  } else if (const ScaledFont scaled = ScaledFontOf(RenderTable(town)); scaled.font) {
    const IdeographTable &ideographs = IdeographFont(town, scaled.size);
    if (ideographs.table && LacksWhatOtherHas(XtDisplay(town), scaled.font, ideographs.font, text))
      XtSetArg(args[n], XmNrenderTable, ideographs.table), ++n;
  }
  XmString label = nullptr;
  if (!IsUtf8(name)) {
    label = XmStringCreateLocalized(const_cast<char *>(text.c_str()));
    XtSetArg(args[n], XmNlabelString, label), ++n;
  }
  if (n > 0)
    XtSetValues(town, args, n);
  if (label)
    XmStringFree(label);
}

// The text field's built-in render table of high resolutions, a copy of its own; while the field
// holds a character that its font lacks and kIdeographFont has, the field draws with that one.
void FieldFontCB(Widget field, XtPointer client_data, XtPointer) {
  const auto scaled_table = static_cast<XmRenderTable>(client_data);
  const XtString value(XmTextFieldGetString(field));
  const bool ideographs_shown = !ScaledFontOf(RenderTable(field)).font;
  if (!value || (Ascii(value.get()) && !ideographs_shown))
    return; // the font is made at the first character beyond ASCII
  const ScaledFont scaled = ScaledFontOf(scaled_table);
  const IdeographTable &ideographs = IdeographFont(field, scaled.size);
  if (!scaled.font || !ideographs.table)
    return;
  const bool wanted =
      LacksWhatOtherHas(XtDisplay(field), scaled.font, ideographs.font, value.get());
  if (wanted != ideographs_shown)
    XtVaSetValues(field, XmNrenderTable, wanted ? ideographs.table : scaled_table, nullptr);
}

void FreeFieldFontCB(Widget, XtPointer client_data, XtPointer) {
  XmRenderTableFree(static_cast<XmRenderTable>(client_data));
}

// Motif gives every primitive a tooltip record of its own in the trait table, where a trait of
// any widget or class is looked up: with an entry for each town, each look-up walked a chain
// that grew with the map, and 65,000 towns took seconds more to start, zoom or save. A town
// without a tooltip does without the record, as a widget given XmNtoolTipString later gets one
// anew; a tooltip from the resources keeps its own.
void DropEmptyToolTip(Widget town) {
  auto *tip = static_cast<XmToolTipTrait>(XmeTraitGet(town, XmQTtoolTip));
  if (tip && !tip->tool_tip_string) {
    XmeTraitRemove(town, XmQTtoolTip);
    XtFree(reinterpret_cast<char *>(tip));
  }
}

} // namespace

Widget AddTown(DrawData *data, const char *name, ArgList args, Cardinal num_args) {
  Widget town = XmCreatePushButton(data->work_area, const_cast<char *>(name), args, num_args);
  DropEmptyToolTip(town);
  ShowInLocale(town, name);
  // Before the town has a window: its event mask is made from these.
  XtUninstallTranslations(town);
  XtOverrideTranslations(town, Translations().button);
  XtOverrideTranslations(town, Translations().base);
  XtAddCallback(town, XmNactivateCallback, PushCB, data);
  WheelScrollsView(town, data->work_area);
  XtManageChild(town);
  return town;
}

void PlaceTown(DrawData *data, const char *name, Position x, Position y) {
  Cardinal towns = 0;
  XtVaGetValues(data->work_area, XmNnumChildren, &towns, nullptr);
  if (!TownFits(towns, name))
    return;
  // Creation arguments win over any x and y that the resource database holds for the name.
  Arg args[2];
  XtSetArg(args[0], XmNx, x);
  XtSetArg(args[1], XmNy, y);
  AddTown(data, name, args, 2);
  data->changed = True;
}

XPoint TownPosition(Widget town) {
  // In pixels the record holds them as they are. XtGetValues converts them through Motif's
  // hooks, each asking the trait table, which holds an entry for every town: with 65,000 towns
  // a zoom or a save spent 0.2 s there.
  if (reinterpret_cast<XmPrimitiveWidget>(town)->primitive.unit_type == XmPIXELS)
    return {town->core.x, town->core.y};
  Position x = 0, y = 0;
  Arg args[2];
  XtSetArg(args[0], XmNx, &x);
  XtSetArg(args[1], XmNy, &y);
  XtGetValues(town, args, 2);
  return {x, y};
}

std::vector<Widget> WorkAreaChildren(Widget work_area) {
  WidgetList children = nullptr;
  Cardinal num_children = 0;
  XtVaGetValues(work_area, XmNnumChildren, &num_children, XmNchildren, &children, nullptr);
  return std::vector<Widget>(children, children + num_children);
}

void PushCB(Widget w, XtPointer client_data, XtPointer call_data) {
  auto *data = static_cast<DrawData *>(client_data);
  const auto *cbs = static_cast<XmPushButtonCallbackStruct *>(call_data);
  const XEvent *event = cbs->event;
  if (event && event->type == ButtonRelease && (event->xbutton.state & ShiftMask)) {
    // Destroying the focus makes Motif traverse away from it through a traversal graph built
    // anew, with every town in it. Handed to the text field first, where the next name is
    // typed, the focus leaves a graph that the removal only updates.
    if (XmGetFocusWidget(w) == w)
      XmProcessTraversal(data->textf, XmTRAVERSE_CURRENT);
    XtDestroyWidget(w);
    data->changed = True;
  } else {
    Message("Activate %s\n", XtName(w));
  }
}

void ShowFieldInLocale(Widget field) {
  if (std::strcmp(nl_langinfo(CODESET), "UTF-8") != 0 || !ScaledFontOf(RenderTable(field)).font)
    return;
  // The field frees its table when given another: keep one to go back to.
  XmRenderTable scaled = XmRenderTableCopy(RenderTable(field), nullptr, 0);
  XtAddCallback(field, XmNvalueChangedCallback, FieldFontCB, scaled);
  XtAddCallback(field, XmNdestroyCallback, FreeFieldFontCB, scaled);
  FieldFontCB(field, scaled, nullptr); // a value of the resources
}
