// The desktop's scale as resources; no display needed.
#include "shell/model/desktop_scale.h"

#include <charconv>
#include <cmath>

namespace {

// Pixel sizes of the window at 96 dpi, as Motif makes them, which grow with the desktop.
struct Size {
  const char *spec;
  int pixels;
};
constexpr Size kSizes[] = {
    {"*XmCascadeButton.shadowThickness", 2},
    {"*XmCascadeButton.marginHeight", 2},
    {"*XmCascadeButton.marginWidth", 6},
    {"*XmPushButton.shadowThickness", 2},
    {"*XmPushButton.highlightThickness", 2},
    {"*XmPushButton.marginHeight", 2},
    {"*XmPushButton.marginWidth", 2},
    {"*XmPushButtonGadget.shadowThickness", 2},
    {"*XmPushButtonGadget.highlightThickness", 2},
    {"*XmPushButtonGadget.marginHeight", 2},
    {"*XmPushButtonGadget.marginWidth", 2},
    {"*XmLabelGadget.marginHeight", 2},
    {"*XmLabelGadget.marginWidth", 2},
    {"*XmLabel.marginHeight", 2},
    {"*XmLabel.marginWidth", 2},
    {"*XmTextField.shadowThickness", 2},
    {"*XmTextField.highlightThickness", 2},
    {"*XmTextField.marginHeight", 5},
    {"*XmTextField.marginWidth", 5},
    {"*XmText.shadowThickness", 2},
    {"*XmText.highlightThickness", 2},
    {"*XmText.marginHeight", 5},
    {"*XmText.marginWidth", 5},
    {"*XmList.shadowThickness", 2},
    {"*XmList.highlightThickness", 2},
    {"*XmScale.shadowThickness", 2},
    {"*XmScale.highlightThickness", 2},
    {"*XmScale.scaleHeight", 19}, // the trough and its highlight
    {"*XmScale.sliderSize", 30},
    {"*XmScrollBar.shadowThickness", 2},
    {"*XmScrollBar.width", 15},
    {"*XmScrollBar.height", 15},
    {"*main_window.VertScrollBar.width", 19},
    {"*main_window.HorScrollBar.height", 19},
    {"*XmSeparatorGadget.shadowThickness", 2},
    {"*XmSeparator.shadowThickness", 2},
    {"*menu_bar.shadowThickness", 2},
    {"*menu_bar.marginHeight", 3},
    {"*menu_bar.marginWidth", 3},
    {"*menu_pane.shadowThickness", 2},
    {"*comw.marginHeight", 3},
    {"*comw.marginWidth", 3},
    {"*comw.spacing", 3},
    {"*XmMainWindow.spacing", 4},
    {"*XmScrolledWindow.spacing", 4},
    {"*XmMainWindow.shadowThickness", 2},
    {"*XmBulletinBoard.marginHeight", 10},
    {"*XmBulletinBoard.marginWidth", 10},
    {"*XmBulletinBoard.shadowThickness", 1},
    {"*XmFileSelectionBox.marginHeight", 10},
    {"*XmFileSelectionBox.marginWidth", 10},
    {"*XmFileSelectionBox.shadowThickness", 1},
    {"*XmMessageBox.marginHeight", 10},
    {"*XmMessageBox.marginWidth", 10},
    {"*XmMessageBox.shadowThickness", 1},
};

// DejaVu Sans at 9 points takes the 13-pixel lines of the bitmap font at 96 dpi. The tag is
// kScaledFontTag, which a user's render table would hardly take.
constexpr const char *kFonts[] = {
    "*renderTable: quarnScaled",
    "*renderTable.quarnScaled.fontType: FONT_IS_XFT",
    "*renderTable.quarnScaled.fontName: DejaVu Sans",
    "*renderTable.quarnScaled.fontSize: 9",
};

// The built-in font of every widget is the misc fixed 13-pixel font ("fixed") in Latin-1. Its
// ISO 10646 encoding has the same metrics and draws a text field's UTF-8 text; Motif's labels
// would draw it too, but leak at every drawing, so towns take a font set (towns.cpp).
constexpr const char *kLocaleFonts[] = {
    "*XmTextField.fontList: -misc-fixed-medium-r-semicondensed--13-120-75-75-c-60-iso10646-1",
};

int Scaled(int pixels, double factor) { return static_cast<int>(std::lround(pixels * factor)); }

std::optional<int> Number(std::string_view text) {
  int value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size() || value <= 0)
    return std::nullopt;
  return value;
}

} // namespace

std::optional<double> ParseDpi(std::string_view value) {
  while (!value.empty() && (value.front() == ' ' || value.front() == '\t'))
    value.remove_prefix(1);
  while (!value.empty() && (value.back() == ' ' || value.back() == '\t'))
    value.remove_suffix(1);
  double dpi = 0;
  const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), dpi);
  if (error != std::errc() || end != value.data() + value.size() || !(dpi > 0) ||
      !std::isfinite(dpi))
    return std::nullopt;
  return dpi;
}

double ScaleFactor(double dpi) {
  // In quarters: a resolution worked out from the screen's millimetres is a little off.
  return dpi < 144 ? 1.0 : std::round(dpi / 96 * 4) / 4;
}

std::vector<std::string> ScaledSizes(double factor) {
  std::vector<std::string> lines;
  for (const Size &size : kSizes)
    lines.push_back(std::string(size.spec) + ": " + std::to_string(Scaled(size.pixels, factor)));
  return lines;
}

std::vector<std::string> ScaledFonts() { return {std::begin(kFonts), std::end(kFonts)}; }

std::vector<std::string> LocaleFonts() {
  return {std::begin(kLocaleFonts), std::end(kLocaleFonts)};
}

std::string ScaledGeometry(std::string_view geometry, double factor) {
  const std::size_t x = geometry.find('x');
  if (x == std::string_view::npos)
    return std::string(geometry);
  const std::optional<int> width = Number(geometry.substr(0, x));
  const std::optional<int> height = Number(geometry.substr(x + 1));
  if (!width || !height)
    return std::string(geometry);
  return std::to_string(Scaled(*width, factor)) + 'x' + std::to_string(Scaled(*height, factor));
}
