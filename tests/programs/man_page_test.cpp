// Each manual page of a program a person runs is written by hand beside
// its program: it has the sections a reader looks for, and names every
// option that the program's --help names.
#include "support/process.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct Page {
  const char* program;  // the path of the program
  const char* page;     // the path of its page's source
  bool examples;        // the page shows examples
};

const std::vector<Page> pages = {
    {BIN_navsys, PAGE_navsys, true},
    {BIN_rtc_ctl, PAGE_rtc_ctl, true},
    {BIN_rtc_manager, PAGE_rtc_manager, false},
    {BIN_trackplot, PAGE_trackplot, false},
    {BIN_nmea_sim, PAGE_nmea_sim, false},
    {BIN_rmc_relayout, PAGE_rmc_relayout, false},
};

std::string fileText(const std::string& path) {
  std::ifstream in(path);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

std::string nameOf(const std::string& path) { return path.substr(path.rfind('/') + 1); }

// The page as a reader sees its words: no font changes, "\-" a dash.
std::string plainText(std::string roff) {
  roff = std::regex_replace(roff, std::regex(R"(\\f(\[[A-Z]*\]|[BIRP]))"), "");
  return std::regex_replace(roff, std::regex(R"(\\-)"), "-");
}

// The options a help text names: a dash and a letter after a space, a
// bracket, a comma or a bar; omniORB's are all -ORB....
std::set<std::string> optionsIn(const std::string& help) {
  std::set<std::string> options;
  const std::regex option(R"((?:^|[\s\[(|,])(--?[A-Za-z][A-Za-z0-9-]*))");
  for (std::sregex_iterator it(help.begin(), help.end(), option), end; it != end; ++it) {
    std::string name = (*it)[1];
    while (name.back() == '-') name.pop_back();
    options.insert(name.rfind("-ORB", 0) == 0 ? "-ORB" : name);
  }
  return options;
}

bool names(const std::string& text, const std::string& option) {
  for (auto at = text.find(option); at != std::string::npos; at = text.find(option, at + 1)) {
    const char before = at == 0 ? ' ' : text[at - 1];
    const char after = at + option.size() < text.size() ? text[at + option.size()] : ' ';
    if (before != '-' && !std::isalnum(static_cast<unsigned char>(before)) && after != '-' &&
        (option == "-ORB" || !std::isalnum(static_cast<unsigned char>(after))))
      return true;
  }
  return false;
}

TEST(ManPage, NamesEveryOptionOfTheHelp) {
  support::TempDir dir;
  for (const Page& page : pages) {
    const support::RunResult help =
        support::run(dir.path(), page.program, {"--help"}, {{"QT_QPA_PLATFORM", "offscreen"}});
    ASSERT_EQ(help.code, 0) << page.program << " --help: " << help.err;
    const std::string text = plainText(fileText(page.page));
    ASSERT_FALSE(text.empty()) << "no page " << page.page;
    for (const std::string& option : optionsIn(help.out))
      EXPECT_TRUE(names(text, option)) << "the page " << page.page << " does not name " << option << ", which "
                                       << nameOf(page.program) << " --help names";
  }
}

TEST(ManPage, HasTheSectionsOfAPage) {
  for (const Page& page : pages) {
    const std::string roff = fileText(page.page);
    std::vector<std::string> sections = {"NAME",        "SYNOPSIS", "DESCRIPTION", "OPTIONS",
                                         "EXIT STATUS", "FILES",    "ENVIRONMENT", "SEE ALSO"};
    if (page.examples) sections.push_back("EXAMPLES");
    for (const std::string& section : sections)
      EXPECT_TRUE(roff.find("\n.SH " + section + "\n") != std::string::npos ||
                  roff.find("\n.SH \"" + section + "\"\n") != std::string::npos)
          << "the page " << page.page << " has no section " << section;
    // The name line as whatis and apropos read it.
    const std::string name = nameOf(page.program);
    const auto at = roff.find(".SH NAME\n" + name);
    const std::string line = at == std::string::npos ? "" : roff.substr(at + 9, roff.find('\n', at + 9) - at - 9);
    EXPECT_NE(line.find(" \\- "), std::string::npos)
        << "the page " << page.page << " has no NAME line \"" << name << " \\- what it does\"";
  }
}

TEST(ManPage, TheOptionsOfAHelpAreFound) {
  // The reading of a help text itself, on the forms the programs use.
  EXPECT_EQ(optionsIn("usage: x [--run-dir DIR] [-o key:value]... [-ORBoption value]\n"
                      "  -h, --help  print\n  deactivate [--wait[=S]] NAME\n  Ctrl-C, data-driven -5\n"),
            (std::set<std::string>{"--run-dir", "-o", "-ORB", "-h", "--help", "--wait"}));
  EXPECT_TRUE(names(plainText("the \\fB\\-\\-wait\\fR[=\\fIS\\fR] option"), "--wait"));
  EXPECT_FALSE(names("--waiting", "--wait"));
  EXPECT_FALSE(names("--no-wait", "--wait"));
}

}  // namespace
