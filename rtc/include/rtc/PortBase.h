// Type-erased sides of the data ports. The typed InPort and OutPort
// derive from InPortBase and OutPortBase; the DataInPort and DataOutPort
// handed to registerPort derive from PortBase.
#ifndef RTC_PORTBASE_H
#define RTC_PORTBASE_H

#include <omniORB4/CORBA.h>
// The layer's own record types. Their Any operators are declared at global
// scope, so they must be seen before the port templates below use them.
#include <BasicDataType.hh>

#include <rtc/Record.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace RTC {

enum class PortKind { In, Out };

class CycleSignal;
class RingFeed;
struct Access;

// What every data port knows of its record type, taken from the TypeCode.
struct DataTypeInfo {
  std::string name;           // "gpsdata", "TimedLong"
  std::string repository_id;  // "IDL:gpsdata:1.0", "IDL:RTC/TimedLong:1.0"
  // The whole layout: an in-port refuses, at attach, an out-port whose
  // TypeCode is not equal to it (same id over other members). Records
  // carry none. Nil: the id alone decides.
  CORBA::TypeCode_var typecode;
};

// The receiving side of an in-port.
class InPortBase {
 public:
  InPortBase(const char* name, DataTypeInfo type);
  virtual ~InPortBase();
  InPortBase(const InPortBase&) = delete;
  InPortBase& operator=(const InPortBase&) = delete;

  const std::string& name() const { return name_; }
  const DataTypeInfo& dataType() const { return type_; }

  // One record's bytes (see Record.h), from a transport's thread (the
  // broker's, a ring reader's) or a test: decoded into the port's type and
  // stored; bytes that are not exactly one record of it are refused and
  // counted, never stored. Thread-safe; never throws.
  bool receive(const unsigned char* data, std::size_t size) noexcept;

  std::uint64_t receivedCount() const { return received_.load(); }
  std::uint64_t refusedCount() const { return refused_.load(); }
  // Records a queue read lost because the queue was full of unread ones.
  std::uint64_t droppedCount() const { return dropped_.load(); }

 protected:
  // Decodes and stores a record of the port's own type; false when the
  // bytes do not decode as one. Runs under no lock of the base.
  virtual bool store(const unsigned char* data, std::size_t size) = 0;
  // Whether a record waits to be read, as stored so far.
  virtual bool unread() { return false; }
  // Records the port takes before a queue drops one (a newest-wins port
  // takes any number).
  virtual std::size_t room() { return SIZE_MAX; }
  // Reads as a queue of `length` from now on; false when the buffer holds
  // one record and stays newest-wins.
  virtual bool useQueue(std::size_t /*length*/) { return false; }
  void countDropped() { ++dropped_; }

  // Stores what a ring that this thread reads itself holds, before a read.
  void pullRing();
  // Waits until a record is unread, `limit` has passed or the owning
  // component's running cycle is asked to end; true when one is unread. A
  // port that no component has registered does not wait.
  bool waitArrival(std::chrono::steady_clock::duration limit);

 private:
  friend struct Access;  // registerPort ties the port to its component

  CycleSignal* signal_ = nullptr;
  std::shared_ptr<RingFeed> feed_;

  std::string name_;
  DataTypeInfo type_;
  std::atomic<std::uint64_t> received_{0};
  std::atomic<std::uint64_t> refused_{0};
  std::atomic<std::uint64_t> dropped_{0};
};

// The sending side of an out-port: hands each written record to every
// connection's sender (and to local taps). publish never blocks.
class OutPortBase {
 public:
  OutPortBase(const char* name, DataTypeInfo type);
  virtual ~OutPortBase();
  OutPortBase(const OutPortBase&) = delete;
  OutPortBase& operator=(const OutPortBase&) = delete;

  const std::string& name() const { return name_; }
  const DataTypeInfo& dataType() const { return type_; }

  // Sends one encoded record to every connected peer without waiting on
  // any; the bytes are shared, not copied.
  void publish(const std::shared_ptr<const RecordBytes>& record);

  // A local observer of every record written, as its bytes (tests,
  // in-process wiring). Called in the writer's thread; must not block.
  // Returns a handle for removeTap.
  using Tap = std::function<void(const unsigned char* data, std::size_t size)>;
  int addTap(Tap tap);
  void removeTap(int handle);

  std::uint64_t writtenCount() const { return written_.load(); }

  // The layer's connection state; opaque to component code.
  struct Connections;

 private:
  friend struct Access;
  std::string name_;
  DataTypeInfo type_;
  std::atomic<std::uint64_t> written_{0};
  std::unique_ptr<Connections> connections_;
};

// Type name and repository id of an IDL struct, from its TypeCode.
template <class T>
DataTypeInfo dataTypeOf() {
  CORBA::Any any;
  any <<= T();
  CORBA::TypeCode_var tc = any.type();
  return DataTypeInfo{tc->name(), tc->id(), CORBA::TypeCode::_duplicate(tc.in())};
}

// A port as the component registers it: its name and the typed port it
// stands for. Not itself the remote object: the layer serves one for each
// registered port.
class PortBase {
 public:
  virtual ~PortBase();
  PortBase(const PortBase&) = delete;
  PortBase& operator=(const PortBase&) = delete;

  const std::string& name() const { return name_; }
  PortKind kind() const { return kind_; }
  const DataTypeInfo& dataType() const;
  // Exactly one of these is non-null, by kind.
  InPortBase* inPort() const { return in_; }
  OutPortBase* outPort() const { return out_; }

 protected:
  PortBase(const char* name, InPortBase& in);
  PortBase(const char* name, OutPortBase& out);

 private:
  std::string name_;
  PortKind kind_;
  InPortBase* in_ = nullptr;
  OutPortBase* out_ = nullptr;
};

}  // namespace RTC

#endif
