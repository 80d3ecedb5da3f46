// The user's map file and the title that names it; no display needed.
#include "shell/model/map_file.h"

#include <climits>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <langinfo.h>

// Picks the map file at start-up, names the window after it, and checks and converts text and
// keysyms. StartMapFile makes the path absolute before IsSessionFile compares it with the session
// directory, because that comparison is on text alone: "..", links and doubled slashes are not
// resolved. An empty cwd leaves a relative path relative. Only LocaleHolds depends on outside
// state, the LC_CTYPE locale in force when it is called.
std::string AbsolutePath(const std::string &path, const std::string &cwd) {
  if (path.empty() || path.front() == '/' || cwd.empty())
    return path;
  return cwd.back() == '/' ? cwd + path : cwd + '/' + path;
}

bool IsSessionFile(std::string_view path, const std::optional<std::string> &session_dir) {
  // The size test comes first so that the index after the prefix is in range. The slash there
  // keeps /a/bc/session-1.quarn out of session directory /a/b.
  if (!session_dir || path.size() <= session_dir->size() || !path.starts_with(*session_dir) ||
      path[session_dir->size()] != '/')
    return false;
  const std::string_view name = path.substr(session_dir->size() + 1);
  return name.find('/') == std::string_view::npos && name.starts_with("session-") &&
         name.ends_with(".quarn");
}

std::string StartMapFile(const char *quarn_map_file, const char *xenvironment,
                         const std::string &cwd, const std::optional<std::string> &session_dir) {
  // Set but empty still counts: it returns "" and XENVIRONMENT is not consulted.
  if (quarn_map_file)
    return quarn_map_file;
  if (!xenvironment || !*xenvironment)
    return "";
  std::string file = AbsolutePath(xenvironment, cwd);
  return IsSessionFile(file, session_dir) ? "" : file;
}

std::string WindowTitle(std::string_view map_file) {
  const std::size_t slash = map_file.rfind('/');
  const std::string_view name =
      slash == std::string_view::npos ? map_file : map_file.substr(slash + 1);
  return name.empty() ? "quarn" : std::string(name) + " - quarn";
}

bool IsUtf8(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    const auto lead = static_cast<unsigned char>(text[i]);
    std::size_t length = 0;
    char32_t value = 0, least = 0;
    if (lead < 0x80) {
      ++i;
      continue;
    } else if ((lead & 0xe0) == 0xc0) {
      // least is the smallest value that needs this length: C0 80 decodes to 0, below 0x80, and is
      // refused as overlong.
      length = 2, value = lead & 0x1fu, least = 0x80;
    } else if ((lead & 0xf0) == 0xe0) {
      length = 3, value = lead & 0x0fu, least = 0x800;
    } else if ((lead & 0xf8) == 0xf0) {
      length = 4, value = lead & 0x07u, least = 0x10000;
    } else {
      return false;
    }
    // Checked before the loop reads ahead, so a sequence cut off by the end of text is refused.
    if (text.size() - i < length)
      return false;
    for (std::size_t k = 1; k < length; ++k) {
      const auto next = static_cast<unsigned char>(text[i + k]);
      if ((next & 0xc0) != 0x80)
        return false;
      value = (value << 6) | (next & 0x3fu);
    }
    if (value < least || value > 0x10ffff || (value >= 0xd800 && value <= 0xdfff))
      return false;
    i += length;
  }
  return true;
}

std::string Latin1ToUtf8(std::string_view text) {
  std::string utf8;
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x80) {
      utf8 += c;
    } else {
      // 0xe9 becomes C3 A9: its top two bits go into the lead byte, the low six into the next.
      utf8 += static_cast<char>(0xc0 | (byte >> 6));
      utf8 += static_cast<char>(0x80 | (byte & 0x3f));
    }
  }
  return utf8;
}

char32_t KeysymCharacter(unsigned long keysym) {
  if ((keysym >= 0x20 && keysym <= 0x7e) || (keysym >= 0xa0 && keysym <= 0xff))
    return static_cast<char32_t>(keysym);
  // 0x10020ac gives U+20AC.
  if (keysym >= 0x10000a0 && keysym <= 0x110ffff)
    return static_cast<char32_t>(keysym - 0x1000000);
  return 0;
}

bool LocaleHolds(char32_t character) {
  if (std::strcmp(nl_langinfo(CODESET), "ANSI_X3.4-1968") == 0)
    return character < 0x100;
  char bytes[MB_LEN_MAX];
  std::mbstate_t state{};
  return std::wcrtomb(bytes, static_cast<wchar_t>(character), &state) != static_cast<size_t>(-1);
}
