// Supervision of a running system: a program that dies is told, started
// again after a pause, its name taken over, its connections restored and
// it is activated again, so the data flow resumes by itself.
#ifndef NAVSYS_SUPERVISE_H
#define NAVSYS_SUPERVISE_H

#include "remote_watch.h"
#include "restart_policy.h"
#include "run.h"

#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace navsys {

class Supervisor {
 public:
  explicit Supervisor(Run& run, RestartRules rules = RestartRules());

  // Called often from the watch loop with what the remote watch last
  // found: notices deaths, restarts what is due, follows a restart until
  // its program has rejoined, and tells the name server's silence. Never
  // waits long itself: a restart goes one step at each call.
  void look(const Answers& answers);
  // For the status line: programs that are not running, "" when all are.
  std::string note() const;
  // Whether the name server has not answered for a while.
  bool namesSilent() const { return names_silent_; }

 private:
  struct Watched {
    explicit Watched(RestartPolicy p) : policy(p) {}
    RestartPolicy policy;
    double started = 0;  // run.seconds() at its last start
    double due = 0;      // when a pending restart is to happen
    // Started again and not yet rejoined: until when it may take to bind.
    std::optional<double> coming;
    std::map<std::string, long> pids;  // what namesKnown learnt meanwhile
    bool manager_bound = false;
    std::vector<std::string> types;  // what it is to hold again
    // Its restart waits for the name server, and the pause between tries.
    bool waits = false;
    double wait_pause = 0;
    long rounds_at = 0;  // the remote watch's rounds when it was started
  };

  void lookAtNames(const Answers& answers);
  void died(Process& p);
  // The restart of `p` ended (or could not start) only because the name
  // server did not answer: tried again later, not counted as a death.
  void waitForNames(Process& p);
  void restart(Process& p);
  // One step of a restart under way: rejoined, waiting, or failed.
  void follow(Process& p);
  // Its program ended before it rejoined.
  void endedComing(Process& p);
  void failed(Process& p, const std::string& why);
  void restartComponents(Process& p);
  void rejoined(Process& p);
  void restartPanel(Process& p);
  // Connects every link of the system file that touches one of `types`
  // and activates those types in the file's order. A link whose other end
  // is stopped or silent is left pending, `p` waiting for it.
  void rejoin(const Process& p, const std::vector<std::string>& types);
  // Connects the pending links whose other end answers again.
  void connectPending();
  // The program that holds a type's component; null when none does now.
  const Process* holder(const std::string& type) const;
  // Whether the program that holds a type is stopped or its calls fail.
  bool silent(const std::string& type) const;
  Watched& watched(const Process& p);

  // A helper a restarted bridge was asked to start, to be found in its
  // process group.
  struct Asked {
    pid_t group;
    std::string log;
    std::string name;
  };

  // A link a rejoin left for later, its other end not answering.
  struct Pending {
    Link link;
    std::string waiter, peer;  // program names
    bool told = false;         // its failure to connect, once
  };

  Run& run_;
  RestartRules rules_;
  std::vector<Pending> pending_;
  std::set<std::string> silent_instances_;  // the remote watch's, last look
  bool names_silent_ = false;
  bool names_answered_ = true;              // the last call of the remote watch
  long rounds_ = 0;                         // of the remote watch, so far
  std::map<std::string, Watched> watched_;  // by process name
  std::vector<Asked> asked_;
};

}  // namespace navsys

#endif
