// Names in the CORBA naming service: <host>.host_cxt/<name>.<kind>.
#ifndef RTC_SRC_NAMING_H
#define RTC_SRC_NAMING_H

#include <rtc/Config.h>

#include <omniORB4/CORBA.h>
#include <omniORB4/Naming.hh>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace RTC {

// Name server calls that hang (a stopped omniNames) end after this long.
const unsigned kNamingCallTimeoutMs = 5000;

// The name of this host as the naming layout uses it.
std::string hostName();

// What a ping of a bound object found.
enum class Liveness { Alive, Dead };
// Pings obj with a short time-out: dead when it is unreachable
// (TRANSIENT, COMM_FAILURE, OBJECT_NOT_EXIST), and, with silence_is_death,
// when it does not answer in time.
Liveness ping(CORBA::Object_ptr obj, unsigned timeout_ms, bool silence_is_death = true);

class Naming {
 public:
  Naming(CORBA::ORB_ptr orb, std::vector<config::NameServer> servers, unsigned ping_timeout_ms);

  // Resolves the root context of every name server; false (with a message
  // that says what to do) when none answers.
  bool connect(std::string& error);
  bool connected() const;
  std::string describeServers() const;
  // Whether the last connect or bind that failed did so because no name
  // server answered (nothing listening, or one that does not reply), as
  // opposed to a refusal; what a program that ends on it tells.
  bool unanswered() const { return unanswered_; }

  // Binds obj as <host>.host_cxt/<base><n>.<kind> with the lowest n below
  // `limit` that no live object holds, taking over dead entries (a holder
  // that does not answer within the ping's time-out is not dead). Returns
  // "<base><n>", or "" with a message.
  std::string bindNumbered(const std::string& base, const std::string& kind, CORBA::Object_ptr obj, int limit,
                           std::string& error);
  // Binds obj as <host>.host_cxt/<name>.<kind>; a dead holder is replaced,
  // a live one is an error.
  bool bindFixed(const std::string& name, const std::string& kind, CORBA::Object_ptr obj, std::string& error);
  // Removes the name if it still refers to obj (never someone else's).
  void unbind(const std::string& name, const std::string& kind, CORBA::Object_ptr obj);

  // Every `seconds`, makes sure each name bound through this object is
  // still there, and binds it again where a name server has lost it (one
  // that was restarted, say). A name another live object holds is left to
  // it. Costs one resolve per name and server each time; none when nothing
  // is bound.
  void watch(double seconds);
  void stopWatching();
  // One round of the watch, now.
  void recheck();
  ~Naming();

 private:
  struct Server {
    config::NameServer address;
    CosNaming::NamingContext_var root;
    CosNaming::NamingContext_var host;
    CosNaming::NamingContext_var probe;  // the root again, with a short call time-out
    bool answering = true;
  };
  // A name bound through this object, and where another live object
  // holds it instead (logged once).
  struct Held {
    std::string name;
    std::string kind;
    CORBA::Object_var obj;
    std::vector<bool> yielded;
  };
  CosNaming::NamingContext_ptr hostContext(Server& server);
  // What came of replacing a dead holder: taken; the name changed since it
  // was looked at (look again); or another program is replacing it.
  enum class Takeover { Taken, Changed, Busy };
  Takeover takeOver(CosNaming::NamingContext_ptr context, const std::string& name, const std::string& kind,
                    CORBA::Object_ptr dead, CORBA::Object_ptr obj, const std::set<std::string>* listening);
  // Whether a holder of a name is alive: see take.
  bool alive(CORBA::Object_ptr holder, const std::set<std::string>* listening) const;
  // One attempt to take <name>.<kind> in one server: true when bound to obj.
  // A holder listening on one of `listening` (unixListeners) is alive
  // without a ping.
  bool take(Server& server, const std::string& name, const std::string& kind, CORBA::Object_ptr obj, bool& held_by_live,
            const std::set<std::string>* listening = nullptr);
  void remember(const std::string& name, const std::string& kind, CORBA::Object_ptr obj);
  // Checks every held name in one server; the names bound again there.
  std::string recheck(std::size_t index);

  CORBA::ORB_var orb_;
  std::vector<Server> servers_;
  unsigned ping_timeout_ms_;
  std::string host_;
  std::vector<Held> held_;
  mutable std::mutex mutex_;
  std::atomic<bool> unanswered_{false};

  std::mutex watch_mutex_;
  std::condition_variable watch_wake_;
  bool watch_stop_ = false;
  std::thread watcher_;
};

CosNaming::Name makeName(const std::string& host, const std::string& name, const std::string& kind);
// What to say when a name server does not answer: "is omniNames running?",
// or why its socket cannot be reached ("permission denied (...)").
std::string unreachable(const config::NameServer& server);

}  // namespace RTC

#endif
