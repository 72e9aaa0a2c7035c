/*
 * Finds the components and managers bound in the configured name servers. walk() goes through the
 * servers in order and one level down into their host contexts, and returns each name with the
 * context that holds it, so resolve() and unbind() need no second search. Time-outs belong to
 * object references: the call time-out is the usual one, and probe() swaps in the shorter ping
 * time-out for its question. One server's failure becomes a warning as long as another server
 * could be listed.
 */
#include "naming.h"

#include "errors.h"

#include <rtc/detail/busy_retry.h>
#include <rtc/Config.h>

namespace rtc_client {
namespace detail {
namespace {

// Joins id and kind with a dot: id "vm" and kind "host_cxt" give "vm.host_cxt". An empty kind adds
// no dot.
std::string text(const CosNaming::NameComponent& part) {
  std::string out = part.id.in();
  if (*part.kind.in()) out += std::string(".") + part.kind.in();
  return out;
}

// Compares only the kind of a one-part name; the caller checks separately that the binding is a
// context.
bool isContext(const CosNaming::Binding& b, const char* kind) {
  return b.binding_name.length() == 1 && std::string(b.binding_name[0].kind.in()) == kind;
}

// A name server as the layer reads it: "host[:port]", "ssl:host[:port]" or
// "unix:/path".
RTC::config::NameServer readServer(const std::string& server) {
  std::vector<RTC::config::NameServer> one;
  std::string error;
  // Each option entry must hold exactly one server, so a comma-separated list is refused here even
  // when it parses.
  if (!RTC::config::parseNameServers(server, one, error) || one.size() != 1)
    throw Error(Error::Kind::BadAddress, error.empty() ? "bad name server '" + server + "'" : error);
  return one.front();
}

}  // namespace

void setTimeout(CORBA::Object_ptr object, double seconds) {
  // omniORB counts in milliseconds: 2.5 seconds becomes 2500, and a fraction of a millisecond is
  // cut off.
  if (!CORBA::is_nil(object)) omniORB::setClientCallTimeout(object, static_cast<CORBA::ULong>(seconds * 1000));
}

Naming::Naming(CORBA::ORB_ptr orb, const Options& options) : orb_(CORBA::ORB::_duplicate(orb)), options_(options) {
  // Puts every address into one written form, so messages and entries agree however it was typed.
  // A bad address throws from the constructor, before any server is contacted.
  for (auto& s : options_.nameservers) s = RTC::config::addressText(readServer(s));
}

std::string Naming::where() const {
  if (options_.nameservers.size() == 1) return nameServer(options_.nameservers[0]).what;
  std::string list;
  for (const auto& s : options_.nameservers) list += (list.empty() ? "" : ", ") + s;
  return "any name server (" + list + ")";
}

std::vector<Bound> Naming::walk(std::vector<std::string>& warnings) {
  std::vector<Bound> found;
  std::vector<Error> failures;
  for (const auto& server : options_.nameservers) {
    // The inner try turns whatever was raised into an Error; the outer one stores it so that the
    // loop goes on to the next server. Names found before the failure stay in the result.
    try {
      try {
        const RTC::config::NameServer address = readServer(server);
        CORBA::Object_var obj = orb_->string_to_object(RTC::config::corbaloc(address).c_str());
        // An unchecked narrow asks the server nothing, so the time-out is in place before the
        // first remote call.
        CosNaming::NamingContext_var root = CosNaming::NamingContext::_unchecked_narrow(obj);
        setTimeout(root, options_.call_timeout);
        RTC::sockets::retryWhileBusy(root, address.socket);
        CosNaming::BindingList_var hosts;
        CosNaming::BindingIterator_var more;
        root->list(100000, hosts.out(), more.out());
        for (CORBA::ULong h = 0; h < hosts->length(); ++h) {
          if (hosts[h].binding_type != CosNaming::ncontext || !isContext(hosts[h], "host_cxt")) continue;
          CORBA::Object_var ctx_obj = root->resolve(hosts[h].binding_name);
          CosNaming::NamingContext_var ctx = CosNaming::NamingContext::_narrow(ctx_obj);
          if (CORBA::is_nil(ctx)) continue;
          setTimeout(ctx, options_.call_timeout);
          RTC::sockets::retryWhileBusy(ctx, address.socket);
          CosNaming::BindingList_var names;
          CosNaming::BindingIterator_var rest;
          ctx->list(100000, names.out(), rest.out());
          for (CORBA::ULong n = 0; n < names->length(); ++n) {
            const CosNaming::Binding& b = names[n];
            if (b.binding_type != CosNaming::nobject || b.binding_name.length() != 1) continue;
            const std::string kind = b.binding_name[0].kind.in();
            if (kind != "rtc" && kind != "mgr") continue;
            Bound bound;
            bound.entry.kind = kind == "rtc" ? Entry::Kind::Component : Entry::Kind::Manager;
            bound.entry.name = b.binding_name[0].id.in();
            bound.entry.host = hosts[h].binding_name[0].id.in();
            bound.entry.path = text(hosts[h].binding_name[0]) + "/" + text(b.binding_name[0]);
            bound.entry.server = server;
            // ctx releases its reference at the end of this round, so the entry needs one of its
            // own.
            bound.context = CosNaming::NamingContext::_duplicate(ctx);
            bound.name = b.binding_name;
            found.push_back(bound);
          }
          // An iterator is an object inside the name server and stays there until it is destroyed.
          if (!CORBA::is_nil(rest)) rest->destroy();
        }
        if (!CORBA::is_nil(more)) more->destroy();
      } catch (...) {
        rethrowAsError("cannot list the names", nameServer(server), options_.call_timeout);
      }
    } catch (const Error& e) {
      failures.push_back(e);
    }
  }
  // True only when every server failed. With two servers and one failure, the other's names are
  // returned and the failure goes into warnings.
  if (failures.size() == options_.nameservers.size()) {
    // A server that refuses the connection says it plainly; anything else
    // (a hung server, a broken one) keeps its own message.
    if (failures.size() == 1 && failures[0].kind() == Error::Kind::Unreachable &&
        std::string(failures[0].what()).find("cannot reach") != std::string::npos)
      throw Error(Error::Kind::Unreachable,
                  "cannot reach " + where() + ": " + nameServer(options_.nameservers[0]).gone);
    std::string all;
    for (const auto& f : failures) all += (all.empty() ? "" : "; ") + std::string(f.what());
    throw Error(Error::Kind::Unreachable, all);
  }
  for (const auto& f : failures) warnings.push_back(f.what());
  return found;
}

// The caller owns the returned reference and must release it. Broker exceptions pass through
// unchanged.
CORBA::Object_ptr Naming::resolve(const Bound& bound) {
  CORBA::Object_ptr obj = bound.context->resolve(bound.name);
  setTimeout(obj, options_.call_timeout);
  return obj;
}

// The state starts as Dead, so the three empty handlers leave that answer standing. They must come
// before the general CORBA handler, which takes everything else, CORBA::TIMEOUT included, as
// NoAnswer.
State Naming::probe(CORBA::Object_ptr object, const std::function<State()>& ask) {
  if (CORBA::is_nil(object)) return State::Dead;
  State state = State::Dead;
  setTimeout(object, options_.ping_timeout);
  try {
    if (ask)
      state = ask();
    else
      state = object->_non_existent() ? State::Dead : State::Inactive;
  } catch (const CORBA::TRANSIENT&) {
  } catch (const CORBA::COMM_FAILURE&) {
  } catch (const CORBA::OBJECT_NOT_EXIST&) {
  } catch (const CORBA::Exception&) {
    state = State::NoAnswer;
  }
  // The same reference may serve ordinary calls afterwards, so it gets its longer time-out back.
  setTimeout(object, options_.call_timeout);
  return state;
}

void Naming::unbind(const Bound& bound) {
  try {
    bound.context->unbind(bound.name);
  } catch (const CosNaming::NamingContext::NotFound&) {
    // Someone else removed it first: what we wanted.
  } catch (...) {
    rethrowAsError("cannot unbind " + bound.entry.path, nameServer(bound.entry.server), options_.call_timeout);
  }
}

}  // namespace detail
}  // namespace rtc_client
