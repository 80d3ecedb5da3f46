// How many towns the work area holds and how long a town's name may be; no toolkit calls.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

// Motif's traversal graph counts the widgets of a window in 16 bits: with 65,535 towns and the
// window's own widgets it overflows and the first Tab or click crashes in the toolkit.
constexpr std::size_t kMaxTowns = 65000;
// The server draws a label in one PolyText request of at most 256 KiB, about 260,000 bytes of
// an 8-bit font and half as many of a 16-bit one.
constexpr std::size_t kMaxTownName = 100000;

// Whether a town of that name may join the towns there are; if not, says why on standard
// output.
bool TownFits(std::size_t towns, std::string_view name);

// The names that a loaded map may keep, in order: those no longer than the limit, up to the
// number of towns the work area holds. Says on standard output what it leaves out.
std::vector<std::string> TownsThatFit(std::vector<std::string> names);
