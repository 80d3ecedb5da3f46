// The user's map file: where it comes from at start-up, and the window title that names it.
#pragma once

#include <optional>
#include <string>
#include <string_view>

// path as an absolute one: a relative path is taken against cwd.
std::string AbsolutePath(const std::string &path, const std::string &cwd);

// Whether path is a file that a session checkpoint leaves: session-*.quarn right in session_dir.
bool IsSessionFile(std::string_view path, const std::optional<std::string> &session_dir);

// The map file at start-up: QUARN_MAP_FILE when it is set (empty for none), which a session's
// restart sets; else XENVIRONMENT made absolute, unless it is a session file. Each is null when
// unset; the result is empty for none.
std::string StartMapFile(const char *quarn_map_file, const char *xenvironment,
                         const std::string &cwd, const std::optional<std::string> &session_dir);

// "roads.quarn - quarn" for /any/dir/roads.quarn, "quarn" without a map file.
std::string WindowTitle(std::string_view map_file);

// Whether text is well-formed UTF-8 (no overlong forms, surrogates or values past U+10FFFF).
bool IsUtf8(std::string_view text);
// Each byte as the Latin-1 character it is, in UTF-8.
std::string Latin1ToUtf8(std::string_view text);

// The character that a keysym types: Latin-1 keysyms are their own code points, and Unicode
// keysyms 0x1000000 above theirs; 0 for any other keysym, and for control characters.
char32_t KeysymCharacter(unsigned long keysym);
// Whether text of the current locale (LC_CTYPE) can hold the character. The C locale holds the
// Latin-1 ones, as Xlib gives them there as single bytes.
bool LocaleHolds(char32_t character);
