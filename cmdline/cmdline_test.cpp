/*
 * Runs cmdline::parse over a small option table and checks what the handlers received, the outcome
 * and the error text. read() builds the table and an argv from a list of words, and its handlers
 * append to one list, so that list also proves the order of the calls. The first test goes through
 * a list of cases with and without the gnu rules; the second gives parse a table without a word
 * handler.
 */
#include "cmdline.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using cmdline::Outcome;
using cmdline::Value;

// What a small program's table took from a command line.
struct Taken {
  std::vector<std::string> seen;  // "name=value" in order, words as they are
  cmdline::Result result;
};

// Takes the words by value because argv needs writable characters that live until parse returns.
// The handlers hold references to locals of this function, so the table must not be used after it.
Taken read(std::vector<std::string> words, bool gnu) {
  Taken t;
  auto keep = [&](const std::string& name, const std::string& value) { t.seen.push_back(name + "=" + value); };
  cmdline::Table table;
  table.gnu = gnu;
  // The names overlap on purpose: --speed is also the start of --speed-width, so under gnu the
  // exact name has to win, while --spe fits both and is ambiguous.
  table.options = {
      {{"-o", "--output"}, Value::required, keep},
      {{"--strict"}, Value::none, keep},
      {{"--speed"}, Value::required, keep},
      {{"--speed-width"}, Value::required, keep},
      {{"--receiver"}, Value::optional, keep},
      {{"--rate"},
       Value::required,
       [&](const std::string&, const std::string& v) {
         // Throws before keep, so a refused value leaves no entry in seen.
         if (v != "1") throw cmdline::UsageError("--rate wants 1, not " + v);
         keep("--rate", v);
       }},
      {{"-h", "--help"}, Value::none, nullptr, Outcome::help},
      {{"--version"}, Value::none, nullptr, Outcome::version},
  };
  table.word = [&](const std::string& w) { t.seen.push_back(w); };
  // parse starts at index 1 by default, so index 0 needs a program name. It goes in before the
  // pointers are taken, since inserting moves the strings.
  words.insert(words.begin(), "prog");
  std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(w.data());
  t.result = cmdline::parse(table, static_cast<int>(argv.size()), argv.data());
  return t;
}

TEST(Cmdline, ReadsATableOfOptions) {
  const struct {
    const char* legend;
    std::vector<std::string> words;
    bool gnu;
    std::vector<std::string> seen;
    Outcome outcome;
    const char* error;
  } cases[] = {
      {"values, flags and words in order",
       {"a", "-o", "f", "--strict", "b"},
       false,
       {"a", "-o=f", "--strict=", "b"},
       Outcome::run,
       ""},
      {"repeated: each in its turn",
       {"--speed", "1", "--speed", "2"},
       false,
       {"--speed=1", "--speed=2"},
       Outcome::run,
       ""},
      {"--name=value", {"--output=x=y", "--speed="}, false, {"--output=x=y", "--speed="}, Outcome::run, ""},
      {"an optional value, or none before an option",
       {"--receiver", "/dev/x", "--receiver", "--strict"},
       false,
       {"--receiver=/dev/x", "--receiver=", "--strict="},
       Outcome::run,
       ""},
      {"missing value", {"--strict", "--output"}, false, {"--strict="}, Outcome::usage_error, "--output needs a value"},
      {"missing value in getopt's words", {"-o"}, true, {}, Outcome::usage_error, "option -o needs a value"},
      {"unknown option", {"--colour"}, false, {}, Outcome::usage_error, "unknown option --colour"},
      {"a flag takes no value", {"--strict=yes"}, false, {}, Outcome::usage_error, "unknown option --strict=yes"},
      {"a refused value", {"--rate", "2"}, false, {}, Outcome::usage_error, "--rate wants 1, not 2"},
      {"a lone dash is an option", {"-"}, false, {}, Outcome::usage_error, "unknown option -"},
      {"help ends the reading", {"--strict", "--help", "--colour"}, false, {"--strict="}, Outcome::help, ""},
      {"version", {"--version"}, false, {}, Outcome::version, ""},
      {"no abbreviation", {"--str"}, false, {}, Outcome::usage_error, "unknown option --str"},
      {"gnu: a unique start, an exact name",
       {"--str", "--out=f", "--speed", "3"},
       true,
       {"--strict=", "--output=f", "--speed=3"},
       Outcome::run,
       ""},
      {"gnu: an ambiguous start", {"--spe", "3"}, true, {}, Outcome::usage_error, "option --spe is ambiguous"},
      {"gnu: -oVALUE, a lone dash and --",
       {"-ofile", "-", "--", "--strict"},
       true,
       {"-o=file", "-", "--strict"},
       Outcome::run,
       ""},
  };
  // Both seen and the outcome are compared even for errors: options handled before the fault stay
  // recorded, as "--strict=" does when --output then lacks its value.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.legend);
    const Taken t = read(c.words, c.gnu);
    EXPECT_EQ(t.seen, c.seen);
    EXPECT_EQ(t.result.outcome, c.outcome);
    EXPECT_EQ(t.result.error, c.error);
  }
}

TEST(Cmdline, AWordWhereNoneIsTakenIsRefused) {
  cmdline::Table table;
  std::string a0 = "prog", a1 = "extra";
  // No null pointer follows the last word, so parse has to stop by argc alone.
  char* argv[] = {a0.data(), a1.data()};
  const cmdline::Result r = cmdline::parse(table, 2, argv);
  EXPECT_EQ(r.outcome, Outcome::usage_error);
  EXPECT_EQ(r.error, "unexpected argument 'extra'");
}

}  // namespace
