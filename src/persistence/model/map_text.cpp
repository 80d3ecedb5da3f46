// The map's resource text, read and written without the toolkit so that tests need no display.
#include "persistence/model/map_text.h"

#include "drawing/model/unit_store.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <optional>
#include <utility>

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
void AppendValueText(TextSink &sink, std::string_view name) {
  std::size_t plain = 0;
  for (std::size_t i = 0; i < name.size(); ++i) {
    if (name[i] != '\\' && name[i] != '\n')
      continue;
    sink.Append(name.substr(plain, i - plain));
    sink.Append(name[i] == '\\' ? "\\\\" : "\\n");
    plain = i + 1;
  }
  sink.Append(name.substr(plain));
}

// A number as printf's "%d" writes it in the POSIX locale, into no memory but the caller's.
class Number {
public:
  explicit Number(int value) : end_(std::to_chars(digits_, digits_ + sizeof digits_, value).ptr) {}
  std::string_view text() const { return {digits_, static_cast<std::size_t>(end_ - digits_)}; }

private:
  char digits_[12];
  char *end_;
};

void AppendPoint(TextSink &sink, Position x, Position y) {
  sink.Append(Number(x).text());
  sink.Append("_");
  sink.Append(Number(y).text());
}

// Closes the polyline being read, counting it if the store had no room for it.
void CloseUnit(DrawData &data, bool &has_points, LinesDropped &dropped) {
  if (data.num_units >= MAX_UNITS && has_points)
    ++dropped.polylines;
  has_points = false;
  CloseLoadedUnit(data);
}

} // namespace

LinesDropped ReadLines(std::string_view value, DrawData &data) {
  LinesDropped dropped;
  bool has_points = false; // the polyline being read, whether or not the store takes it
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
    if (data.num_units >= MAX_UNITS)
      ++dropped.polyline_points;
    else if (data.units[data.num_units].num_points >= MAX_POINTS)
      ++dropped.points;
    AddLoadedPoint(data, XPoint{LowBits(x), LowBits(y)});
    has_points = true;
    if (pos < value.size() && value[pos] == '.')
      CloseUnit(data, has_points, dropped);
  }
  // The last unit, which no '.' closed, counts even without points.
  if (!value.empty())
    CloseUnit(data, has_points, dropped);
  return dropped;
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

std::optional<std::vector<XPoint>> ReadPlaces(std::string_view value, std::size_t towns) {
  std::vector<XPoint> places;
  std::size_t pos = 0;
  while (const std::optional<std::string_view> token = NextToken(value, ",", pos)) {
    std::string_view rest = *token;
    const std::optional<std::uint32_t> x = ReadNumber(rest);
    if (!x || rest.empty() || rest.front() != '_')
      return std::nullopt;
    rest.remove_prefix(1);
    const std::optional<std::uint32_t> y = ReadNumber(rest);
    if (!y || !SkipSpace(rest).empty())
      return std::nullopt;
    places.push_back(XPoint{LowBits(*x), LowBits(*y)});
  }
  if (places.size() != towns)
    return std::nullopt;
  return places;
}

bool OwnEntriesPlaceEveryTown(const TownList &towns, std::string_view *names) {
  const std::size_t count = towns.Count();
  for (std::size_t i = 0; i < count; ++i) {
    names[i] = towns.At(i).name;
    if (!RestoresPosition(names[i]))
      return false;
  }
  std::sort(names, names + count);
  return std::adjacent_find(names, names + count) == names + count;
}

void WriteMap(const DrawData &data, const TownList &towns, bool places, TextSink &sink) {
  sink.Append("quarn.lines: ");
  for (std::uint32_t i = 0; i < data.num_units; ++i) {
    const Unit &unit = data.units[i];
    for (std::uint32_t j = 0; j < unit.num_points; ++j) {
      AppendPoint(sink, unit.points[j].x, unit.points[j].y);
      if (j + 1 < unit.num_points)
        sink.Append(", ");
      else if (i + 1 < data.num_units)
        sink.Append(". ");
    }
  }
  sink.Append("\nquarn.towns: ");
  const std::size_t count = towns.Count();
  for (std::size_t k = 0; k < count; ++k) {
    if (k > 0)
      sink.Append(", ");
    AppendValueText(sink, towns.At(k).name);
  }
  sink.Append("\n");
  for (std::size_t k = 0; k < count; ++k) {
    const TownPlace town = towns.At(k);
    if (!RestoresPosition(town.name))
      continue;
    for (const auto &[suffix, value] : {std::pair{".x: ", town.x}, std::pair{".y: ", town.y}}) {
      sink.Append("quarn*");
      sink.Append(town.name);
      sink.Append(suffix);
      sink.Append(Number(value).text());
      sink.Append("\n");
    }
  }
  // Written last, so that every entry before it stands as earlier versions wrote it.
  if (!places)
    return;
  sink.Append("quarn.places: ");
  for (std::size_t k = 0; k < count; ++k) {
    if (k > 0)
      sink.Append(", ");
    const TownPlace town = towns.At(k);
    AppendPoint(sink, town.x, town.y);
  }
  sink.Append("\n");
}

namespace {

class EntryList final : public TownList {
public:
  explicit EntryList(const std::vector<TownEntry> &towns) : towns_(towns) {}
  std::size_t Count() const override { return towns_.size(); }
  TownPlace At(std::size_t i) const override { return {towns_[i].name, towns_[i].x, towns_[i].y}; }

private:
  const std::vector<TownEntry> &towns_;
};

} // namespace

std::string WriteMap(const DrawData &data, const std::vector<TownEntry> &towns) {
  const EntryList list(towns);
  std::vector<std::string_view> names(towns.size());
  StringSink sink;
  WriteMap(data, list, !OwnEntriesPlaceEveryTown(list, names.data()), sink);
  return std::move(sink.text());
}
