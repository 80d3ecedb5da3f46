// Each action of a session over the slow link: how many replies the program waits for and how
// long the user waits, for a click on a town and its removal, each menu and dialog the first
// time and a later time, and with many towns the start-up, a zoom and the first entry of the
// pointer.
#include "delay_proxy.h"
#include "sections.h"
#include "support/full_map.h"

#include <cmath>
#include <filesystem>
#include <functional>

namespace bench {
namespace {

// Nothing reaches the server and neither quarn nor the server runs for this long: done.
constexpr milliseconds kQuiet{300};
// Longer than any action takes once it waits on a bounded number of round trips.
constexpr std::chrono::seconds kDeadline{30};
// The server's use of the processor this soon after the last other activity is still its work.
constexpr milliseconds kServerAtWork{50};
// The X protocol's numbers of what the towns brought in and sent out per town.
constexpr int kMapNotify = 19, kConfigureNotify = 22, kConfigureWindow = 12;

// What one action cost. seconds runs from the input to the last activity: bytes reaching the
// server, quarn using the processor, or the server going on with what it was sent (it runs by
// itself too, such as Xvfb some 200 ms after input).
struct Cost {
  int waits = 0;
  double seconds = 0;
  double cpu_ms = 0; // quarn's processor time
  bool complete = true;
  LinkStats link;
};

// quarn is read as the action goes on: a start-up sets it.
Cost Measure(DelayProxy &proxy, const pid_t &quarn, pid_t server,
             const std::function<void()> &act) {
  proxy.Reset();
  const unsigned long long cpu = RunTime(quarn);
  unsigned long long quarn_ns = cpu, server_ns = RunTime(server);
  const auto start = Clock::now();
  act();
  auto last = Clock::now();
  Cost cost;
  for (;;) {
    std::this_thread::sleep_for(milliseconds(1));
    const auto now = Clock::now();
    const unsigned long long q = RunTime(quarn), s = RunTime(server);
    cost.link = proxy.Stats();
    last = std::max(last, cost.link.last_to_server);
    if (q != quarn_ns)
      last = now;
    // The server's time counts while it works on what it was sent, not when it wakes by itself.
    if (s != server_ns && now - last <= kServerAtWork)
      last = now;
    quarn_ns = q, server_ns = s;
    if (now - last >= kQuiet)
      break;
    if (now - start > kDeadline) {
      cost.complete = false;
      break;
    }
  }
  cost.waits = cost.link.waits;
  cost.seconds = std::chrono::duration<double>(last - start).count();
  cost.cpu_ms = static_cast<double>(quarn_ns - cpu) / 1e6;
  return cost;
}

// quarn started through the proxy, its window up and everything at rest; ended on destruction.
class Quarn {
public:
  Quarn(DelayProxy &proxy, Display *display, const std::string &binary,
        const std::string &resources)
      : proxy_(proxy), display_(display), server_(ServerPid()) {
    // Outside the window to come: its first entry is measured on its own.
    MovePointer(display, DisplayWidth(display, 0) - 1, DisplayHeight(display, 0) - 1);
    start_up_ = Measure([&] {
      // A blinking cursor in the text field would count as activity.
      pid_ = Spawn({binary, "-xrm", "*blinkRate: 0"},
                   {{"DISPLAY", proxy.display()}, {"XENVIRONMENT", resources}});
      window_ =
          AwaitMainWindow(display, milliseconds(120000), "quarn did not appear over the slow link");
    });
  }
  ~Quarn() {
    Reap(pid_);
    std::this_thread::sleep_for(milliseconds(50)); // the server forgets the windows
  }
  Quarn(const Quarn &) = delete;
  Quarn &operator=(const Quarn &) = delete;

  Cost Measure(const std::function<void()> &act) {
    return bench::Measure(proxy_, pid_, server_, act);
  }
  const Cost &start_up() const { return start_up_; }
  pid_t pid() const { return pid_; }
  const support::MainWindow &window() const { return window_; }

  // Root position of a point of the work area.
  std::pair<int, int> At(int x, int y) const {
    int root_x, root_y;
    RootPosition(display_, window_.work_area, &root_x, &root_y);
    return {root_x + x, root_y + y};
  }
  // The pointer into the work area for the first time, away from any town of the benchmark.
  Cost Enter() {
    const auto [x, y] = At(window_.view.width - 3, window_.view.height - 3);
    return Measure([&, x = x, y = y] { MovePointer(display_, x, y); });
  }
  Cost ClickTown(int x, int y, bool shift) {
    const auto [root_x, root_y] = At(x, y);
    return Measure([&, root_x = root_x, root_y = root_y] {
      shift ? ShiftClick(display_, root_x, root_y) : Click(display_, root_x, root_y);
    });
  }
  Window HelpCascade() const {
    for (Window w : support::Children(display_, support::Parent(display_, window_.file_cascade)))
      if (w != window_.file_cascade)
        return w;
    throw std::runtime_error("no Help cascade");
  }
  // Opens a menu of the menu bar; measured when asked.
  Cost OpenMenu(Window cascade, size_t entries) {
    const Cost cost = Measure([&] { support::ClickCentre(display_, cascade); });
    if (support::PostedMenuEntries(display_).size() != entries)
      throw std::runtime_error("the menu did not open");
    return cost;
  }
  Cost CloseMenu() {
    const Cost cost = Measure([&] { PressKey(display_, "Escape"); });
    if (!support::PostedMenuEntries(display_).empty())
      throw std::runtime_error("the menu stayed open after Escape");
    return cost;
  }
  // Chooses the entry of the open menu that opens the dialog named dialog.
  Cost OpenDialog(size_t index, const char *dialog) {
    const std::vector<Window> entries = support::PostedMenuEntries(display_);
    const Cost cost = Measure([&] { support::ClickCentre(display_, entries.at(index)); });
    if (!support::FindTopLevel(display_, dialog))
      throw std::runtime_error(std::string(dialog) + " did not appear");
    return cost;
  }
  // Closes the dialog by a key with the pointer over it: Escape cancels the save dialog, Return
  // closes the help.
  void CloseDialog(const char *dialog, const char *key) {
    const support::Box box = support::Geometry(display_, support::FindTopLevel(display_, dialog));
    MovePointer(display_, box.x + box.width / 2, box.y + box.height / 2);
    Measure([&] { PressKey(display_, key); });
    if (support::FindTopLevel(display_, dialog))
      throw std::runtime_error(std::string(dialog) + " stayed up");
  }

private:
  DelayProxy &proxy_;
  Display *display_;
  pid_t pid_ = -1, server_;
  Cost start_up_;
  support::MainWindow window_;
};

// The figures of one binary in the order first measured, each over the rounds.
struct Figures {
  std::vector<std::pair<std::string, std::vector<Cost>>> costs;
  void Add(const std::string &what, const Cost &cost) {
    auto figure = std::find_if(costs.begin(), costs.end(),
                               [&](const auto &entry) { return entry.first == what; });
    if (figure == costs.end())
      figure = costs.insert(costs.end(), {what, {}});
    figure->second.push_back(cost);
  }
};

// With the full map: each menu and dialog twice, then a click on its lowest town, a dialog with
// that town holding the focus, and the town's removal.
void FullMapSession(DelayProxy &proxy, Display *display, const std::string &binary,
                    const std::string &full, Figures &figures) {
  Quarn quarn(proxy, display, binary, full);
  quarn.Enter();
  const Window file = quarn.window().file_cascade, help = quarn.HelpCascade();
  for (const char *time : {"first", "later"}) {
    figures.Add(std::string("File menu opens, ") + time, quarn.OpenMenu(file, 2));
    quarn.CloseMenu();
    figures.Add(std::string("Help menu opens, ") + time, quarn.OpenMenu(help, 1));
    quarn.CloseMenu();
  }
  for (const char *time : {"first", "later"}) {
    quarn.OpenMenu(file, 2);
    figures.Add(std::string("Save... to the dialog, ") + time,
                quarn.OpenDialog(0, "Save graphics_popup"));
    quarn.CloseDialog("Save graphics_popup", "Escape");
    quarn.OpenMenu(help, 1);
    figures.Add(std::string("Help to the dialog, ") + time, quarn.OpenDialog(0, "helpbox_popup"));
    quarn.CloseDialog("helpbox_popup", "Return");
  }
  // Town0, the first loaded, at (20, 20): the other 99 are stacked above it.
  figures.Add("click the lowest of 100 towns", quarn.ClickTown(30, 30, false));
  // The menu gives the focus back to the town when it goes.
  quarn.OpenMenu(file, 2);
  figures.Add("Save... to the dialog, later, the lowest town focused",
              quarn.OpenDialog(0, "Save graphics_popup"));
  quarn.CloseDialog("Save graphics_popup", "Escape");
  figures.Add("Shift-click removes the lowest of 100 towns", quarn.ClickTown(30, 30, true));
}

// With 10,000 towns on a grid, T0 at the origin the lowest: the start-up, a click on T0 in one
// process; a zoom and T0's removal in another, as a click that waits for ever stops there.
void ManyTownsSessions(DelayProxy &proxy, DelayProxy &local, Display *display,
                       const std::string &binary, const std::string &towns, Figures &figures) {
  {
    Quarn quarn(proxy, display, binary, towns);
    figures.Add("start-up with 10,000 towns", quarn.start_up());
    quarn.Enter();
    figures.Add("click the lowest of 10,000 towns", quarn.ClickTown(3, 3, false));
  }
  {
    Quarn quarn(proxy, display, binary, towns);
    quarn.Enter();
    Window scale_w = 0;
    for (const Window child :
         support::Children(display, support::Parent(display, quarn.window().text_field)))
      if (!support::Children(display, child).empty() &&
          (!scale_w || support::Geometry(display, child).y < support::Geometry(display, scale_w).y))
        scale_w = child;
    const Window bar = support::Children(display, scale_w).at(0);
    const support::Box trough = support::Geometry(display, bar);
    // Beside the slider in the trough: one page up, 1000 to 2590 pixels wide.
    figures.Add("zoom with 10,000 towns to a complete screen", quarn.Measure([&] {
      support::ClickIn(display, bar, trough.width - 12, trough.height / 2);
    }));
    figures.Add("Shift-click removes the lowest of 10,000 towns", quarn.ClickTown(3, 3, true));
  }
  // The same click and removal with no delay: the number of waits where the link did not
  // let the click end.
  for (const bool shift : {false, true}) {
    Quarn quarn(local, display, binary, towns);
    quarn.Enter();
    figures.Add(shift ? "Shift-click removes the lowest of 10,000 towns, no delay"
                      : "click the lowest of 10,000 towns, no delay",
                quarn.ClickTown(3, 3, shift));
  }
}

void FirstEntrySession(DelayProxy &proxy, Display *display, const std::string &binary,
                       const std::string &towns, Figures &figures) {
  Quarn quarn(proxy, display, binary, towns);
  // Motif builds its traversal graph when the focus first moves, at the window's map or at the
  // pointer's first entry: in time quadratic in the towns that overlap.
  figures.Add("start-up with 20,000 towns", quarn.start_up());
  figures.Add("first entry of the pointer, 20,000 towns", quarn.Enter());
}

// The waits asked of an action: the click on a town and its removal whatever the towns above
// it, a menu and the save dialog after their first time; -1 where none is.
int WaitLimit(const std::string &what) {
  if (what.rfind("click the lowest", 0) == 0)
    return 1;
  if (what.rfind("Shift-click removes", 0) == 0)
    return 2;
  if (what.find("menu opens, later") != std::string::npos ||
      what.rfind("Save... to the dialog, later", 0) == 0)
    return 2;
  return -1;
}

std::string Waits(const std::vector<Cost> &costs) {
  std::vector<double> waits;
  bool complete = true;
  for (const Cost &cost : costs)
    waits.push_back(cost.waits), complete = complete && cost.complete;
  return std::string(complete ? "" : ">").append(Fixed(Median(waits), 0));
}

template <typename Figure> double MedianOf(const std::vector<Cost> &costs, Figure figure) {
  std::vector<double> values;
  for (const Cost &cost : costs)
    values.push_back(figure(cost));
  return Median(values);
}

// A map of the table by size: towns T0 and on in rows of columns towns, dx and dy pixels apart,
// and the 100 lines of 100 points if lines.
struct SizeMap {
  std::string label;
  int towns;
  bool lines;
  int columns, dx, dy;
  std::string resources;
  std::string towns_line; // the towns value alone, without their places
  // Where town k lies, and a spot of it that no later town covers.
  XPoint Town(int k) const {
    return {static_cast<short>(k % columns * dx), static_cast<short>(k / columns * dy)};
  }
  XPoint Spot(int k) const {
    return {static_cast<short>(Town(k).x + 3), static_cast<short>(Town(k).y + 3)};
  }
  // A spot of the work area in view that no town covers: right of the overlapping grid's 50
  // columns, or between two towns of the first spaced row.
  XPoint Free() const { return dx < 50 ? XPoint{550, 100} : XPoint{short(dx - 20), 3}; }
};

SizeMap MakeSizeMap(const std::string &label, int towns, bool spaced, bool lines) {
  SizeMap map{label, towns, lines, spaced ? 256 : 50, spaced ? 120 : 10, spaced ? 40 : 10, "", ""};
  std::string names = "quarn.towns: ", places;
  for (int i = 0; i < towns; ++i) {
    const std::string name = std::string("T").append(std::to_string(i));
    names.append(i > 0 ? ", " : "").append(name);
    const XPoint at = map.Town(i);
    places.append("quarn*").append(name).append(".x: ").append(std::to_string(at.x)) += '\n';
    places.append("quarn*").append(name).append(".y: ").append(std::to_string(at.y)) += '\n';
  }
  if (lines)
    map.resources = "quarn.lines: " + FullLinesValue() + "\n";
  if (towns > 0) {
    map.resources += names + "\n" + places;
    map.towns_line = names + "\n";
  }
  return map;
}

long PeakResidentKiB(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind("VmHWM:", 0) == 0)
      return std::atol(line.c_str() + 6);
  return 0;
}

// One session on a map: the start-up, then each action a user takes once, in an order that
// leaves each the state it needs. Figures are named as the table's rows.
void SizeSession(DelayProxy &proxy, Display *display, const std::string &binary, const SizeMap &map,
                 const std::string &home, Figures &figures) {
  const std::string resources = home + "/size.ad", saved = home + "/size-saved.ad";
  WriteFile(resources, map.resources);
  std::filesystem::remove(saved);
  Quarn quarn(proxy, display, binary, resources);
  figures.Add("start-up", quarn.start_up());
  Cost rss;
  rss.cpu_ms = static_cast<double>(PeakResidentKiB(quarn.pid())) / 1024;
  figures.Add("peak resident size after start-up (MiB)", rss);
  quarn.Enter();
  const auto key = [&](const char *name) {
    return quarn.Measure([&] { PressKey(display, name); });
  };
  // A click on a town, its removal (the first of the session) and a later one, then the
  // first keyboard traversal among the towns, from one clicked: Motif builds its traversal
  // graph of them then.
  if (map.towns >= 4) {
    const XPoint t0 = map.Spot(0), t2 = map.Spot(2), t3 = map.Spot(3);
    figures.Add("click on T0 to its Activate line", quarn.ClickTown(t0.x, t0.y, false));
    figures.Add("Shift-click removal of T0, the first", quarn.ClickTown(t0.x, t0.y, true));
    figures.Add("Shift-click removal of T2, a later one", quarn.ClickTown(t2.x, t2.y, true));
    quarn.ClickTown(t3.x, t3.y, false);
    figures.Add("keyboard traversal step (Right) from T3", key("Right"));
    figures.Add("the next traversal step (Right)", key("Right"));
  }
  // A name in the text field, then the click that places the town.
  support::ClickCentre(display, quarn.window().text_field);
  TypeText(display, "New");
  LastRun(quarn.pid(), milliseconds(200));
  figures.Add("placing a town", quarn.ClickTown(map.Free().x, map.Free().y, false));
  // A page of scale_w in its trough, 1000 to 2590 pixels wide and back.
  const std::vector<Window> scales = support::Scales(display, quarn.window());
  if (scales.empty())
    throw std::runtime_error("no scale found");
  const Window bar = support::Children(display, scales[0]).at(0);
  const support::Box trough = support::Geometry(display, bar);
  figures.Add("zoom in (page of scale_w)", quarn.Measure([&] {
    support::ClickIn(display, bar, trough.width - 12, trough.height / 2);
  }));
  figures.Add("zoom out",
              quarn.Measure([&] { support::ClickIn(display, bar, 12, trough.height / 2); }));

  const Window file = quarn.window().file_cascade, help = quarn.HelpCascade();
  quarn.OpenMenu(file, 2);
  figures.Add("File > Save..., the first, to the dialog",
              quarn.OpenDialog(0, "Save graphics_popup"));
  const Window selection = support::WaitForSaveDialog(display, milliseconds(60000)).selection;
  if (!selection)
    throw std::runtime_error("the save dialog has no selection");
  support::ClickCentre(display, selection);
  support::TypeOver(display, saved);
  LastRun(quarn.pid(), milliseconds(200));
  figures.Add("the save (Return in the dialog)", key("Return"));
  if (!std::filesystem::exists(saved))
    throw std::runtime_error("the save wrote no file");
  quarn.OpenMenu(help, 1);
  figures.Add("Help > Help, to the dialog", quarn.OpenDialog(0, "helpbox_popup"));
  quarn.CloseDialog("helpbox_popup", "Return");
}

// Starts the bare Motif program on resources, measuring its start-up and peak resident size;
// without_tooltips, it drops each button's empty tooltip record as quarn does. Its window.
Window StartBare(DelayProxy &proxy, Display *display, const std::string &resources,
                 bool without_tooltips, pid_t server, pid_t &pid, Figures &figures) {
  Env environment = {{"DISPLAY", proxy.display()}, {"XENVIRONMENT", resources}};
  if (without_tooltips)
    environment.emplace_back("QUARN_BARE_NO_TOOLTIPS", "1");
  Window top = 0;
  figures.Add("start-up", Measure(proxy, pid, server, [&] {
                pid = Spawn({BASELINE_BINARY, "-name", "quarn"}, environment);
                if (!support::WaitUntil(
                        [&] { return (top = support::FindTopLevel(display, "quarn")) != 0; },
                        milliseconds(120000)))
                  throw std::runtime_error("the bare Motif program did not appear");
              }));
  Cost rss;
  rss.cpu_ms = static_cast<double>(PeakResidentKiB(pid)) / 1024;
  figures.Add("peak resident size after start-up (MiB)", rss);
  return top;
}

// The bare Motif program on the same map: the toolkit's floor for the towns, at start-up and
// for a keyboard traversal step among them from one clicked.
void BareSession(DelayProxy &proxy, Display *display, const SizeMap &map, const std::string &home,
                 Figures &figures) {
  const std::string resources = home + "/size-bare.ad";
  WriteFile(resources, map.resources);
  const pid_t server = ServerPid();
  pid_t pid = -1;
  MovePointer(display, DisplayWidth(display, 0) - 1, DisplayHeight(display, 0) - 1);
  const Window top = StartBare(proxy, display, resources, false, server, pid, figures);
  if (map.towns >= 4) {
    // The work area is the window with a child for each town; T3 among the last created.
    const Window work = support::FindInTree(display, top, [&](Window w) {
      return support::Children(display, w).size() == static_cast<size_t>(map.towns);
    });
    const std::vector<Window> towns = support::Children(display, work);
    Window t3 = 0;
    for (size_t i = 0; i < towns.size() && i < 8 && !t3; ++i)
      for (const Window w : {towns[i], towns[towns.size() - 1 - i]}) {
        const support::Box box = support::Geometry(display, w);
        if (box.x == map.Town(3).x && box.y == map.Town(3).y)
          t3 = w;
      }
    if (!t3)
      throw std::runtime_error("T3 not found in the bare Motif program");
    figures.Add("click on T3",
                Measure(proxy, pid, server, [&] { support::ClickIn(display, t3, 3, 3); }));
    figures.Add("keyboard traversal step (Right) from T3",
                Measure(proxy, pid, server, [&] { PressKey(display, "Right"); }));
  }
  Reap(pid);
  std::this_thread::sleep_for(milliseconds(50));
}

// The least that creating the towns' push buttons costs the toolkit: the bare Motif program
// given the towns line alone, so that no button has a resource of its own, and dropping each
// button's empty tooltip record as quarn does.
void FloorSession(DelayProxy &proxy, Display *display, const SizeMap &map, const std::string &home,
                  Figures &figures) {
  const std::string resources = home + "/size-floor.ad";
  WriteFile(resources, map.towns_line);
  pid_t pid = -1;
  StartBare(proxy, display, resources, true, ServerPid(), pid, figures);
  Reap(pid);
  std::this_thread::sleep_for(milliseconds(50));
}

} // namespace

void Actions(Table &table, Display *display, const std::string &home) {
  DelayProxy proxy(DisplayString(display), std::chrono::milliseconds(10));
  DelayProxy local(DisplayString(display), std::chrono::microseconds(0));
  const std::string full = home + "/actions-full.ad", towns = home + "/actions-10000.ad",
                    entry = home + "/actions-20000.ad";
  WriteFile(full, FullMapResources(true));
  WriteFile(towns, TownsResources(10000));
  WriteFile(entry, TownsResources(20000));
  // QUARN_BENCH_QUARN: the binaries to measure, separated by colons, an older build first for
  // instance; each round runs each of them in turn.
  std::vector<std::string> binaries;
  const char *other = std::getenv("QUARN_BENCH_QUARN");
  std::istringstream list(other ? other : QUARN_BINARY);
  for (std::string binary; std::getline(list, binary, ':');)
    binaries.push_back(binary);
  std::vector<Figures> figures(binaries.size());
  const int rounds = std::max(3, Rounds() / 10);
  for (int round = 0; round < rounds; ++round)
    for (size_t b = 0; b < binaries.size(); ++b) {
      FullMapSession(proxy, display, binaries[b], full, figures[b]);
      ManyTownsSessions(proxy, local, display, binaries[b], towns, figures[b]);
      FirstEntrySession(proxy, display, binaries[b], entry, figures[b]);
    }

  table.Section("9. Each action over the slow link (10 ms each way; \"no delay\": through the "
                "proxy with none), median of " +
                std::to_string(rounds) +
                ": replies waited for / seconds from the input to the last activity of the "
                "link, quarn and the server (\">\": cut off after " +
                std::to_string(kDeadline.count()) + " s) / quarn's processor time (ms)");
  for (size_t b = 0; b < binaries.size(); ++b) {
    const std::string tag = binaries.size() > 1 ? " [" + std::to_string(b + 1) + "]" : "";
    table.Row("quarn measured" + tag, binaries[b].substr(binaries[b].rfind('/') + 1));
    table.Row("  " + binaries[b], "");
    for (const auto &figure : figures[b].costs) {
      // Plain references: clang before 16 does not let a lambda capture a structured binding.
      const std::string &what = figure.first;
      const std::vector<Cost> &costs = figure.second;
      const int limit = WaitLimit(what);
      const bool met =
          std::all_of(costs.begin(), costs.end(), [](const Cost &c) { return c.complete; }) &&
          MedianOf(costs, [](const Cost &c) { return double(c.waits); }) <= limit;
      table.Row(what + tag,
                Waits(costs) + " / " +
                    Fixed(MedianOf(costs, [](const Cost &c) { return c.seconds; }), 3) + " / " +
                    Fixed(MedianOf(costs, [](const Cost &c) { return c.cpu_ms; }), 0),
                limit < 0 ? "" : "<= " + std::to_string(limit) + " required",
                limit < 0 ? "" : Verdict(met));
      const bool entry = what == "first entry of the pointer, 20,000 towns";
      if (entry || what == "start-up with 20,000 towns") {
        const double cpu = MedianOf(costs, [](const Cost &c) { return c.cpu_ms; });
        table.Row("  quarn's processor time (ms)" + tag, Fixed(cpu, 1),
                  entry ? "<= 20 required" : "", entry ? Verdict(cpu <= 20) : "");
      }
      if (what == "start-up with 10,000 towns" ||
          what == "zoom with 10,000 towns to a complete screen") {
        const auto count = [&](auto field) {
          return Fixed(MedianOf(costs, [&](const Cost &c) { return double(field(c.link)); }), 0);
        };
        table.Row("  MapNotify / ConfigureNotify events" + tag,
                  count([](const LinkStats &s) { return s.events[kMapNotify]; }) + " / " +
                      count([](const LinkStats &s) { return s.events[kConfigureNotify]; }));
        table.Row("  ConfigureWindow requests" + tag,
                  count([](const LinkStats &s) { return s.requests[kConfigureWindow]; }));
        table.Row("  KB to the server / to quarn" + tag,
                  count([](const LinkStats &s) { return s.bytes_to_server / 1000; }) + " / " +
                      count([](const LinkStats &s) { return s.bytes_to_client / 1000; }));
      }
    }
  }
}

} // namespace bench

namespace bench {

void Sizes(Table &table, Display *display, const std::string &home) {
  DelayProxy proxy(DisplayString(display), std::chrono::microseconds(0));
  // QUARN_BENCH_SIZES: the numbers of towns, separated by commas.
  std::vector<int> sizes;
  const char *chosen = std::getenv("QUARN_BENCH_SIZES");
  std::istringstream list(chosen ? chosen : "1000,10000,20000,65000");
  for (std::string size; std::getline(list, size, ',');)
    sizes.push_back(std::atoi(size.c_str()));
  std::vector<SizeMap> maps = {MakeSizeMap("empty", 0, false, false),
                               MakeSizeMap("lines 100x100", 0, false, true)};
  for (const bool spaced : {true, false})
    for (const int n : sizes)
      maps.push_back(
          MakeSizeMap(std::to_string(n) + (spaced ? " apart" : " overlap"), n, spaced, false));
  std::vector<std::string> binaries;
  const char *other = std::getenv("QUARN_BENCH_QUARN");
  std::istringstream names(other ? other : QUARN_BINARY);
  for (std::string binary; std::getline(names, binary, ':');)
    binaries.push_back(binary);
  const int rounds = std::max(1, Rounds() / 10);
  // figures[binary][map], the bare program's and its floor's last.
  std::vector<std::vector<Figures>> figures(binaries.size() + 2, std::vector<Figures>(maps.size()));
  // The first Motif program on a server creates the drag window that all later ones share.
  {
    Figures warm_up;
    BareSession(proxy, display, maps[0], home, warm_up);
    SizeSession(proxy, display, binaries[0], maps[0], home, warm_up);
  }
  // A session that fails keeps the figures it has and is noted; the table goes on.
  std::vector<std::string> failures;
  const auto guarded = [&](const std::string &what, const std::function<void()> &session) {
    try {
      session();
    } catch (const std::exception &error) {
      failures.push_back(what + ": " + error.what());
    }
  };
  for (int round = 0; round < rounds; ++round)
    for (size_t m = 0; m < maps.size(); ++m) {
      guarded("bare Motif, " + maps[m].label,
              [&] { BareSession(proxy, display, maps[m], home, figures[binaries.size()][m]); });
      guarded("bare Motif floor, " + maps[m].label,
              [&] { FloorSession(proxy, display, maps[m], home, figures.back()[m]); });
      for (size_t b = 0; b < binaries.size(); ++b)
        guarded(binaries[b] + ", " + maps[m].label,
                [&] { SizeSession(proxy, display, binaries[b], maps[m], home, figures[b][m]); });
    }
  binaries.push_back("bare Motif, the same towns (tests/support/bare_motif.cpp)");
  binaries.push_back("bare Motif, the towns line alone, tooltip records dropped (its floor)");

  table.Section("10. By map size: quarn's processor time in ms / replies waited for, median of " +
                std::to_string(rounds) +
                "; towns apart (256 a row, 120 x 40 pixels apart) or overlapping (50 a row, 10 "
                "pixels apart); then the growth exponent of the time between sizes");
  const auto median_cpu = [](const std::vector<Cost> &costs) {
    return MedianOf(costs, [](const Cost &c) { return c.cpu_ms; });
  };
  const auto cell = [](std::string text) {
    char out[32];
    std::snprintf(out, sizeof out, " %13s", text.c_str());
    return std::string(out);
  };
  std::string header = "  " + std::string(44, ' ');
  for (const SizeMap &map : maps)
    header += cell(map.label.substr(0, 13));
  table.out << header << '\n';
  for (const std::string &failure : failures)
    table.out << "  session failed, its later figures left out: " << failure << '\n';
  const auto row_label = [](const std::string &what) {
    char label[64];
    std::snprintf(label, sizeof label, "  %-44s", what.substr(0, 44).c_str());
    return std::string(label);
  };
  for (size_t b = 0; b < binaries.size(); ++b) {
    // Named as from the working directory: the results go into the repository, not this machine's
    // paths.
    const std::filesystem::path binary = binaries[b];
    const std::filesystem::path shown = binary.lexically_relative(std::filesystem::current_path());
    table.out << "  quarn measured: "
              << (shown.empty() || *shown.begin() == ".." ? binary.filename() : shown).string()
              << '\n';
    for (size_t f = 0; f < figures[b].back().costs.size(); ++f) {
      const std::string &what = figures[b].back().costs[f].first;
      std::string row = row_label(what);
      for (size_t m = 0; m < maps.size(); ++m) {
        const auto &costs = figures[b][m].costs;
        const auto found = std::find_if(costs.begin(), costs.end(),
                                        [&](const auto &entry) { return entry.first == what; });
        if (found == costs.end())
          row += cell("-");
        else if (what.rfind("peak resident", 0) == 0)
          row += cell(Fixed(median_cpu(found->second), 1));
        else
          row += cell(Fixed(median_cpu(found->second), 1) + " / " + Waits(found->second));
      }
      table.out << row << '\n';
    }
    // Between each size and the next of the same layout: log(t2 / t1) / log(n2 / n1).
    table.out << "  growth exponent of the time, " << binaries[b].substr(binaries[b].rfind('/') + 1)
              << '\n';
    for (size_t f = 0; f < figures[b].back().costs.size(); ++f) {
      const std::string &what = figures[b].back().costs[f].first;
      std::string row = row_label(what);
      for (size_t m = 2; m + 1 < maps.size(); ++m) {
        if (maps[m].columns != maps[m + 1].columns) {
          row += cell("|");
          continue;
        }
        const auto value = [&](size_t k) {
          for (const auto &[name, costs] : figures[b][k].costs)
            if (name == what)
              return median_cpu(costs);
          return 0.0;
        };
        const double t1 = value(m), t2 = value(m + 1);
        row += t1 > 0 && t2 > 0
                   ? cell(maps[m].label.substr(0, maps[m].label.find(' ')) + ">" +
                          Fixed(std::log(t2 / t1) /
                                    std::log(double(maps[m + 1].towns) / maps[m].towns),
                                2))
                   : cell("-");
      }
      table.out << row << '\n';
    }
  }
}

} // namespace bench
