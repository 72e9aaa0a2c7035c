#include "naming/naming.h"
#include "naming/listeners.h"

#include "base/log.h"

#include <rtc/detail/busy_retry.h>
#include <rtc/detail/sockets.h>

#include <omniORB4/minorCode.h>
#include <unistd.h>

#include <set>

namespace RTC {

namespace {
// Bindings of a context listed in one call; the rest come a page at a time.
const CORBA::ULong kListPage = 1000;
// <name>.<kind>.takeover: bound while one program replaces a dead holder.
const char* const kTakeoverKind = ".takeover";
}  // namespace

std::string hostName() {
  char buffer[256] = {0};
  if (::gethostname(buffer, sizeof buffer - 1) != 0 || buffer[0] == '\0') return "localhost";
  return buffer;
}

Liveness ping(CORBA::Object_ptr obj, unsigned timeout_ms, bool silence_is_death) {
  if (CORBA::is_nil(obj)) return Liveness::Dead;
  try {
    omniORB::setClientCallTimeout(obj, timeout_ms);
    return obj->_non_existent() ? Liveness::Dead : Liveness::Alive;
  } catch (const CORBA::TIMEOUT&) {
    // omniORB's way of saying no answer came in time.
    return silence_is_death ? Liveness::Dead : Liveness::Alive;
  } catch (const CORBA::TRANSIENT& e) {
    if (e.minor() == omni::TRANSIENT_CallTimedout && !silence_is_death) return Liveness::Alive;
    return Liveness::Dead;
  } catch (const CORBA::COMM_FAILURE&) {
    return Liveness::Dead;
  } catch (const CORBA::OBJECT_NOT_EXIST&) {
    return Liveness::Dead;
  } catch (const CORBA::SystemException&) {
    // Something answered, if strangely: not ours to take over.
    return Liveness::Alive;
  }
}

std::string unreachable(const config::NameServer& server) {
  const std::string why = server.socket.empty() ? "" : sockets::whyUnreachable(server.socket);
  return why.empty() || why == "no such socket" ? "is omniNames running?" : why;
}

CosNaming::Name makeName(const std::string& host, const std::string& name, const std::string& kind) {
  CosNaming::Name n;
  n.length(2);
  n[0].id = host.c_str();
  n[0].kind = "host_cxt";
  n[1].id = name.c_str();
  n[1].kind = kind.c_str();
  return n;
}

Naming::Naming(CORBA::ORB_ptr orb, std::vector<config::NameServer> servers, unsigned ping_timeout_ms)
    : orb_(CORBA::ORB::_duplicate(orb)), ping_timeout_ms_(ping_timeout_ms), host_(hostName()) {
  for (auto& address : servers) {
    Server server;
    server.address = address;
    servers_.push_back(server);
  }
}

std::string Naming::describeServers() const {
  std::string text;
  for (const auto& server : servers_) {
    if (!text.empty()) text += ",";
    text += config::addressText(server.address);
  }
  return text;
}

bool Naming::connected() const {
  std::lock_guard<std::mutex> lock(mutex_);
  for (const auto& server : servers_) {
    if (!CORBA::is_nil(server.root.in())) return true;
  }
  return false;
}

bool Naming::connect(std::string& error) {
  std::lock_guard<std::mutex> lock(mutex_);
  std::string failures;
  bool any = false;
  bool silent = true;
  for (auto& server : servers_) {
    std::string where = config::addressText(server.address);
    try {
      CORBA::Object_var obj = orb_->string_to_object(config::corbaloc(server.address).c_str());
      omniORB::setClientCallTimeout(obj.in(), kNamingCallTimeoutMs);
      sockets::retryWhileBusy(obj.in(), server.address.socket);
      server.root = CosNaming::NamingContext::_narrow(obj.in());
      sockets::retryWhileBusy(server.root.in(), server.address.socket);
      if (CORBA::is_nil(server.root.in())) {
        failures += "; " + where + " is not a naming service";
        silent = false;
        continue;
      }
      any = true;
      continue;
    } catch (const CORBA::TRANSIENT&) {
      const std::string why = unreachable(server.address);
      failures += "; cannot reach the name server at " + where + ": " + why;
      // A socket refused to us will not answer later either.
      if (why != "is omniNames running?") silent = false;
    } catch (const CORBA::COMM_FAILURE&) {
      failures += "; the connection to the name server at " + where + " failed: is omniNames running?";
    } catch (const CORBA::TIMEOUT&) {
      failures += "; the name server at " + where + " does not answer: is omniNames stopped?";
    } catch (const CORBA::OBJECT_NOT_EXIST&) {
      failures += "; " + where + " has no naming service";
      silent = false;
    } catch (const CORBA::SystemException& e) {
      failures += "; the name server at " + where + " failed (" + e._name() + ")";
      silent = false;
    }
    server.root = CosNaming::NamingContext::_nil();
  }
  if (!any) error = failures.empty() ? "no name server configured" : failures.substr(2);
  unanswered_ = !any && !servers_.empty() && silent;
  return any;
}

CosNaming::NamingContext_ptr Naming::hostContext(Server& server) {
  if (!CORBA::is_nil(server.host.in())) return server.host.in();
  CosNaming::Name n;
  n.length(1);
  n[0].id = host_.c_str();
  n[0].kind = "host_cxt";
  CosNaming::NamingContext_var context;
  // Mostly there already: looked up first, made only when missing.
  try {
    CORBA::Object_var obj = server.root->resolve(n);
    context = CosNaming::NamingContext::_narrow(obj.in());
  } catch (const CosNaming::NamingContext::NotFound&) {
    try {
      context = server.root->bind_new_context(n);
    } catch (const CosNaming::NamingContext::AlreadyBound&) {
      CORBA::Object_var obj = server.root->resolve(n);
      context = CosNaming::NamingContext::_narrow(obj.in());
    }
  }
  omniORB::setClientCallTimeout(context.in(), kNamingCallTimeoutMs);
  sockets::retryWhileBusy(context.in(), server.address.socket);
  server.host = context;
  return server.host.in();
}

namespace {

CosNaming::Name leaf(const std::string& name, const std::string& kind) {
  CosNaming::Name n;
  n.length(1);
  n[0].id = name.c_str();
  n[0].kind = kind.c_str();
  return n;
}

// The numbers N of <base>N.<kind> bound in the context now: one call for
// each thousand bindings.
std::set<int> boundNumbers(CosNaming::NamingContext_ptr context, const std::string& base, const std::string& kind) {
  std::set<int> numbers;
  const auto note = [&](const CosNaming::BindingList& list) {
    for (CORBA::ULong i = 0; i < list.length(); ++i) {
      const CosNaming::Name& n = list[i].binding_name;
      if (n.length() != 1 || kind != n[0].kind.in()) continue;
      const std::string id = n[0].id.in();
      if (id.size() <= base.size() || id.compare(0, base.size(), base) != 0) continue;
      const std::string digits = id.substr(base.size());
      if (digits.find_first_not_of("0123456789") != std::string::npos || (digits.size() > 1 && digits[0] == '0') ||
          digits.size() > 9)
        continue;
      numbers.insert(std::stoi(digits));
    }
  };
  CosNaming::BindingList_var list;
  CosNaming::BindingIterator_var rest;
  context->list(kListPage, list.out(), rest.out());
  note(list.in());
  if (CORBA::is_nil(rest.in())) return numbers;
  try {
    while (rest->next_n(kListPage, list.out())) note(list.in());
    rest->destroy();
  } catch (...) {
    try {
      rest->destroy();
    } catch (...) {
    }
    throw;
  }
  return numbers;
}

// Bind-or-fail, atomic in the name server: false when the name is bound.
bool bindIfFree(CosNaming::NamingContext_ptr context, const std::string& name, const std::string& kind,
                CORBA::Object_ptr obj) {
  try {
    context->bind(leaf(name, kind), obj);
    return true;
  } catch (const CosNaming::NamingContext::AlreadyBound&) {
    return false;
  }
}

// A number that was free when the context was listed: held now only by a
// program that has just started, which is not asked. Looked up before the
// bind: programs started together race up the same numbers, and a refused
// bind costs the name server far more than a look-up (it reads our
// reference first).
bool bindIfUnbound(CosNaming::NamingContext_ptr context, const std::string& name, const std::string& kind,
                   CORBA::Object_ptr obj) {
  try {
    CORBA::Object_var holder = context->resolve(leaf(name, kind));
    return false;
  } catch (const CosNaming::NamingContext::NotFound&) {
    return bindIfFree(context, name, kind, obj);
  }
}

}  // namespace

bool Naming::alive(CORBA::Object_ptr holder, const std::set<std::string>* listening) const {
  // A listener on its socket is alive enough; otherwise one ping, which a
  // dead holder fails at once. One that does not answer in time is busy or
  // stopped, not gone: a program starting on a loaded host may take a
  // second to answer.
  return (listening != nullptr && listensOn(holder, *listening)) ||
         ping(holder, ping_timeout_ms_, false) == Liveness::Alive;
}

Naming::Takeover Naming::takeOver(CosNaming::NamingContext_ptr context, const std::string& name,
                                  const std::string& kind, CORBA::Object_ptr dead, CORBA::Object_ptr obj,
                                  const std::set<std::string>* listening) {
  // rebind replaces whatever is there: two programs that found the same
  // dead holder would both take its name. Only the one that holds the
  // guard name may look again and replace it.
  const CosNaming::Name n = leaf(name, kind);
  const std::string guard_kind = kind + kTakeoverKind;
  const CosNaming::Name guard = leaf(name, guard_kind);
  if (!bindIfFree(context, name, guard_kind, obj)) {
    // Held by a program taking the name over now, or left by one that
    // died doing so: a guard is a name like any other, and a dead holder's
    // is taken over the same way.
    CORBA::Object_var holder;
    try {
      holder = context->resolve(guard);
    } catch (const CosNaming::NamingContext::NotFound&) {
      return Takeover::Changed;
    }
    if (alive(holder.in(), listening) ||
        takeOver(context, name, guard_kind, holder.in(), obj, listening) != Takeover::Taken)
      return Takeover::Busy;
  }
  Takeover result = Takeover::Changed;
  try {
    try {
      CORBA::Object_var again = context->resolve(n);
      if (again->_is_equivalent(dead)) {
        context->rebind(n, obj);
        RTC_LOG(Info, "taking over the name %s.%s of a dead object", name.c_str(), kind.c_str());
        result = Takeover::Taken;
      }
    } catch (const CosNaming::NamingContext::NotFound&) {
    }
    context->unbind(guard);
  } catch (...) {
    try {
      context->unbind(guard);
    } catch (...) {
    }
    throw;
  }
  return result;
}

bool Naming::take(Server& server, const std::string& name, const std::string& kind, CORBA::Object_ptr obj,
                  bool& held_by_live, const std::set<std::string>* listening) {
  held_by_live = false;
  CosNaming::NamingContext_ptr context = hostContext(server);
  const CosNaming::Name n = leaf(name, kind);
  for (int attempt = 0; attempt < 3; ++attempt) {
    // Looked up first: a name is mostly held (see bindIfUnbound).
    CORBA::Object_var holder;
    try {
      holder = context->resolve(n);
    } catch (const CosNaming::NamingContext::NotFound&) {
      if (bindIfFree(context, name, kind, obj)) return true;
      continue;  // bound meanwhile: look again
    }
    if (holder->_is_equivalent(obj)) return true;
    if (alive(holder.in(), listening)) {
      held_by_live = true;
      return false;
    }
    switch (takeOver(context, name, kind, holder.in(), obj, listening)) {
      case Takeover::Taken:
        return true;
      case Takeover::Busy:
        held_by_live = true;
        return false;
      case Takeover::Changed:
        continue;
    }
  }
  held_by_live = true;  // others keep winning this name: leave it to them
  return false;
}

std::string Naming::bindNumbered(const std::string& base, const std::string& kind, CORBA::Object_ptr obj, int limit,
                                 std::string& error) {
  std::lock_guard<std::mutex> lock(mutex_);
  unanswered_ = false;
  Server* primary = nullptr;
  for (auto& server : servers_) {
    if (!CORBA::is_nil(server.root.in())) {
      primary = &server;
      break;
    }
  }
  if (primary == nullptr) {
    error = "no name server is connected";
    return "";
  }
  try {
    // Only the holders listed here can be dead; a name bound since is a
    // program that has just started. So a free number costs one bind, a
    // held one a bind and a resolve, and only a dead holder a ping.
    const std::set<int> listed = boundNumbers(hostContext(*primary), base, kind);
    const std::set<std::string> listening = listed.empty() ? std::set<std::string>() : unixListeners();
    for (int number = 0; number < limit; ++number) {
      std::string name = base + std::to_string(number);
      bool held = false;
      if (listed.count(number) == 0) {
        if (!bindIfUnbound(hostContext(*primary), name, kind, obj)) continue;
      } else if (!take(*primary, name, kind, obj, held, &listening)) {
        continue;
      }
      remember(name, kind, obj);
      for (auto& server : servers_) {
        if (&server == primary || CORBA::is_nil(server.root.in())) continue;
        try {
          take(server, name, kind, obj, held);
          if (held)
            RTC_LOG(Warn, "%s.%s is held by another object at %s", name.c_str(), kind.c_str(),
                    config::addressText(server.address).c_str());
        } catch (const CORBA::Exception& e) {
          RTC_LOG(Warn, "cannot bind %s at %s (%s)", name.c_str(), config::addressText(server.address).c_str(),
                  e._name());
        }
      }
      return name;
    }
    error = "max_instance " + std::to_string(limit) + " reached: " + base + "0 to " + base + std::to_string(limit - 1) +
            " are all held by live objects";
  } catch (const CORBA::TRANSIENT&) {
    error = "cannot reach the name server at " + describeServers() + ": is omniNames running?";
    unanswered_ = true;
  } catch (const CORBA::COMM_FAILURE&) {
    error = "the connection to the name server at " + describeServers() + " failed: is omniNames running?";
    unanswered_ = true;
  } catch (const CORBA::TIMEOUT&) {
    error = "the name server at " + describeServers() + " does not answer: is omniNames stopped?";
    unanswered_ = true;
  } catch (const CORBA::Exception& e) {
    error = std::string("the name server refused the name (") + e._name() + ")";
  }
  return "";
}

bool Naming::bindFixed(const std::string& name, const std::string& kind, CORBA::Object_ptr obj, std::string& error) {
  std::lock_guard<std::mutex> lock(mutex_);
  unanswered_ = false;
  bool bound = false;
  for (auto& server : servers_) {
    if (CORBA::is_nil(server.root.in())) continue;
    std::string where = config::addressText(server.address);
    try {
      bool held = false;
      if (take(server, name, kind, obj, held)) {
        bound = true;
      } else {
        error = host_ + ".host_cxt/" + name + "." + kind + " is held by a live object at " + where;
        return false;
      }
    } catch (const CORBA::Exception& e) {
      error = "cannot bind " + name + "." + kind + " at " + where + " (" + e._name() + ")";
      unanswered_ =
          CORBA::TRANSIENT::_downcast(&e) || CORBA::COMM_FAILURE::_downcast(&e) || CORBA::TIMEOUT::_downcast(&e);
    }
  }
  if (bound) remember(name, kind, obj);
  return bound;
}

void Naming::remember(const std::string& name, const std::string& kind, CORBA::Object_ptr obj) {
  Held held;
  held.name = name;
  held.kind = kind;
  held.obj = CORBA::Object::_duplicate(obj);
  held.yielded.assign(servers_.size(), false);
  held_.push_back(held);
}

void Naming::unbind(const std::string& name, const std::string& kind, CORBA::Object_ptr obj) {
  std::lock_guard<std::mutex> lock(mutex_);
  for (auto it = held_.begin(); it != held_.end(); ++it) {
    if (it->name == name && it->kind == kind && (CORBA::is_nil(obj) || it->obj->_is_equivalent(obj))) {
      held_.erase(it);  // the watch no longer binds it
      break;
    }
  }
  for (auto& server : servers_) {
    if (CORBA::is_nil(server.root.in())) continue;
    // A second try: the name server closes idle connections (after a long
    // pause of this process, say), and the first call may meet the old one.
    for (int attempt = 0; attempt < 2; ++attempt) {
      try {
        CosNaming::NamingContext_ptr context = hostContext(server);
        const CosNaming::Name n = leaf(name, kind);
        CORBA::Object_var holder = context->resolve(n);
        if (CORBA::is_nil(obj) || holder->_is_equivalent(obj)) context->unbind(n);
        break;
      } catch (const CosNaming::NamingContext::NotFound&) {
        break;
      } catch (const CORBA::SystemException& e) {
        if (attempt == 0 && (CORBA::COMM_FAILURE::_downcast(&e) || CORBA::TRANSIENT::_downcast(&e))) continue;
        RTC_LOG(Warn, "cannot unbind %s.%s at %s (%s): remove it with rtc-ctl clean", name.c_str(), kind.c_str(),
                config::addressText(server.address).c_str(), e._name());
        break;
      } catch (const CORBA::Exception& e) {
        RTC_LOG(Warn, "cannot unbind %s.%s at %s (%s)", name.c_str(), kind.c_str(),
                config::addressText(server.address).c_str(), e._name());
        break;
      }
    }
  }
}

}  // namespace RTC
