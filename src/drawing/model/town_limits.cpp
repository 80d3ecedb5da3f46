// How many towns the work area holds and how long a town's name may be.
#include "drawing/model/town_limits.h"

#include "messages.h"

namespace {

// Holds towns to a number and a name length, printing a message when a limit is met. A single town
// is tested for room first, so it gets one message at most.
bool NameFits(std::string_view name) {
  if (name.size() <= kMaxTownName)
    return true;
  Message("The town name is too long, %s bytes at most...\n", std::to_string(kMaxTownName).c_str());
  return false;
}

void SayFull() {
  Message("The town buffer is full, %s towns at most...\n", std::to_string(kMaxTowns).c_str());
}

} // namespace

bool TownFits(std::size_t towns, std::string_view name) {
  if (towns >= kMaxTowns) {
    SayFull();
    return false;
  }
  return NameFits(name);
}

std::vector<std::string> TownsThatFit(std::vector<std::string> names) {
  std::vector<std::string> kept;
  for (std::string &name : names) {
    if (!NameFits(name))
      continue;
    // Reached only by a name of permitted length, so a list with exactly kMaxTowns such names is
    // kept whole without the message.
    if (kept.size() == kMaxTowns) {
      SayFull();
      break;
    }
    kept.push_back(std::move(name));
  }
  return kept;
}
