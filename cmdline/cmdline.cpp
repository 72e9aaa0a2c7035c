/*
 * Reads a command line against a table of options and turns the outcome into messages and an exit
 * code. parse splits each argument into name and value, find matches the name, and the option's
 * Take stores the value in the caller's field. A UsageError from any of these steps becomes a
 * usage_error result, which finish prints. The table's gnu flag adds abbreviated long names,
 * values glued to short options and the "--" terminator.
 */
#include "cmdline.h"

#include "guidance_version.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>

namespace cmdline {

namespace {

bool isLong(const std::string& name) { return name.compare(0, 2, "--") == 0; }

// The option of that exact name, else (gnu) the one long option it is a
// unique start of, with name made its whole name; null when there is none.
const Option* find(const Table& table, std::string& name) {
  // Exact names go first, so an option whose name begins another's is not ambiguous.
  for (const Option& o : table.options)
    for (const std::string& n : o.names)
      if (n == name) return &o;
  // The size test stops "--=x", whose name is a bare "--", from matching every long option.
  if (!table.gnu || !isLong(name) || name.size() < 3) return nullptr;
  const Option* found = nullptr;
  std::string whole;
  for (const Option& o : table.options)
    for (const std::string& n : o.names)
      if (isLong(n) && n.compare(0, name.size(), name) == 0) {
        // Two names of the same option may share the start; only different options conflict.
        if (found && found != &o) throw UsageError("option " + name + " is ambiguous");
        found = &o;
        whole = n;
      }
  if (found) name = whole;
  return found;
}

}  // namespace

// The Take keeps a reference, so the field must outlive the table's use; the same goes for text
// and lineNumber.
Option::Take flag(bool& field) {
  return [&field](const std::string&, const std::string&) { field = true; };
}

Option::Take text(std::string& field) {
  return [&field](const std::string&, const std::string& value) { field = value; };
}

Option::Take lineNumber(long& field) {
  return [&field](const std::string& name, const std::string& value) {
    char* end = nullptr;
    // strtol sets errno only on failure, so a stale value would reject a good number.
    errno = 0;
    field = std::strtol(value.c_str(), &end, 10);
    // Refuses no digits, trailing text as in "12x", overflow and 0. The field is already
    // overwritten by then.
    if (end == value.c_str() || *end != '\0' || errno != 0 || field < 1)
      throw UsageError(name + " wants a line number from 1 on, not " + value);
  };
}

Result parse(const Table& table, int argc, char** argv, int first) {
  Result result;
  try {
    bool options_end = false;
    for (int i = first; i < argc; ++i) {
      const std::string arg = argv[i];
      // getopt takes a lone "-" for a word (standard input); the others for an option.
      if (options_end || arg.empty() || arg[0] != '-' || (table.gnu && arg == "-")) {
        if (!table.word) throw UsageError("unexpected argument '" + arg + "'");
        table.word(arg);
        continue;
      }
      if (table.gnu && arg == "--") {
        options_end = true;
        continue;
      }
      std::string name = arg, value;
      bool attached = false;
      // Only the first '=' splits: "--a=b=c" has the value "b=c".
      const auto equals = arg.find('=');
      if (isLong(arg) && equals != std::string::npos) {
        name = arg.substr(0, equals);
        value = arg.substr(equals + 1);
        attached = true;
      } else if (table.gnu && !isLong(arg) && arg.size() > 2) {
        // "-n12" becomes "-n" with "12"; short flags are therefore not bundled.
        name = arg.substr(0, 2);
        value = arg.substr(2);
        attached = true;
      }
      const Option* option = find(table, name);
      // A short option that takes no value is never glued to one.
      if (option && attached && option->value == Value::none) option = nullptr;
      if (!option) throw UsageError(table.unknown ? table.unknown(arg) : "unknown option " + arg);
      // Ends parsing at once: later arguments go unchecked, while fields set by earlier ones keep
      // their values.
      if (option->stops != Outcome::run) {
        result.outcome = option->stops;
        return result;
      }
      if (!attached && option->value == Value::required) {
        if (i + 1 >= argc) throw UsageError((table.gnu ? "option " : "") + arg + " needs a value");
        // A required value may begin with '-', whereas an optional one may not and is then passed
        // as empty.
        value = argv[++i];
      } else if (!attached && option->value == Value::optional && i + 1 < argc && argv[i + 1][0] != '-') {
        value = argv[++i];
      }
      option->take(name, value);
    }
  } catch (const UsageError& error) {
    // Also catches what a Take or the word handler throws.
    result.outcome = Outcome::usage_error;
    result.error = error.what();
  }
  return result;
}

int finish(const Result& result, const char* program, const char* usage) {
  switch (result.outcome) {
    case Outcome::help:
      std::fputs(usage, stdout);
      return 0;
    case Outcome::version:
      guidance_print_version(program);
      return 0;
    case Outcome::usage_error:
    case Outcome::run:
      break;
  }
  std::fprintf(stderr, "%s: %s\nTry '%s --help'.\n", program, result.error.c_str(), program);
  return 2;
}

}  // namespace cmdline
