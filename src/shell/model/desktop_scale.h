// The desktop's scale: from its resolution to the resources that grow the window with it.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The resolution that an Xft.dpi value gives, if it is a positive number.
std::optional<double> ParseDpi(std::string_view value);

// How much the window grows: 1 below 144 dpi, where every pixel stays as it was; from there on
// dpi / 96 to the nearest quarter.
double ScaleFactor(double dpi);

// Resource lines, at the lowest priority, that make the window look as at 96 dpi grown by
// factor: the widgets' pixel sizes, and with fonts a scalable font in points, which follows the
// desktop's dpi by itself.
std::vector<std::string> ScaledSizes(double factor);
std::vector<std::string> ScaledFonts();
// The tag of ScaledFonts' render table, which tells it from a user's own.
constexpr char kScaledFontTag[] = "quarnScaled";
// Under a UTF-8 locale at the ordinary scale: the text fields' bitmap font in its Unicode
// encoding, which draws every character that the font has.
std::vector<std::string> LocaleFonts();

// A WIDTHxHEIGHT geometry grown by factor; any other geometry as it is.
std::string ScaledGeometry(std::string_view geometry, double factor);
