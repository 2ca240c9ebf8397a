/*
 * Makes CLI11 speak German, both in its help pages and in its messages about a call it cannot
 * parse. UseGermanHelp must run on the root before commands are added, because subcommands take
 * over its formatter and option defaults when they are created; FinishGermanHelp runs after the
 * last one and renames the groups still carrying CLI11's default names. When a parse fails,
 * ParseErrorLines finds the command where it stopped and turns the exception into a German
 * sentence plus a pointer to that command's help. The translation goes by exception type first and
 * then by the wording of CLI11's English text, falling back to a general sentence where the
 * wording is not recognised.
 */
#include "app/cli_german.hpp"

#include <memory>
#include <sstream>

namespace brevantis {
namespace {

constexpr const char* kHelpFlagText = "Zeigt diese Hilfe und beendet das Programm";
constexpr const char* kOptionGroup = "Optionen";
constexpr const char* kCommandGroup = "Befehle";

// CLI11's type names ("INT", and validator descriptions after a colon) as
// the help pages show them.
std::string TypeText(const std::string& typeName) {
  auto word = [](const std::string& name) -> std::string {
    if (name == "INT" || name == "UINT" || name == "FLOAT") return "ZAHL";
    return name;
  };
  // CLI11 appends validator descriptions to the type name with colons, so "INT:1 bis 9" becomes
  // "ZAHL (1 bis 9)". With several validators the further colons turn into blanks.
  const auto colon = typeName.find(':');
  if (colon == std::string::npos) return word(typeName);
  std::string rest = typeName.substr(colon + 1);
  for (auto& c : rest)
    if (c == ':') c = ' ';
  return word(typeName.substr(0, colon)) + " (" + rest + ")";
}

class GermanFormatter : public CLI::Formatter {
 public:
  // The keys are CLI11's own English words and must match them exactly; for a key without an entry
  // get_label returns the key itself.
  GermanFormatter() {
    label("Usage", "Aufruf");
    label("OPTIONS", "OPTIONEN");
    label("SUBCOMMAND", "BEFEHL");
    label("SUBCOMMANDS", "BEFEHLE");
    label("Positionals", "Argumente");
    label("REQUIRED", "PFLICHT");
    label("Needs", "Braucht");
    label("Excludes", "Schließt aus");
    label("Env", "Umgebung");
  }

  // The description alone: CLI11 would append English notes on required
  // option counts, which no command here uses.
  std::string make_description(const CLI::App* app) const override {
    const std::string desc = app->get_description();
    return desc.empty() ? std::string() : desc + "\n";
  }

  // Builds what follows an option's name in the help, in the order type, default, repetition,
  // required mark, environment variable, needs and exclusions. A text set on the option itself
  // replaces all of it.
  std::string make_option_opts(const CLI::Option* opt) const override {
    std::ostringstream out;
    if (!opt->get_option_text().empty()) return " " + opt->get_option_text();
    // Flags have type size 0 and take no value, so type, default and the required mark are left
    // out for them.
    if (opt->get_type_size() != 0) {
      if (!opt->get_type_name().empty()) out << " " << TypeText(opt->get_type_name());
      if (!opt->get_default_str().empty()) out << "=" << opt->get_default_str();
      // This maximum is CLI11's mark for an unlimited number of values, shown as "..." instead of
      // a huge count.
      if (opt->get_expected_max() == CLI::detail::expected_max_vector_size)
        out << " ...";
      else if (opt->get_expected_min() > 1)
        out << " x " << opt->get_expected();
      if (opt->get_required()) out << " " << get_label("REQUIRED");
    }
    if (!opt->get_envname().empty()) out << " (" << get_label("Env") << ": " << opt->get_envname() << ")";
    if (!opt->get_needs().empty()) {
      out << " " << get_label("Needs") << ":";
      for (const CLI::Option* other : opt->get_needs()) out << " " << other->get_name();
    }
    if (!opt->get_excludes().empty()) {
      out << " " << get_label("Excludes") << ":";
      for (const CLI::Option* other : opt->get_excludes()) out << " " << other->get_name();
    }
    return out.str();
  }
};

// Touches only groups that still have CLI11's default name, so a group set on purpose keeps its
// title.
void Rename(CLI::App& app) {
  for (CLI::Option* opt : app.get_options())
    if (opt->get_group() == "Options") opt->group(kOptionGroup);
  // The filter is needed: without an argument get_subcommands returns just the commands chosen in
  // a parse, while with one it goes through all that were defined.
  for (CLI::App* sub : app.get_subcommands([](CLI::App*) { return true; })) {
    if (sub->get_group() == "Subcommands") sub->group(kCommandGroup);
    Rename(*sub);
  }
}

bool StartsWith(const std::string& text, const std::string& prefix) { return text.rfind(prefix, 0) == 0; }
// The size is compared first because the subtraction would wrap around for a text shorter than the
// suffix.
bool EndsWith(const std::string& text, const std::string& suffix) {
  return text.size() >= suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

std::string Quoted(const std::string& text) { return "„" + text + "“"; }

// The command the parse stopped in (the last one it recognised) and how
// it is called.
const CLI::App* DeepestCommand(const CLI::App& root, std::string& call) {
  // Follows the parsed subcommands downwards: "brevantis ead title" ends at title, with call set
  // to that whole text. If no command was recognised, the root itself is returned. The pointer
  // belongs to root's tree.
  const CLI::App* app = &root;
  call = "brevantis";
  for (;;) {
    const auto chosen = app->get_subcommands();
    if (chosen.empty()) return app;
    app = chosen.front();
    call += " " + app->get_name();
  }
}

// An option or argument as the user knows it, and what CLI11 calls its
// kind of value.
std::string Named(const std::string& name) {
  return (StartsWith(name, "-") ? "Option " : "Argument ") + Quoted(name);
}

// app must be the command that owns the option. A name it does not know, or a type without a hint,
// gives an empty string, and the message simply goes without one.
std::string ExpectedValue(const CLI::App& app, const std::string& name) {
  const CLI::Option* opt = app.get_option_no_throw(name);
  if (!opt) return {};
  // Compared by prefix because a validator's description may follow the type after a colon.
  const std::string type = opt->get_type_name();
  if (StartsWith(type, "UINT")) return " (erwartet: eine ganze Zahl ab 0)";
  if (StartsWith(type, "INT")) return " (erwartet: eine ganze Zahl)";
  if (StartsWith(type, "FLOAT")) return " (erwartet: eine Zahl)";
  return {};
}

// "NAME: rest" as CLI11 writes many of its messages.
std::pair<std::string, std::string> NameAndRest(const std::string& text) {
  // Splits at the first colon followed by a blank: "--type: 1 required TEXT missing" gives
  // "--type" and "1 required TEXT missing". Without one the whole text is the name and the rest is
  // empty.
  const auto colon = text.find(": ");
  if (colon == std::string::npos) return {text, ""};
  return {text.substr(0, colon), text.substr(colon + 2)};
}

template <class Kind>
bool Is(const CLI::ParseError& error) {
  return dynamic_cast<const Kind*>(&error) != nullptr;
}

// app is the command where the parse stopped, unused the arguments nobody took. The comparisons
// rest on CLI11's English wording, so check them when the library is updated; changed wording
// leads to the general sentences, not to a failure.
std::string Translate(const CLI::ParseError& error, const CLI::App& app, const std::vector<std::string>& unused) {
  // By type: CLI11 names some errors after the command that raised them.
  const std::string text = error.what();
  if (Is<CLI::ExtrasError>(error)) {
    const auto [head, args] = NameAndRest(text);
    const bool several = head.find("arguments") != std::string::npos;
    return std::string(several ? "Unerwartete Argumente: " : "Unerwartetes Argument: ") + Quoted(args) + ".";
  }
  if (Is<CLI::RequiredError>(error)) {
    // With "brevantis ead foo" foo is left over, so the result is "Unbekannter Befehl „foo“ (einer
    // von: types, title)."; with "brevantis ead" alone it is "Der Befehl fehlt" and the same
    // choices. Nameless subcommands are option groups and are not offered.
    if (StartsWith(text, "A subcommand") || StartsWith(text, "Requires at least")) {
      std::string names;
      for (const CLI::App* sub : app.get_subcommands([](const CLI::App* s) { return !s->get_name().empty(); }))
        names += (names.empty() ? "" : ", ") + sub->get_name();
      const std::string choices = names.empty() ? std::string() : " (einer von: " + names + ")";
      if (!unused.empty()) return "Unbekannter Befehl " + Quoted(unused.front()) + choices + ".";
      return "Der Befehl fehlt" + choices + ".";
    }
    if (EndsWith(text, " is required"))
      return "Pflichtangabe fehlt: " + Named(text.substr(0, text.size() - std::string(" is required").size())) + ".";
    return "Eine Pflichtangabe fehlt.";
  }
  if (Is<CLI::ArgumentMismatch>(error)) {
    if (StartsWith(text, "Expected ")) {
      const auto to = text.find(" arguments to ");
      const auto got = text.rfind(", got ");
      if (to != std::string::npos && got != std::string::npos && got > to) {
        // 14 is the length of " arguments to " and 6 below that of ", got ". "Expected 2 arguments
        // to --size, got 3" thus yields the name "--size" and the count 3.
        const std::string name = text.substr(to + 14, got - to - 14);
        return "Falsche Anzahl von Werten für " + Named(name) + " (erhalten: " + text.substr(got + 6) + ").";
      }
      return "Falsche Anzahl von Werten.";
    }
    const auto [name, rest] = NameAndRest(text);
    if (EndsWith(rest, " missing")) return "Der Wert für " + Named(name) + " fehlt.";
    if (EndsWith(text, "disallowed flag override")) return Named(text.substr(0, text.find(' '))) + " nimmt keinen Wert.";
    return "Falsche Anzahl von Werten für " + Named(name) + ".";
  }
  if (Is<CLI::ConversionError>(error)) {
    // "Could not convert: --n = abc" is cut at the first " = " into the name and the value; for a
    // numeric option ExpectedValue adds which kind of number is wanted.
    if (StartsWith(text, "Could not convert: ")) {
      const std::string rest = text.substr(std::string("Could not convert: ").size());
      const auto eq = rest.find(" = ");
      const std::string name = eq == std::string::npos ? rest : rest.substr(0, eq);
      const std::string value = eq == std::string::npos ? std::string() : rest.substr(eq + 3);
      return "Ungültiger Wert für " + Named(name) + ": " + Quoted(value) + ExpectedValue(app, name) + ".";
    }
    if (StartsWith(text, "The value ")) {
      // Searched from the end, so that a value containing the same phrase is not cut short. The 10
      // below skips "The value ".
      const auto forPos = text.rfind(" is not an allowed value for ");
      if (forPos != std::string::npos)
        return "Ungültiger Wert " + Quoted(text.substr(10, forPos - 10)) + " für " +
               Named(text.substr(forPos + std::string(" is not an allowed value for ").size())) + ".";
    }
    const auto [name, rest] = NameAndRest(text);
    if (rest == "too many inputs for a flag" || StartsWith(rest, "Should be true/false"))
      return Named(name) + " ist ein Schalter und nimmt keinen Wert.";
    return "Ungültiger Wert für " + Named(name) + ".";
  }
  if (Is<CLI::ValidationError>(error)) {
    // The validators of this program answer in German; CLI11's own are not used.
    const auto [name, rest] = NameAndRest(text);
    return "Ungültiger Wert für " + Named(name) + (rest.empty() ? "" : ": " + rest) + ".";
  }
  if (Is<CLI::ExcludesError>(error)) {
    const auto at = text.find(" excludes ");
    if (at != std::string::npos)
      return Named(text.substr(0, at)) + " und " + Named(text.substr(at + 10)) + " schließen einander aus.";
  }
  if (Is<CLI::RequiresError>(error)) {
    const auto at = text.find(" requires ");
    if (at != std::string::npos) return Named(text.substr(0, at)) + " braucht " + Named(text.substr(at + 10)) + ".";
  }
  // Reached by other error types, and by exclusion or requirement errors whose wording was not
  // recognised.
  return "Der Aufruf ist ungültig.";
}

}  // namespace

void UseGermanHelp(CLI::App& root) {
  root.name("brevantis");
  root.formatter(std::make_shared<GermanFormatter>());
  // Set before the help flag, because the defaults apply only to options created afterwards.
  root.option_defaults()->group(kOptionGroup);
  root.set_help_flag("-h,--help", kHelpFlagText);
  root.group(kCommandGroup);
}

void FinishGermanHelp(CLI::App& root) { Rename(root); }

// Both limits are allowed. The check returns an empty string for a valid number and the German
// reason otherwise; the range doubles as the validator's description, which TypeText shows in the
// help.
CLI::Validator NumberBetween(int min, int max) {
  const std::string range = std::to_string(min) + " bis " + std::to_string(max);
  return CLI::Validator(
      [min, max, range](std::string& input) -> std::string {
        int value = 0;
        // Text that is not a whole number, or too large for an int, fails in lexical_cast, so
        // value is compared only after a successful conversion.
        if (!CLI::detail::lexical_cast(input, value) || value < min || value > max)
          return Quoted(input) + " ist keine ganze Zahl von " + range;
        return {};
      },
      range);
}

// Compares exactly, including upper and lower case. The lambda holds its own copies of the words
// and the list, since the validator outlives this call.
CLI::Validator OneOf(std::vector<std::string> words) {
  std::string list;
  for (const auto& word : words) list += (list.empty() ? "" : " oder ") + word;
  return CLI::Validator(
      [words, list](std::string& input) -> std::string {
        for (const auto& word : words)
          if (input == word) return {};
        return Quoted(input) + " ist nicht erlaubt, erlaubt ist " + list;
      },
      list);
}

std::vector<std::string> ParseErrorLines(const CLI::ParseError& error, const CLI::App& root) {
  std::string call;
  const CLI::App* app = DeepestCommand(root, call);
  // remaining(true) also gathers what was left over in subcommands, which is how a mistyped
  // command below the root is found.
  return {Translate(error, *app, root.remaining(true)), "Hilfe: " + call + " --help"};
}

}  // namespace brevantis
