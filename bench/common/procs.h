// The processes of a running system as the scheduler and the kernel see
// them: who they are, the CPU time they have used, their peak memory.
#ifndef BENCH_COMMON_PROCS_H
#define BENCH_COMMON_PROCS_H

#include <sys/types.h>

#include <map>
#include <string>
#include <vector>

namespace bench {

struct ProcessInfo {
  pid_t pid = 0;
  std::string program;  // its command name (/proc/PID/comm)
};

// Makes this process the subreaper of what it starts, so that programs
// started in the background by a shell ("./seghold &") stay below it.
// Call before starting anything.
bool becomeSubreaper();

// Every live descendant of this process.
std::vector<ProcessInfo> descendants();

// CPU time of every live thread of a process, in seconds, from the
// scheduler's accounts (nanoseconds, not ticks), and how often its
// threads were put on a CPU; seconds -1 when it is gone.
struct CpuUse {
  double seconds = -1;
  double runs = 0;
};
CpuUse cpuUse(pid_t pid);

// A field of /proc/PID/status in kB ("VmHWM", "VmRSS"); -1 when absent.
long statusKb(pid_t pid, const char* field);

// The path of `program` in a directory of PATH, or empty when it is in none.
std::string findOnPath(const std::string& program);

// CPU seconds of each process now, by pid.
std::map<pid_t, CpuUse> cpuSnapshot(const std::vector<ProcessInfo>& processes);

}  // namespace bench

#endif
