// The restart command: the first start's arguments, edited for what the checkpoint left.
#include "persistence/model/restart_command.h"

#include <algorithm>

namespace {

// The toolkit's own options, the only ones the program takes.
struct Option {
  std::string_view name;
  // When true, the word after the option belongs to it, and RestartCommand keeps or drops the two
  // together.
  bool takes_argument;
};
// RestartCommand steps through the old arguments by these flags, so a wrong takes_argument would
// make it read an option's argument as an option, or the reverse.
constexpr Option kToolkitOptions[] = {{"+rv", false},
                                      {"+synchronous", false},
                                      {"-background", true},
                                      {"-bd", true},
                                      {"-bg", true},
                                      {"-bordercolor", true},
                                      {"-borderwidth", true},
                                      {"-bw", true},
                                      {"-display", true},
                                      {"-fg", true},
                                      {"-fn", true},
                                      {"-font", true},
                                      {"-foreground", true},
                                      {"-geometry", true},
                                      {"-iconic", false},
                                      {"-name", true},
                                      {"-reverse", false},
                                      {"-rv", false},
                                      {"-selectionTimeout", true},
                                      {"-synchronous", false},
                                      {"-title", true},
                                      {"-xnllanguage", true},
                                      {"-xrm", true},
                                      {"-xtsessionID", true}};

// Xlib takes a word for an option when it is the option's name or an abbreviation of no other.
const Option *FindOption(std::string_view word) {
  const Option *found = nullptr;
  for (const Option &option : kToolkitOptions) {
    // An exact name wins at once, without the test for abbreviations.
    if (option.name == word)
      return &option;
    // "-geo" fits -geometry alone and finds it; "-bo" fits both -bordercolor and -borderwidth and
    // finds nothing.
    if (word.size() > 1 && option.name.starts_with(word)) {
      if (found)
        return nullptr; // ambiguous: Xlib leaves it as an argument
      found = &option;
    }
  }
  return found;
}

std::string_view Trim(std::string_view text) {
  const auto blank = [](char c) { return c == ' ' || c == '\t'; };
  while (!text.empty() && blank(text.front()))
    text.remove_prefix(1);
  while (!text.empty() && blank(text.back()))
    text.remove_suffix(1);
  return text;
}

// The components of a resource specifier, bindings dropped: "quarn*Mill.x" is quarn, Mill, x.
std::vector<std::string_view> Components(std::string_view specifier) {
  // The components are views into specifier, so they last only as long as the text behind it.
  std::vector<std::string_view> components;
  while (!specifier.empty()) {
    const std::size_t binding = specifier.find_first_of(".*");
    // A binding at the very start, or right after another, leaves an empty piece that is skipped:
    // "*Mill.x" gives Mill, x.
    if (binding != 0)
      components.push_back(specifier.substr(0, binding));
    if (binding == std::string_view::npos)
      break;
    specifier.remove_prefix(binding + 1);
  }
  return components;
}

} // namespace

// Only the part before the colon is looked at, its last component first. With Mill among the
// towns, "quarn*Mill.x: 40" gives true, while "quarn*title.x: 40" gives false unless a town is
// called title.
bool SetsTheMap(std::string_view resource_line, const std::vector<std::string> &towns) {
  const std::size_t colon = resource_line.find(':');
  if (colon == std::string_view::npos)
    return false;
  const std::vector<std::string_view> components = Components(Trim(resource_line.substr(0, colon)));
  if (components.empty())
    return false;
  const std::string_view last = components.back();
  for (std::string_view map_resource : {"lines", "Lines", "towns", "Towns", "places", "Places"})
    if (last == map_resource)
      return true;
  if (last != "x" && last != "y" && last != "Position")
    return false;
  // A place applies to a town when the widget before it is one, any widget, or every button.
  if (components.size() < 2)
    return true;
  // At least two components are left here, so the index cannot wrap; "*x" has already returned
  // true above.
  const std::string_view widget = components[components.size() - 2];
  return widget == "?" || widget == "XmPushButton" ||
         std::find(towns.begin(), towns.end(), widget) != towns.end();
}

std::vector<std::string> RestartCommand(const RestartContext &context, const Restart &restart) {
  std::vector<std::string> command;
  // CheckpointMap fills discard only when it wrote a new session file, so this tells a changed map
  // from the user's own file.
  const bool session_file = !restart.discard.empty();
  if (restart.xenvironment) {
    // Each assignment is one whole word of the command, so a path with spaces needs no quoting.
    command = {"env", "XENVIRONMENT=" + *restart.xenvironment};
    if (session_file)
      command.push_back("QUARN_MAP_FILE=" + context.map_file);
  }
  // Without a program name there is nothing to start, and argv[0] below must not be read.
  if (context.argv.empty())
    return command;
  const std::string &program = context.argv[0];
  // A bare name such as "quarn" has no slash and stays as it is, for the search through PATH;
  // "./quarn" started in /home/u becomes "/home/u/./quarn".
  const bool relative = program.find('/') != std::string::npos && program[0] != '/';
  command.push_back(relative ? context.directory + '/' + program : program);
  command.insert(command.end(), {"-xtsessionID", context.session_id});
  for (std::size_t i = 1; i < context.argv.size(); ++i) {
    const std::string &word = context.argv[i];
    const Option *option = FindOption(word);
    if (!option || !option->takes_argument) {
      command.push_back(word);
      continue;
    }
    // Without its argument it did nothing at the first start; here it would take -geometry's.
    if (i + 1 == context.argv.size())
      break;
    // Taking the argument here keeps it from being looked up as an option itself, as in "-title
    // -rv".
    const std::string &argument = context.argv[++i];
    const bool placed = !context.geometry.empty();
    // The test uses the table's name, not the word typed, so an abbreviation such as "-geo" is
    // dropped too. An old -xtsessionID always goes, as the new one is already in the command;
    // otherwise each restart would add another.
    if ((placed && option->name == "-geometry") || option->name == "-xtsessionID" ||
        (session_file && option->name == "-xrm" && SetsTheMap(argument, context.towns)))
      continue;
    command.insert(command.end(), {word, argument});
  }
  // The loop has dropped every earlier -geometry in this case, so this is the only one; with no
  // geometry known, the first start's stays.
  if (!context.geometry.empty())
    command.insert(command.end(), {"-geometry", context.geometry});
  return command;
}
