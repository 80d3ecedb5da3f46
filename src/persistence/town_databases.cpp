// The resource databases that the towns of a large map are created under.
#include "persistence/town_databases.h"

#include <X11/IntrinsicP.h>
#include <Xm/PushB.h>

#include <algorithm>

namespace {

struct Split {
  TownEntries *entries;
  XrmQuark x, y;
  const std::vector<XrmQuark> *towns; // sorted
};

// The program's name, loosely the town's name, tightly x or y: the shape that a map file gives
// a town's place in.
bool IsOwnEntry(const Split &split, const XrmBinding *bindings, const XrmQuark *quarks) {
  return quarks[0] == split.entries->program && quarks[1] != NULLQUARK && quarks[2] != NULLQUARK &&
         quarks[3] == NULLQUARK && bindings[0] == XrmBindTightly && bindings[1] == XrmBindLoosely &&
         bindings[2] == XrmBindTightly && (quarks[2] == split.x || quarks[2] == split.y) &&
         std::binary_search(split.towns->begin(), split.towns->end(), quarks[1]);
}

Bool TakeEntry(XrmDatabase *, XrmBindingList bindings, XrmQuarkList quarks, XrmRepresentation *type,
               XrmValue *value, XPointer closure) {
  const auto &split = *reinterpret_cast<const Split *>(closure);
  if (IsOwnEntry(split, bindings, quarks)) {
    split.entries->own.push_back({quarks[1], quarks[2], *type, *value});
  } else {
    DatabaseEntry entry;
    std::size_t n = 0;
    while (quarks[n] != NULLQUARK)
      ++n;
    entry.bindings.assign(bindings, bindings + n);
    entry.quarks.assign(quarks, quarks + n + 1);
    entry.type = *type;
    entry.value = *value;
    split.entries->rest.push_back(std::move(entry));
  }
  return False; // on to the next
}

void Put(XrmDatabase *db, const DatabaseEntry &entry) {
  XrmQPutResource(db, const_cast<XrmBinding *>(entry.bindings.data()),
                  const_cast<XrmQuark *>(entry.quarks.data()), entry.type,
                  const_cast<XrmValue *>(&entry.value));
}

} // namespace

std::unique_ptr<TownEntries> SplitTownEntries(Widget work_area,
                                              const std::vector<std::string> &names,
                                              const std::vector<std::string> &named) {
  if (names.size() <= kTownsABatch)
    return nullptr;
  Display *display = XtDisplay(work_area);
  // The toolkit searches a screen's own database, which is the display's only on the default
  // screen.
  XrmDatabase whole = XtScreenDatabase(XtScreen(work_area));
  if (!whole || whole != XrmGetDatabase(display))
    return nullptr;
  auto entries = std::make_unique<TownEntries>();
  entries->towns.reserve(names.size());
  for (const std::string &name : names)
    entries->towns.push_back(XrmStringToQuark(name.c_str()));
  // named holds names, so they are one where they are as many.
  std::vector<XrmQuark> towns;
  if (named.size() == names.size()) {
    towns = entries->towns;
  } else {
    towns.reserve(named.size());
    for (const std::string &name : named)
      towns.push_back(XrmStringToQuark(name.c_str()));
  }
  // The entries of a town named as the towns' class concern every town: they stay in all.
  towns.erase(std::remove(towns.begin(), towns.end(),
                          XrmStringToQuark(xmPushButtonWidgetClass->core_class.class_name)),
              towns.end());
  std::sort(towns.begin(), towns.end());
  Widget shell = work_area;
  while (XtParent(shell))
    shell = XtParent(shell);
  entries->whole = whole;
  entries->program = XrmStringToQuark(XtName(shell));
  entries->own.reserve(2 * named.size());
  Split split{entries.get(), XrmStringToQuark(XmNx), XrmStringToQuark(XmNy), &towns};
  XrmQuark none = NULLQUARK;
  XrmEnumerateDatabase(whole, &none, &none, XrmEnumAllLevels, TakeEntry,
                       reinterpret_cast<XPointer>(&split));
  std::sort(entries->own.begin(), entries->own.end(),
            [](const OwnEntry &a, const OwnEntry &b) { return a.name < b.name; });
  return entries;
}

BatchDatabase::BatchDatabase(Display *display, const TownEntries &entries, std::size_t first,
                             std::size_t count)
    : display_(display), whole_(entries.whole) {
  for (const DatabaseEntry &entry : entries.rest)
    Put(&batch_, entry);
  XrmBinding bindings[] = {XrmBindTightly, XrmBindLoosely, XrmBindTightly};
  for (std::size_t i = first; i < first + count; ++i) {
    const XrmQuark town = entries.towns[i];
    const auto [from, to] =
        std::equal_range(entries.own.begin(), entries.own.end(), OwnEntry{town},
                         [](const OwnEntry &a, const OwnEntry &b) { return a.name < b.name; });
    for (auto own = from; own != to; ++own) {
      XrmQuark quarks[] = {entries.program, town, own->coordinate, NULLQUARK};
      XrmQPutResource(&batch_, bindings, quarks, own->type, const_cast<XrmValue *>(&own->value));
    }
  }
  XrmSetDatabase(display_, batch_);
}

BatchDatabase::~BatchDatabase() {
  XrmSetDatabase(display_, whole_);
  XrmDestroyDatabase(batch_);
}
