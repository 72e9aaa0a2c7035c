/*
 * Finds the processes below the calling one and reads their CPU time and memory from /proc. The
 * list from descendants() can go to cpuSnapshot(), which asks cpuUse() about each pid, so that two
 * snapshots can be compared pid by pid. A process may end between two reads, so a file that is
 * gone gives -1 or an empty name and not an exception.
 */
#include "procs.h"

#include <dirent.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

namespace bench {

namespace {

pid_t parentOf(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // "PID (comm) S PPID ...": the command may hold spaces and parentheses.
  const auto close = text.rfind(')');
  if (close == std::string::npos) return -1;
  std::istringstream rest(text.substr(close + 1));
  char state = 0;
  pid_t parent = -1;
  rest >> state >> parent;
  // A zombie gets -1, so the walk in descendants() never leads from it to us and it is not listed.
  return state == 'Z' ? -1 : parent;
}

std::string commandOf(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/comm");
  std::string name;
  std::getline(in, name);
  return name;
}

}  // namespace

bool becomeSubreaper() { return prctl(PR_SET_CHILD_SUBREAPER, 1) == 0; }

std::vector<ProcessInfo> descendants() {
  std::map<pid_t, pid_t> parents;
  if (DIR* proc = opendir("/proc")) {
    while (dirent* e = readdir(proc)) {
      // atoi gives 0 for entries such as "self" or "meminfo", which the next test drops.
      const pid_t pid = static_cast<pid_t>(std::atoi(e->d_name));
      if (pid > 0) parents[pid] = parentOf(pid);
    }
    closedir(proc);
  }
  std::vector<ProcessInfo> out;
  const pid_t self = getpid();
  for (const auto& [pid, parent] : parents) {
    // Walk up to us, or to the top.
    pid_t up = parent;
    // The map is filled one process at a time, so a reused pid could close a loop; 64 steps bound
    // the walk. With us as 100, a shell 200 and its program 300, up goes from 200 to 100 and 300
    // is listed. Our own walk starts at our parent, so we are not in the list.
    for (int depth = 0; up > 1 && up != self && depth < 64; ++depth) {
      auto it = parents.find(up);
      up = it == parents.end() ? -1 : it->second;
    }
    if (up == self) out.push_back({pid, commandOf(pid)});
  }
  return out;
}

CpuUse cpuUse(pid_t pid) {
  CpuUse use;
  const std::string dir = "/proc/" + std::to_string(pid) + "/task";
  DIR* tasks = opendir(dir.c_str());
  if (tasks == nullptr) return use;
  // Replaces the -1 that means gone. A thread that ends before its schedstat is read adds nothing.
  use.seconds = 0;
  while (dirent* e = readdir(tasks)) {
    if (e->d_name[0] == '.') continue;
    // "on-CPU ns, waiting ns, times run"
    std::ifstream in(dir + "/" + e->d_name + "/schedstat");
    double ns = 0, waited = 0, runs = 0;
    if (in >> ns >> waited >> runs) {
      use.seconds += ns * 1e-9;
      use.runs += runs;
    }
  }
  closedir(tasks);
  return use;
}

long statusKb(pid_t pid, const char* field) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  const std::string prefix = std::string(field) + ":";
  for (std::string line; std::getline(in, line);) {
    // The colon makes the whole field name match, and atol skips the blanks and stops at the unit:
    // "VmHWM:   1234 kB" gives 1234.
    if (line.compare(0, prefix.size(), prefix) == 0) return std::atol(line.c_str() + prefix.size());
  }
  return -1;
}

std::map<pid_t, CpuUse> cpuSnapshot(const std::vector<ProcessInfo>& processes) {
  std::map<pid_t, CpuUse> out;
  for (const auto& p : processes) out[p.pid] = cpuUse(p.pid);
  return out;
}

std::string findOnPath(const std::string& program) {
  const char* path = std::getenv("PATH");
  std::istringstream dirs(path ? path : "/usr/bin:/bin");
  for (std::string dir; std::getline(dirs, dir, ':');) {
    // An empty entry in PATH stands for the current directory.
    const std::string candidate = (dir.empty() ? "." : dir) + "/" + program;
    if (access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return "";
}

}  // namespace bench
