// Driving a component in-process, without a name server: its cycles run
// from the test's thread (Driver) or on an execution context thread of
// its own (Context); records fed into its in-ports, its out-ports observed.
#ifndef RTC_TESTING_H
#define RTC_TESTING_H

#include <rtc/rtc.h>

#include <cstdint>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

namespace RTC {

class ExecutionContext;

namespace testing {

// A manager for in-process use: a broker with no naming service and no
// network endpoint. Made once per process.
Manager* localManager();

// Runs a component's life cycle in the calling thread: initialise once,
// activate, one onExecute per execute(), deactivate. Finalises on
// destruction when it was initialised. deactivate may come from another
// thread while execute runs: as under an execution context, a cycle that
// waits on its in-ports ends at once, and deactivation follows the cycle.
class Driver {
 public:
  explicit Driver(RTObject_impl& component);
  ~Driver();
  ReturnCode_t initialize();
  ReturnCode_t activate();
  ReturnCode_t execute(int cycles = 1);
  ReturnCode_t deactivate();
  // True once the component has called exit().
  bool exited() const;

 private:
  RTObject_impl& component_;
  bool initialized_ = false;
  std::mutex cycle_mutex_;  // held while a cycle runs
};

// Runs a component's cycles on an execution context as a program's manager
// would, with the context and port keys of `config` over the layer's
// defaults (exec_cxt.type, exec_cxt.wait_on, exec_cxt.periodic.rate,
// dataport.read...). Initialises and activates the component at once;
// deactivates and finalises it on destruction. Throws std::invalid_argument
// on a bad key. No Driver may run the component meanwhile.
class Context {
 public:
  Context(RTObject_impl& component, const Properties& config);
  ~Context();
  Context(const Context&) = delete;
  Context& operator=(const Context&) = delete;
  // Cycles run so far.
  std::uint64_t cycles() const;

 private:
  RTObject_impl& component_;
  std::unique_ptr<ExecutionContext> context_;
};

// Port number `index` of the component, in registration order; throws
// std::out_of_range with the port list when there is none.
PortBase& port(RTObject_impl& component, std::size_t index);

// Delivers a record to an in-port as the broker would; false if refused.
template <class T>
bool deliver(RTObject_impl& component, std::size_t index, const T& record) {
  InPortBase* in = port(component, index).inPort();
  if (in == nullptr) throw std::invalid_argument("port is not an in-port");
  const auto bytes = RecordBytes::encode(record);
  return in->receive(bytes->data(), bytes->size());
}

// Keeps every record an out-port writes, in order.
template <class T>
class Recorder {
 public:
  Recorder(RTObject_impl& component, std::size_t index) : out_(port(component, index).outPort()) {
    if (out_ == nullptr) throw std::invalid_argument("port is not an out-port");
    handle_ = out_->addTap([this](const unsigned char* data, std::size_t size) {
      T record;
      if (decodeRecord(data, size, record)) {
        std::lock_guard<std::mutex> lock(mutex_);
        records_.push_back(record);
      }
    });
  }
  ~Recorder() { out_->removeTap(handle_); }
  Recorder(const Recorder&) = delete;
  Recorder& operator=(const Recorder&) = delete;

  std::vector<T> records() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return records_;
  }
  std::size_t size() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return records_.size();
  }

 private:
  OutPortBase* out_;
  int handle_ = 0;
  mutable std::mutex mutex_;
  std::vector<T> records_;
};

}  // namespace testing
}  // namespace RTC

#endif
