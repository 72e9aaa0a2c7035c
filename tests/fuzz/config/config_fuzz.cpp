// The layer's configuration and command line from any text: each parser
// either accepts, with a result that keeps its promises, or says what is
// wrong; none crashes. The same bytes are read as a configuration file, as
// a command line (one argument per line) and as the values of the keys.
#include "require.h"

#include <rtc/Config.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

using namespace RTC::config;

namespace {

bool trimmed(const std::string& text) {
  const char* space = " \t\r\n";
  return text.empty() || (std::string(space).find(text.front()) == std::string::npos &&
                          std::string(space).find(text.back()) == std::string::npos);
}

// Whatever a configuration holds, validation answers, with a reason when no.
void checkValidate(const RTC::Properties& config) {
  std::string error;
  if (!validate(config, error)) require(!error.empty(), "validate refused without a reason");
}

void checkFile(const std::string& text) {
  RTC::Properties file;
  std::string error;
  if (!parseConfigText(text, file, error)) {
    require(error.compare(0, 5, "line ") == 0, "a bad configuration line without its number");
    return;
  }
  for (const auto& entry : file.entries()) {
    require(!entry.first.empty(), "an empty key");
    require(entry.first.find_first_of(" \t\n#") == std::string::npos, "a key with blanks or '#'");
    require(entry.second.find_first_of("\n#") == std::string::npos, "a value with a line end or '#'");
    require(trimmed(entry.first) && trimmed(entry.second), "an untrimmed key or value");
  }
  checkValidate(assemble(RTC::Properties(), file, nullptr, {}));
}

void checkCommandLine(const std::vector<std::string>& args, bool allow_rest) {
  CommandLine line;
  std::string error;
  if (!parseCommandLine(args, line, error, allow_rest)) {
    require(!error.empty(), "a command line refused without a reason");
    return;
  }
  require(line.orb_args.size() % 2 == 0, "an omniORB option without its value");
  for (std::size_t i = 0; i < line.orb_args.size(); i += 2)
    require(line.orb_args[i].compare(0, 4, "-ORB") == 0, "an omniORB option that is not -ORB...");
  for (const auto& option : line.options)
    require(!option.first.empty() && trimmed(option.first) && trimmed(option.second), "a bad -o key or value");
  if (!allow_rest) require(line.rest.empty(), "words kept where a program takes none");
  checkValidate(assemble(RTC::Properties(), RTC::Properties(), nullptr, line.options));
}

void checkValues(const std::string& text) {
  std::vector<NameServer> servers;
  std::string error;
  if (parseNameServers(text, servers, error)) {
    require(!servers.empty(), "no name server from an accepted list");
    for (const NameServer& server : servers) {
      require(server.port >= 1 && server.port <= 65535, "a name server port out of range");
      require(!server.host.empty() && server.host.find_first_of(" \t/,") == std::string::npos,
              "a bad name server host");
    }
  } else {
    require(!error.empty(), "a name server list refused without a reason");
  }

  double hz = 0;
  error.clear();
  if (parseRate(text, hz, error))
    require(std::isfinite(hz) && hz > 0, "an accepted rate that is not positive and finite");
  else
    require(!error.empty(), "a rate refused without a reason");

  for (const std::string& word : splitList(text))
    require(!word.empty() && trimmed(word) && word.find(',') == std::string::npos, "a bad list word");

  // The text as the value of every key the layer knows.
  const RTC::Properties config = defaults();
  for (const auto& entry : config.entries()) {
    RTC::Properties one = config;
    one.setProperty(entry.first, text);
    checkValidate(one);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  checkFile(text);

  // Arguments never hold a NUL; a line end separates them here.
  std::vector<std::string> args(1);
  for (char c : text) {
    if (c == '\n' || c == '\0')
      args.emplace_back();
    else
      args.back() += c;
  }
  checkCommandLine(args, false);
  checkCommandLine(args, true);

  checkValues(text);
  return 0;
}
