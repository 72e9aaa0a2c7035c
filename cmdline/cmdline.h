// One table-driven reader of the command line for the system's programs.
#ifndef CMDLINE_CMDLINE_H
#define CMDLINE_CMDLINE_H

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

namespace cmdline {

// A command line that cannot be read; what() says the one thing wrong.
struct UsageError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

enum class Value { none, required, optional };

// What the command line asks for, once read.
enum class Outcome { run, help, version, usage_error };

struct Option {
  using Take = std::function<void(const std::string& name, const std::string& value)>;
  std::vector<std::string> names;  // "-o", "--output"
  Value value = Value::none;
  // Called with the name as given (in full when abbreviated) and the value ("" for none); throws
  // UsageError for a value it refuses. Empty for help and version.
  Take take;
  Outcome stops = Outcome::run;  // help or version: reading ends there
};

// The handlers of the plainest options: a flag set, a text kept, a line
// number of a file (a whole number from 1 on).
Option::Take flag(bool& field);
Option::Take text(std::string& field);
Option::Take lineNumber(long& field);

struct Table {
  std::vector<Option> options;
  // A word that is no option, in its turn; empty: such a word is refused.
  std::function<void(const std::string& word)> word;
  // As getopt_long reads: a unique start of a long name is taken for it,
  // -oVALUE for -o VALUE, and "--" ends the options.
  bool gnu = false;
  // The message for an unknown option; default "unknown option WORD".
  std::function<std::string(const std::string& word)> unknown;
};

struct Result {
  Outcome outcome = Outcome::run;
  std::string error;  // of a usage error
};

// Reads argv[first..argc-1] by the table. --name=VALUE is taken for every
// long option with a value; an optional value is otherwise the next word
// unless that starts with '-'. The handlers' UsageError becomes the result.
Result parse(const Table& table, int argc, char** argv, int first = 1);

// What the program's main returns for a result that is not run: the help on
// standard output and 0, the version and 0, or "PROGRAM: ERROR" and a hint
// at --help on standard error and 2.
int finish(const Result& result, const char* program, const char* usage);

}  // namespace cmdline

#endif
