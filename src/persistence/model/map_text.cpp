// The map's resource text, read and written without the toolkit so that tests need no display.
#include "persistence/model/map_text.h"

#include "drawing/model/unit_store.h"

#include <algorithm>
#include <cstdint>
#include <optional>

namespace {

// isspace and isdigit of the POSIX locale, whatever locale the process runs in.
bool IsSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

std::string_view SkipSpace(std::string_view text) {
  while (!text.empty() && IsSpace(text.front()))
    text.remove_prefix(1);
  return text;
}

// The next strtok-style token of value from pos on: a maximal run of non-delimiters. Leaves pos
// just past the token, where the delimiter that ended it stands.
std::optional<std::string_view> NextToken(std::string_view value, std::string_view delimiters,
                                          std::size_t &pos) {
  // A plain loop over the one or two delimiters: find_first_of calls memchr for every character.
  const auto is_delimiter = [&](char c) {
    return std::any_of(delimiters.begin(), delimiters.end(), [c](char d) { return c == d; });
  };
  std::size_t start = pos;
  while (start < value.size() && is_delimiter(value[start]))
    ++start;
  if (start >= value.size())
    return std::nullopt;
  pos = start;
  while (pos < value.size() && !is_delimiter(value[pos]))
    ++pos;
  return value.substr(start, pos - start);
}

// A number as scanf's "%d" reads it. Only the low 16 bits are ever kept, so the digits wrap
// modulo 2^32 instead of overflowing, and those bits stay the true number's.
std::optional<std::uint32_t> ReadNumber(std::string_view &text) {
  std::string_view rest = SkipSpace(text);
  const bool negative = !rest.empty() && rest.front() == '-';
  if (!rest.empty() && (rest.front() == '-' || rest.front() == '+'))
    rest.remove_prefix(1);
  if (rest.empty() || !IsDigit(rest.front()))
    return std::nullopt;
  std::uint32_t value = 0;
  for (; !rest.empty() && IsDigit(rest.front()); rest.remove_prefix(1))
    value = value * 10 + static_cast<std::uint32_t>(rest.front() - '0');
  text = rest;
  return negative ? 0u - value : value;
}

short LowBits(std::uint32_t value) { return static_cast<short>(static_cast<std::uint16_t>(value)); }

// A name whose position lines the resource manager reads back as that one name component and
// nothing else. '.', '*' and ':' are resource syntax; "?" alone is a wildcard; a trailing blank
// or tab swallows the '.' after it; an empty name would give "quarn*.x", the x of every widget.
// Backslashes and newlines are kept out because only values, not names, have escapes.
bool RestoresPosition(std::string_view name) {
  return !name.empty() && name.find_first_of(".*?:\\\n") == std::string_view::npos &&
         name.back() != ' ' && name.back() != '\t';
}

// Writes a name into a resource value so that the resource manager gives it back unchanged.
void AppendValueText(std::string &text, std::string_view name) {
  for (const char c : name) {
    if (c == '\\')
      text += "\\\\";
    else if (c == '\n')
      text += "\\n";
    else
      text += c;
  }
}

} // namespace

void ReadLines(std::string_view value, DrawData &data) {
  // A coordinate that a token leaves unread keeps its last value: 0 before any token gives one.
  std::uint32_t x = 0, y = 0;
  std::size_t pos = 0;
  while (const std::optional<std::string_view> token = NextToken(value, ".,", pos)) {
    std::string_view rest = SkipSpace(*token);
    if (rest.empty())
      break;
    if (const std::optional<std::uint32_t> read_x = ReadNumber(rest)) {
      x = *read_x;
      if (!rest.empty() && rest.front() == '_') {
        rest.remove_prefix(1);
        y = ReadNumber(rest).value_or(y);
      }
    }
    AddLoadedPoint(data, XPoint{LowBits(x), LowBits(y)});
    if (pos < value.size() && value[pos] == '.')
      CloseLoadedUnit(data);
  }
  // The last unit, which no '.' closed, counts even without points.
  if (!value.empty())
    CloseLoadedUnit(data);
}

std::vector<std::string> ReadTowns(std::string_view value) {
  std::vector<std::string> names;
  std::size_t pos = 0;
  while (const std::optional<std::string_view> token = NextToken(value, ",", pos)) {
    const std::string_view name = SkipSpace(*token);
    if (name.empty())
      break;
    names.emplace_back(name);
  }
  return names;
}

std::string WriteMap(const DrawData &data, const std::vector<TownEntry> &towns) {
  std::string text = "quarn.lines: ";
  for (std::uint32_t i = 0; i < data.num_units; ++i) {
    const Unit &unit = data.units[i];
    for (std::uint32_t j = 0; j < unit.num_points; ++j) {
      text += std::to_string(unit.points[j].x) + '_' + std::to_string(unit.points[j].y);
      if (j + 1 < unit.num_points)
        text += ", ";
      else if (i + 1 < data.num_units)
        text += ". ";
    }
  }
  text += "\nquarn.towns: ";
  for (std::size_t k = 0; k < towns.size(); ++k) {
    if (k > 0)
      text += ", ";
    AppendValueText(text, towns[k].name);
  }
  text += '\n';
  for (const TownEntry &town : towns) {
    if (!RestoresPosition(town.name))
      continue;
    text += "quarn*" + town.name + ".x: " + std::to_string(town.x) + '\n';
    text += "quarn*" + town.name + ".y: " + std::to_string(town.y) + '\n';
  }
  return text;
}
