// The manager's run loop: components that end are unbound and deleted;
// shutdown ends them all in order, within a grace time.
#include "base/access.h"
#include "component/component_impl.h"
#include "ports/connections.h"
#include "component/exec_context.h"
#include "base/log.h"
#include "manager/manager_impl.h"
#include "naming/naming.h"
#include "remote/servants.h"

#include <pthread.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <optional>

namespace RTC {

namespace {
// How often the in-ports look after their connectors while the loop waits.
const std::chrono::seconds kPortCheckEvery(1);
}  // namespace

int Manager::run(bool no_block) {
  Impl& impl = *impl_;
  if (impl.local) return 0;
  if (impl.activation_failed && !no_block) {
    // activateManager has said what failed; a program that runs on
    // regardless gets the failure as its exit code.
    std::fflush(stdout);
    return impl.failureCode();
  }
  if (!impl.activated) {
    RTC_LOG(Error, "runManager: the manager is not active (activateManager was not called)");
    return 0;
  }
  if (no_block) {
    if (!impl.run_thread.joinable()) {
      // Said here, so that the program ends with it rather than the loop's thread.
      if (impl.nothingToRun()) return 1;
      impl.run_owner = std::this_thread::get_id();
      impl.run_thread = std::thread([&impl] { impl.run(); });
    }
    return 0;
  }
  return impl.run();
}

void Manager::shutdown() {
  {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    impl_->shutting_down = true;
  }
  impl_->changed.notify_all();
}

void Manager::Impl::endAtExit() {
  // Only for the program's own end: an exit() from a component's cycle or
  // from the loop itself cannot wait for the loop.
  if (!run_thread.joinable() || std::this_thread::get_id() != run_owner) return;
  self.shutdown();
  run_thread.join();
}

void Manager::Impl::componentFinished(RtcBase* component) {
  {
    std::lock_guard<std::mutex> lock(mutex);
    for (auto& running : components) {
      if (running->component == component) running->finished = true;
    }
  }
  changed.notify_all();
}

void Manager::Impl::stopRunning(Running& running) {
  if (running.context) running.context->stop();
  for (PortBase* port : running.component->ports()) {
    if (port->outPort() != nullptr) connectionsOf(*port->outPort()).stopAll();
  }
}

void Manager::Impl::reap(Running& running) {
  // Names first, so nothing stays bound even if what follows is slow.
  if (running.servant != nullptr) {
    Remote::RTComponent_var ref = running.servant->ref();
    if (running.bound && naming) naming->unbind(running.instance_name, "rtc", ref.in());
    running.servant->deactivate(poa.in());
    running.servant = nullptr;
  }
  if (running.context) running.context->join();
  implOf(*running.component).context = nullptr;
  implOf(*running.component).servant = nullptr;
  running.context.reset();
  if (implOf(*running.component).ended_itself) {
    ++ended_themselves;
    if (config.layer.shutdown_on_last_exit)
      RTC_LOG(Info, "%s ended itself; the program ends with exit code 1", running.instance_name.c_str());
    else
      RTC_LOG(Warn, "%s ended itself; the manager keeps running", running.instance_name.c_str());
  }
  running.factory->destroy(running.component);
  RTC_LOG(Debug, "%s ended", running.instance_name.c_str());
}

void Manager::Impl::checkPorts(std::unique_lock<std::mutex>& lock) {
  // Held while the checks run outside the lock: a component may end meanwhile.
  std::vector<PortableServer::Servant_var<InPortServant>> in_ports;
  for (auto& running : components) {
    if (running->servant == nullptr) continue;
    for (auto& port : running->servant->inPorts()) in_ports.push_back(port);
  }
  lock.unlock();
  for (auto& port : in_ports) {
    try {
      port->check();
    } catch (const CORBA::Exception&) {
      // Its component has gone meanwhile.
    }
  }
  in_ports.clear();
  lock.lock();
}

bool Manager::Impl::nothingToRun() {
  {
    std::lock_guard<std::mutex> lock(mutex);
    if (!config.layer.shutdown_on_last_exit || ever_created != 0 || shutting_down) return false;
  }
  RTC_LOG(Error, "no component was created, so there is nothing to run");
  finishShutdown();
  return true;
}

int Manager::Impl::run() {
  const bool last_exit = config.layer.shutdown_on_last_exit;
  const double grace = config.layer.grace_time;

  if (nothingToRun()) return 1;
  std::unique_lock<std::mutex> lock(mutex);
  run_active = true;
  std::chrono::steady_clock::time_point deadline{};
  bool stopping = false;
  // When every component left was asked from outside to exit, the program
  // ends with them: one still in a cycle after the grace time is not waited for.
  std::optional<std::chrono::steady_clock::time_point> exit_deadline;
  for (;;) {
    auto finished = [this] {
      for (auto& running : components) {
        if (running->finished) return true;
      }
      return false;
    };
    auto allAskedToExit = [this] {
      for (auto& running : components)
        if (!running->finished && !implOf(*running->component).exit_requested) return false;
      return !components.empty();
    };
    if (!stopping) {
      auto woken = [&] {
        return shutting_down || finished() || (last_exit && components.empty()) ||
               (last_exit && !exit_deadline && allAskedToExit());
      };
      if (!exit_deadline) {
        while (!changed.wait_for(lock, kPortCheckEvery, woken)) checkPorts(lock);
        if (last_exit && allAskedToExit() && !finished() && !shutting_down)
          exit_deadline =
              std::chrono::steady_clock::now() +
              std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<double>(grace));
      } else if (!changed.wait_until(lock, *exit_deadline, woken)) {
        lock.unlock();
        std::string stuck;
        for (auto& running : components) stuck += " " + running->instance_name;
        RTC_LOG(Warn, "still in a cycle %.1f s after the exit was asked:%s; ending the program", grace, stuck.c_str());
        // The end was asked from outside, and is what happens: exit code 0,
        // unless a component had ended itself before.
        forceExit(ended_themselves > 0 ? 1 : 0);
      }
      if (shutting_down || (last_exit && components.empty())) {
        shutting_down = true;
        stopping = true;
        deadline = std::chrono::steady_clock::now() + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                                          std::chrono::duration<double>(grace));
        for (auto& running : components) stopRunning(*running);
      }
    } else if (!finished() && !components.empty()) {
      if (!changed.wait_until(lock, deadline, [&] { return finished(); })) {
        lock.unlock();
        std::string stuck;
        for (auto& running : components) stuck += " " + running->instance_name;
        RTC_LOG(Warn, "did not end within %.1f s:%s; ending the program", grace, stuck.c_str());
        forceExit(1);
      }
    }
    // Reap what has finished, outside the lock.
    std::vector<std::unique_ptr<Running>> done;
    for (auto it = components.begin(); it != components.end();) {
      if ((*it)->finished) {
        done.push_back(std::move(*it));
        it = components.erase(it);
      } else {
        ++it;
      }
    }
    lock.unlock();
    for (auto& running : done) reap(*running);
    done.clear();
    lock.lock();
    if (stopping && components.empty()) break;
  }
  lock.unlock();
  finishShutdown();
  // A program that ends with its components failed when one of them ended itself.
  return last_exit && ended_themselves > 0 ? 1 : 0;
}

void Manager::Impl::finishShutdown() {
  if (naming) naming->stopWatching();  // before the names go, so none is bound again
  if (manager_servant != nullptr) {
    if (naming && !manager_name.empty()) {
      Remote::Manager_var ref = manager_servant->ref();
      naming->unbind(manager_name, "mgr", ref.in());
    }
    manager_servant->deactivate(poa.in());
    manager_servant = nullptr;
  }
  std::fflush(stdout);
  try {
    if (!CORBA::is_nil(orb.in())) {
      orb->shutdown(true);
      orb->destroy();
    }
  } catch (const CORBA::Exception& e) {
    RTC_LOG(Debug, "ending the broker: %s", e._name());
  }
  orb = CORBA::ORB::_nil();
  if (!socket_path.empty()) ::unlink(socket_path.c_str());
  {
    std::lock_guard<std::mutex> lock(mutex);
    run_done = true;
  }
  changed.notify_all();
}

void Manager::Impl::unbindAtOnce() {
  // Unbind what is still bound; the components are left as they are.
  if (naming) {
    std::vector<std::pair<std::string, Remote::RTComponent_var>> names;
    {
      std::lock_guard<std::mutex> lock(mutex);
      for (auto& running : components) {
        if (running->bound && running->servant != nullptr)
          names.emplace_back(running->instance_name, running->servant->ref());
      }
    }
    for (auto& name : names) naming->unbind(name.first, "rtc", name.second.in());
    if (manager_servant != nullptr && !manager_name.empty()) {
      Remote::Manager_var ref = manager_servant->ref();
      naming->unbind(manager_name, "mgr", ref.in());
    }
  }
  if (!socket_path.empty()) ::unlink(socket_path.c_str());
  std::fflush(stdout);
  std::fflush(stderr);
}

void Manager::Impl::forceExit(int code) {
  unbindAtOnce();
  if (end_now != nullptr) end_now(code);
  // Only a manager made without init has no end of its own.
  std::abort();
}

void Manager::Impl::endBySignal(int signo) {
  unbindAtOnce();
  std::signal(signo, SIG_DFL);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, signo);
  pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
  std::raise(signo);
  // Not reached while the signal's default is to end the process.
  forceExit(128 + signo);
}

}  // namespace RTC
