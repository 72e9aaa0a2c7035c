/*
 * Tells from the kernel's socket table whether an object's Unix socket has a listener, without
 * calling the object. One function collects the listening paths, another extracts the paths from
 * an object reference, and listensOn looks for a match between them. The set is a snapshot passed
 * in by the caller, so one read can serve many objects.
 */
#include "naming/listeners.h"

#include <omniORB4/giopEndpoint.h>
#include <omniORB4/omniIOR.h>
#include <omniORB4/omniObjRef.h>

#include <fstream>
#include <sstream>

namespace RTC {

namespace {
// __SO_ACCEPTCON in the table's flags: the socket listens.
const unsigned long kListening = 0x10000;
const std::string kUnixPrefix = "giop:unix:";
}  // namespace

std::set<std::string> unixListeners() {
  std::set<std::string> paths;
  std::ifstream table("/proc/net/unix");
  std::string line;
  std::getline(table, line);  // the heading
  while (std::getline(table, line)) {
    // Num RefCount Protocol Flags Type St Inode Path
    std::istringstream fields(line);
    std::string num, refs, protocol, type, state, inode;
    unsigned long flags = 0;
    if (!(fields >> num >> refs >> protocol >> std::hex >> flags >> type >> state >> inode)) continue;
    if ((flags & kListening) == 0) continue;
    std::string path;
    // Takes the rest of the line, so a path with spaces stays whole; an unnamed socket leaves it
    // empty.
    std::getline(fields >> std::ws, path);
    if (!path.empty() && path[0] == '/') paths.insert(path);
  }
  return paths;
}

std::vector<std::string> unixPaths(CORBA::Object_ptr obj) {
  std::vector<std::string> paths;
  if (CORBA::is_nil(obj) || obj->_PR_getobj() == nullptr) return paths;
  omniIOR* ior = obj->_PR_getobj()->_getIOR();
  for (omni::giopAddress* address : ior->getIORInfo()->addresses()) {
    const std::string text = address->address();
    // "giop:unix:/tmp/a" yields "/tmp/a", the form the kernel's table uses.
    if (text.compare(0, kUnixPrefix.size(), kUnixPrefix) == 0) paths.push_back(text.substr(kUnixPrefix.size()));
  }
  ior->release();
  return paths;
}

bool listensOn(CORBA::Object_ptr obj, const std::set<std::string>& listening) {
  for (const auto& path : unixPaths(obj))
    if (listening.count(path) != 0) return true;
  return false;
}

}  // namespace RTC
