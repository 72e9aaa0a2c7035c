// The remote side of a component: profile, life cycle, rate, ports.
#include "base/access.h"
#include "remote/servants.h"

#include <rtc/detail/bounds.h>
#include <rtc/Config.h>
#include <rtc/detail/faults.h>

#include "component/component_impl.h"
#include "component/exec_context.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>

namespace RTC {

namespace {

// Any value outside the first three, ERROR included, becomes Error, so a remote caller's state
// always maps to a local one.
LifeCycleState fromRemote(Remote::LifeCycleState state) {
  switch (state) {
    case Remote::CREATED:
      return LifeCycleState::Created;
    case Remote::INACTIVE:
      return LifeCycleState::Inactive;
    case Remote::ACTIVE:
      return LifeCycleState::Active;
    default:
      return LifeCycleState::Error;
  }
}

}  // namespace

Remote::LifeCycleState toRemote(LifeCycleState state) {
  switch (state) {
    case LifeCycleState::Created:
      return Remote::CREATED;
    case LifeCycleState::Inactive:
      return Remote::INACTIVE;
    case LifeCycleState::Active:
      return Remote::ACTIVE;
    case LifeCycleState::Error:
      return Remote::ERROR;
  }
  // Reached only by a value that is none of the four enumerators; the peer then sees ERROR.
  return Remote::ERROR;
}

// Makes one port servant for each port, in the component's own order, so a servant's place in
// ports_ is the index it was made with and the one get_port takes.
ComponentServant::ComponentServant(std::shared_ptr<ComponentLink> link, RTObject_impl& component)
    : link_(std::move(link)) {
  const auto& ports = component.ports();
  for (CORBA::ULong i = 0; i < ports.size(); ++i) ports_.push_back(PortServantBase::make(link_, *ports[i], i));
}

std::vector<PortableServer::Servant_var<InPortServant>> ComponentServant::inPorts() const {
  std::vector<PortableServer::Servant_var<InPortServant>> in;
  for (const auto& port : ports_) {
    if (auto* servant = dynamic_cast<InPortServant*>(port.in())) {
      // Servant_var gives up one reference when it is destroyed, so one is added for it here;
      // without that, dropping the returned vector would take away the reference ports_ holds.
      servant->_add_ref();
      in.emplace_back(servant);
    }
  }
  return in;
}

// Ports go first, so their references can be handed out by the time this servant can be called.
// The POA takes its own reference on activation, and _remove_ref then drops the one from
// construction: from there on the POA, and whoever else holds a reference, keep the servant alive.
void ComponentServant::activate(PortableServer::POA_ptr poa) {
  for (auto& port : ports_) port->activate(poa);
  oid_ = poa->activate_object(this);
  CORBA::Object_var obj = poa->id_to_reference(oid_.in());
  ref_ = Remote::RTComponent::_narrow(obj.in());
  _remove_ref();
}

// The exclusive lock is granted only when no withComponent call is running, and each later one
// finds null and throws OBJECT_NOT_EXIST. So once this block ends, no call made through the link
// uses the component. The lock is released before the POA is called.
void ComponentServant::deactivate(PortableServer::POA_ptr poa) {
  {
    std::unique_lock<std::shared_mutex> lock(link_->mutex);
    link_->component = nullptr;
  }
  for (auto& port : ports_) port->deactivate(poa);
  // A CORBA error here, such as an object that is no longer active, must not stop the teardown:
  // the link is already cut.
  try {
    poa->deactivate_object(oid_.in());
  } catch (const CORBA::Exception&) {
  }
}

// All that comes from the component is copied into the profile under the link's lock. The ports
// are asked after it is released, through their servants, which this object holds itself. The _var
// frees the half-filled profile if anything throws on the way.
Remote::ComponentProfile* ComponentServant::get_profile() {
  Remote::ComponentProfile_var p = new Remote::ComponentProfile;
  withComponent(*link_, [&](RTObject_impl& component) {
    p->instance_name = component.getInstanceName().c_str();
    const Properties& profile = component.getProperties();
    // A component without type_name is shown under its implementation_id.
    p->type_name = profile.getProperty("type_name", profile.getProperty("implementation_id")).c_str();
    auto entries = profile.entries();
    const Properties status = component.status();
    // Status entries are appended after the profile's, not merged: a name found in both is sent
    // twice.
    entries.insert(entries.end(), status.entries().begin(), status.entries().end());
    p->properties.length(static_cast<CORBA::ULong>(entries.size()));
    for (CORBA::ULong i = 0; i < entries.size(); ++i) {
      p->properties[i].name = entries[i].first.c_str();
      p->properties[i].value = entries[i].second.c_str();
    }
    p->state = toRemote(component.state());
    ExecutionContext* context = implOf(component).context;
    p->rate = context != nullptr ? context->rate() : 0.0;
    p->pid = static_cast<CORBA::Long>(::getpid());
  });
  p->ports.length(static_cast<CORBA::ULong>(ports_.size()));
  for (CORBA::ULong i = 0; i < ports_.size(); ++i) {
    Remote::PortProfile_var port = ports_[i]->profile();
    // The sequence takes a deep copy, and the _var frees the port's own profile at the end of each
    // round.
    p->ports[i] = port.in();
  }
  return p._retn();
}

Remote::LifeCycleState ComponentServant::get_state() {
  return withComponent(*link_, [](RTObject_impl& component) { return toRemote(component.state()); });
}

// The states that cannot be activated are refused first, each with its own reason, because the
// context's activate() tells only yes or no. Inactive and Active both go on to the context.
void ComponentServant::activate() {
  checkFault("activate");
  withComponent(*link_, [&](RTObject_impl& component) {
    const std::string& name = component.getInstanceName();
    switch (component.state()) {
      case LifeCycleState::Created:
        throw failure("cannot activate " + name + ": it is not initialised yet");
      case LifeCycleState::Error:
        throw failure("cannot activate " + name + ": it is in ERROR; reset it first");
      default:
        break;
    }
    if (component.exitRequested()) throw failure("cannot activate " + name + ": it is exiting");
    ExecutionContext* context = implOf(component).context;
    if (context == nullptr || !context->activate())
      throw failure("cannot activate " + name + ": it has no running execution context");
  });
}

void ComponentServant::deactivate() {
  checkFault("deactivate");
  withComponent(*link_, [&](RTObject_impl& component) {
    ExecutionContext* context = implOf(component).context;
    if (context == nullptr || !context->deactivate()) {
      throw failure("cannot deactivate " + component.getInstanceName() + ": it has no running execution context");
    }
  });
}

void ComponentServant::reset() {
  checkFault("reset");
  withComponent(*link_, [&](RTObject_impl& component) {
    // Only a component in ERROR can be reset; in another state the caller gets a Failure and the
    // context is not touched.
    if (component.state() != LifeCycleState::Error) {
      throw failure("cannot reset " + component.getInstanceName() + ": it is not in ERROR");
    }
    ExecutionContext* context = implOf(component).context;
    if (context == nullptr || !context->reset()) {
      throw failure("cannot reset " + component.getInstanceName() + ": it has no running execution context");
    }
  });
}

// Needs neither a certain state nor a context, unlike activate and reset: the request is passed on
// as long as the component is there.
void ComponentServant::exit() {
  checkFault("exit");
  withComponent(*link_, [&](RTObject_impl& component) { implOf(component).requestExit(false); });
}

CORBA::Boolean ComponentServant::wait_for_state(Remote::LifeCycleState state, CORBA::Double timeout) {
  // Waits in short slices, so that the component can go away meanwhile,
  // and never long: a peer that asks for more holds a server thread no
  // longer than this, and asks again when it wants to.
  const double wait = timeout > 0 ? std::min(timeout, bounds::kMaxWaitSeconds) : 0;
  // The limit is kept in seconds as a double, so fractions of the timeout are not rounded away.
  auto limit = std::chrono::steady_clock::now() + std::chrono::duration<double>(wait);
  LifeCycleState wanted = fromRemote(state);
  // Each round takes the link's lock anew, which lets deactivate() in between two slices; the next
  // round then throws OBJECT_NOT_EXIST instead of returning false. A timeout of 0.12 is waited as
  // about 0.05, 0.05 and 0.02 seconds.
  for (;;) {
    const bool reached = withComponent(*link_, [&](RTObject_impl& component) {
      double left = std::chrono::duration<double>(limit - std::chrono::steady_clock::now()).count();
      return implOf(component).waitForState(wanted, std::min(left, 0.05));
    });
    // The state is looked at before the clock, so a state reached in the last slice still counts,
    // and a timeout of zero, below zero or NaN gets one look.
    if (reached) return true;
    if (std::chrono::steady_clock::now() >= limit) return false;
  }
}

CORBA::Double ComponentServant::get_rate() {
  return withComponent(*link_, [&](RTObject_impl& component) {
    ExecutionContext* context = implOf(component).context;
    return context != nullptr ? context->rate() : 0.0;
  });
}

CORBA::Double ComponentServant::get_measured_rate() {
  return withComponent(*link_, [&](RTObject_impl& component) {
    ExecutionContext* context = implOf(component).context;
    return context != nullptr ? context->measuredRate() : 0.0;
  });
}

void ComponentServant::set_rate(CORBA::Double hz) {
  checkFault("set_rate");
  withComponent(*link_, [&](RTObject_impl& component) {
    std::string why;
    // The rate is checked before the context, so a bad one is reported as such even when the
    // component has no context.
    if (!config::checkRate(hz, why)) {
      char text[32];
      // %g keeps the number short: 1000 is shown as 1000, where std::to_string would give
      // 1000.000000.
      std::snprintf(text, sizeof text, "%g", hz);
      throw failure("bad rate " + std::string(text) + " for " + component.getInstanceName() + ": " + why);
    }
    ExecutionContext* context = implOf(component).context;
    if (context == nullptr) throw failure(component.getInstanceName() + " has no execution context");
    context->setRate(hz);
  });
}

Remote::DataPortList* ComponentServant::get_ports() {
  withComponent(*link_, [](RTObject_impl&) {});  // OBJECT_NOT_EXIST once the component is gone
  Remote::DataPortList_var list = new Remote::DataPortList;
  list->length(static_cast<CORBA::ULong>(ports_.size()));
  // Assigning a _ptr hands its reference over to the list, which releases it when it is freed.
  for (CORBA::ULong i = 0; i < ports_.size(); ++i) list[i] = ports_[i]->ref();
  return list._retn();
}

Remote::DataPort_ptr ComponentServant::get_port(CORBA::ULong index) {
  return withComponent(*link_, [&](RTObject_impl& component) {
    // Indexes count from 0 and are unsigned, so only the upper end needs a check: with two ports,
    // 0 and 1 pass and 2 is refused.
    if (index >= ports_.size()) {
      throw failure(component.getInstanceName() + " has no port #" + std::to_string(index) + " (it has " +
                    std::to_string(ports_.size()) + ")");
    }
    return ports_[index]->ref();
  });
}

}  // namespace RTC
