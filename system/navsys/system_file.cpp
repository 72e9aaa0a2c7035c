/*
 * Turns the text of a system file into a SystemFile, and makes narrower copies of one. Parsing
 * takes one statement per line and leaves the checks that need the whole file until the end, so
 * statements may stand in any order; the first problem throws. The copies leave their original
 * unchanged. To get one host's part with the real fix source, call resolved before forHost:
 * resolved puts the source among the components whatever the host, and forHost then drops it where
 * it does not run.
 */
#include "system_file.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <stdexcept>

namespace navsys {

namespace {

// Stands for the fix source until resolved puts a real type in its place, so no component may take
// this name.
const char source_word[] = "source";

// "Type:port" into its parts.
bool portOf(const std::string& text, std::string* type, std::string* port) {
  // Splits at the first colon: "Waycalc:in" gives "Waycalc" and "in", and "A:b:c" gives "A" and
  // "b:c". An empty part on either side is refused, with both outputs left untouched.
  const auto colon = text.find(':');
  if (colon == std::string::npos || colon == 0 || colon + 1 == text.size()) return false;
  *type = text.substr(0, colon);
  *port = text.substr(colon + 1);
  return true;
}

// Every component on exactly one host, one of which runs the name server:
// what is wrong, or "".
template <typename Known>
std::string hostsProblem(const SystemFile& system, const Known& known) {
  // Without hosts everything runs in one place, so only a stray "names" line can be wrong.
  if (system.hosts.empty())
    return system.names_host.empty() ? "" : "\"names " + system.names_host + "\" without \"host\" lines";
  if (system.names_host.empty()) return "\"host\" lines need \"names HOST\": the host that runs the name server";
  if (system.host(system.names_host) == nullptr)
    return "names " + system.names_host + ", which is no host of the system";
  std::map<std::string, std::string> where;
  for (const Host& h : system.hosts)
    for (const std::string& type : h.types) {
      if (!known(type)) return "host " + h.name + " names " + type + ", which is no component of the system";
      // emplace keeps the first host of a type, so `where[type]` still names that one in the
      // message.
      if (!where.emplace(type, h.name).second) return type + " is on two hosts, " + where[type] + " and " + h.name;
    }
  // The source has no component line of its own, yet it needs a host like the rest.
  std::vector<std::string> all{source_word};
  for (const Component& c : system.components) all.push_back(c.type);
  for (const std::string& type : all)
    if (where.count(type) == 0) return type + " is on no host: name it in a \"host\" line";
  return "";
}

}  // namespace

SystemFile parseSystemFile(const std::string& text, const std::string& name) {
  SystemFile system;
  std::istringstream in(text);
  std::string line;
  std::set<std::string> types;
  // The line that `fail` reports, counted from 1.
  int number = 0;
  auto fail = [&](const std::string& what) {
    throw std::runtime_error(name + ":" + std::to_string(number) + ": " + what);
  };
  while (std::getline(in, line)) {
    ++number;
    // Without a '#', find gives npos and substr keeps the whole line.
    line = line.substr(0, line.find('#'));
    std::istringstream words(line);
    std::vector<std::string> w;
    for (std::string word; words >> word;) w.push_back(word);
    if (w.empty()) continue;
    if (w[0] == "source") {
      if (!(w.size() == 3 && w[1] == "replay") && !(w.size() == 4 && w[1] == "receiver"))
        fail("expected \"source replay TYPE\" or \"source receiver TYPE DEVICE\"");
      (w[1] == "replay" ? system.replay_source : system.receiver_source) = w[2];
      if (w[1] == "receiver") system.receiver_device = w[3];
    } else if (w[0] == "bridge") {
      // Navbridge runs them as "./NAME" in its working directory.
      if (w.size() != 4 || w[2].find('/') != std::string::npos || w[3].find('/') != std::string::npos)
        fail("expected \"bridge TYPE KEEPER PANEL\", the keeper and panel as file names");
      if (!system.bridge.type.empty()) fail("a second bridge");
      system.bridge = {w[1], w[2], w[3]};
    } else if (w[0] == "component") {
      if (w.size() < 2 || w.size() > 3 || (w.size() == 3 && w[2] != "module"))
        fail("expected \"component TYPE\" or \"component TYPE module\"");
      // The insert also records the type, for the checks after the loop. The reserved word is
      // tested first and so never gets into `types`.
      if (w[1] == source_word || !types.insert(w[1]).second)
        fail("component " + w[1] + " is listed twice or takes the name \"source\"");
      system.components.push_back({w[1], w.size() == 3});
    } else if (w[0] == "connect") {
      Link link;
      // portOf fills the link while it checks it; a half-filled link is never stored, as `fail`
      // throws.
      if (w.size() != 3 || !portOf(w[1], &link.out_type, &link.out_port) || !portOf(w[2], &link.in_type, &link.in_port))
        fail("expected \"connect TYPE:OUTPORT TYPE:INPORT\"");
      system.links.push_back(link);
    } else if (w[0] == "host") {
      if (w.size() < 3) fail("expected \"host NAME TYPE...\"");
      for (const Host& h : system.hosts)
        if (h.name == w[1]) fail("host " + w[1] + " is listed twice");
      system.hosts.push_back({w[1], {w.begin() + 2, w.end()}});
    } else if (w[0] == "names") {
      if (w.size() != 2) fail("expected \"names HOST\"");
      if (!system.names_host.empty()) fail("a second \"names\" line");
      system.names_host = w[1];
    } else if (w[0] == "activate") {
      if (w.size() < 2) fail("expected \"activate TYPE...\"");
      // Appended, so several "activate" lines make up one order: "activate A B" and then "activate
      // C" give A, B, C.
      system.activation.insert(system.activation.end(), w.begin() + 1, w.end());
    } else {
      fail("unknown statement \"" + w[0] + "\" (source, component, connect, activate, bridge, host, names)");
    }
  }
  number = 0;
  if (system.replay_source.empty() || system.receiver_source.empty())
    fail("needs both \"source replay TYPE\" and \"source receiver TYPE\"");
  auto known = [&](const std::string& type) { return type == source_word || types.count(type) > 0; };
  for (const Link& link : system.links)
    for (const std::string& type : {link.out_type, link.in_type})
      if (!known(type)) fail("connect names " + type + ", which is no component of the system");
  for (const std::string& type : system.activation)
    if (!known(type)) fail("activate names " + type + ", which is no component of the system");
  // An absent bridge has an empty type, which is never in `types`, so this one test catches both a
  // missing and an unknown bridge.
  if (types.count(system.bridge.type) == 0)
    fail(system.bridge.type.empty() ? "needs \"bridge TYPE KEEPER PANEL\""
                                    : "bridge names " + system.bridge.type + ", which is no component of the system");
  if (const std::string problem = hostsProblem(system, known); !problem.empty()) fail(problem);
  return system;
}

SystemFile readSystemFile(const std::string& path) {
  std::ifstream in(path);
  if (!in) throw std::runtime_error("cannot read the system file " + path + ": " + std::strerror(errno));
  std::stringstream text;
  text << in.rdbuf();
  return parseSystemFile(text.str(), path);
}

SystemFile SystemFile::resolved(const std::string& source) const {
  SystemFile r = *this;
  auto take = [&](std::string& type) {
    if (type == source_word) type = source;
  };
  for (Link& link : r.links) {
    take(link.out_type);
    take(link.in_type);
  }
  for (std::string& type : r.activation) take(type);
  for (Host& h : r.hosts)
    for (std::string& type : h.types) take(type);
  // Plain text "source" was refused as a component name, so the source has to be added here.
  r.components.insert(r.components.begin(), Component{source, false});
  return r;
}

std::string SystemFile::hostOf(const std::string& type) const {
  for (const Host& h : hosts)
    if (std::find(h.types.begin(), h.types.end(), type) != h.types.end()) return h.name;
  return "";
}

// The pointer goes into this object's `hosts` and holds only while that vector is unchanged.
const Host* SystemFile::host(const std::string& name) const {
  for (const Host& h : hosts)
    if (h.name == name) return &h;
  return nullptr;
}

SystemFile SystemFile::forHost(const std::string& name) const {
  if (host(name) == nullptr) {
    std::string names;
    for (const Host& h : hosts) names += (names.empty() ? "" : ", ") + h.name;
    throw std::runtime_error(hosts.empty() ? "the system file names no hosts, so there is no host " + name
                                           : "the system file names no host " + name + " (its hosts: " + names + ")");
  }
  SystemFile r = *this;
  // Looks the type up in this object, not in the copy being cut down.
  auto here = [&](const std::string& type) { return hostOf(type) == name; };
  r.components.erase(
      std::remove_if(r.components.begin(), r.components.end(), [&](const Component& c) { return !here(c.type); }),
      r.components.end());
  r.links.erase(std::remove_if(r.links.begin(), r.links.end(),
                               [&](const Link& l) { return !here(l.out_type) || !here(l.in_type); }),
                r.links.end());
  r.activation.erase(
      std::remove_if(r.activation.begin(), r.activation.end(), [&](const std::string& t) { return !here(t); }),
      r.activation.end());
  r.links_from_others.clear();
  // Goes through the original links, as `r.links` has already lost these. With source on rover and
  // Waycalc on base, "connect source:out Waycalc:in" is in neither host's `links`; it lands here
  // for base and is left out for rover.
  for (const Link& l : links)
    if (here(l.in_type) && !here(l.out_type)) r.links_from_others.push_back(l);
  return r;
}

}  // namespace navsys
