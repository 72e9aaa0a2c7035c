#include "sink.h"

#include "arrival.h"
#include "bench_type.h"
#include "clock.h"

#include <BenchSink.hh>
#include <NavData.hh>
#include <rtc/rtc.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <vector>

namespace bench {
namespace {

// Where the reader takes its records: at the port as it stores them, or
// in the component's code (a data-driven cycle, a cycle waiting on the
// port, or one reading it as a queue).
CodeRead code_read = CodeRead::None;

void onRecord(const gpsdata& record);

class Reader : public RTC::DataFlowComponentBase {
 public:
  explicit Reader(RTC::Manager* manager)
      : RTC::DataFlowComponentBase(manager), m_inIn("in", m_in), m_echoOut("echo", m_echo) {
    registerPort(*(new RTC::DataInPort("in", m_inIn)));
    registerPort(*(new RTC::DataOutPort("echo", m_echoOut)));
  }
  RTC::ReturnCode_t onExecute(RTC::UniqueId) override {
    switch (code_read) {
      case CodeRead::None:
        break;
      case CodeRead::DataDriven:
        if (m_inIn.isNew() && m_inIn.read()) onRecord(m_in);
        break;
      case CodeRead::WaitNew:
      case CodeRead::Queue:
        // Ends when records pause, or at once when the cycle is asked to end.
        while (m_inIn.waitNew(std::chrono::milliseconds(100))) {
          while (m_inIn.isNew() && m_inIn.read()) {
            onRecord(m_in);
            if (code_read != CodeRead::Queue) break;
          }
        }
        break;
    }
    return RTC::RTC_OK;
  }
  gpsdata m_in{};
  ArrivalPort m_inIn;
  gpsdata m_echo{};
  RTC::OutPort<gpsdata> m_echoOut;
};

std::string the_type;
Reader* the_reader = nullptr;

void moduleInit(RTC::Manager* manager) {
  RTC::Properties p = profile(the_type);
  manager->registerFactory(p, RTC::Create<Reader>, RTC::Delete<Reader>);
  the_reader = dynamic_cast<Reader*>(manager->createComponent(the_type.c_str()));
}

// What arrived on one path since the last reset.
class Path {
 public:
  void note(const gpsdata& record) {
    const double t = now();
    std::lock_guard<std::mutex> lock(mutex_);
    if (received_ == 0) first_ = t;
    last_ = t;
    ++received_;
    if (stamps_) latencies_us_.push_back((t - seconds(record.tm)) * 1e6);
  }
  void reset(bool stamps) {
    std::lock_guard<std::mutex> lock(mutex_);
    stamps_ = stamps;
    latencies_us_.clear();
    received_ = 0;
    first_ = last_ = 0;
    cpu_ = cpuSeconds();
  }
  Bench::Arrivals report() {
    std::lock_guard<std::mutex> lock(mutex_);
    Bench::Arrivals r;
    r.received = received_;
    r.first = first_;
    r.last = last_;
    r.cpu = cpuSeconds() - cpu_;
    r.latencies_us.length(static_cast<CORBA::ULong>(latencies_us_.size()));
    for (std::size_t i = 0; i < latencies_us_.size(); ++i)
      r.latencies_us[static_cast<CORBA::ULong>(i)] = latencies_us_[i];
    return r;
  }

 private:
  std::mutex mutex_;
  bool stamps_ = false;
  std::vector<double> latencies_us_;
  std::uint64_t received_ = 0;
  double first_ = 0, last_ = 0, cpu_ = 0;
};

Path port_path, raw_path;

// At the port, in the thread that delivered the record as the port stores
// it; or in the component's code as it reads it.
void onRecord(const gpsdata& record) {
  if (record.data.state == kPing) {
    the_reader->m_echoOut.write(record);
    return;
  }
  port_path.note(record);
}

// The raw path: stores the record as an in-port would, under a lock, with
// a new mark.
class RawSink : public POA_Bench::Sink {
 public:
  void push(const gpsdata& record) override {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      slot_ = record;
      new_ = true;
    }
    raw_path.note(record);
  }
  void reset(CORBA::Boolean stamps) override {
    port_path.reset(stamps);
    raw_path.reset(stamps);
  }
  Bench::Arrivals* report(CORBA::Boolean port) override {
    return new Bench::Arrivals((port ? port_path : raw_path).report());
  }

 private:
  std::mutex mutex_;
  gpsdata slot_{};
  bool new_ = false;
};

}  // namespace

int sinkMain(int argc, char** argv, const std::string& type, const std::string& ior_file, CodeRead code) {
  the_type = type;
  code_read = code;
  RTC::Manager* manager = RTC::Manager::init(argc, argv);
  manager->setModuleInitProc(moduleInit);
  if (!manager->activateManager() || the_reader == nullptr) {
    std::fprintf(stderr, "bench reader: cannot start the %s component\n", type.c_str());
    return 1;
  }
  if (code == CodeRead::None) arrival_hook.store(onRecord, std::memory_order_release);
  int no_args = 0;
  CORBA::ORB_var orb = CORBA::ORB_init(no_args, nullptr);
  CORBA::Object_var poa_obj = orb->resolve_initial_references("RootPOA");
  PortableServer::POA_var poa = PortableServer::POA::_narrow(poa_obj);
  poa->the_POAManager()->activate();
  auto* raw = new RawSink;
  PortableServer::ObjectId_var id = poa->activate_object(raw);
  CORBA::Object_var ref = raw->_this();
  CORBA::String_var ior = orb->object_to_string(ref);
  std::ofstream(ior_file) << ior.in() << "\n";
  std::printf("ready\n");
  std::fflush(stdout);
  manager->runManager(false);
  return 0;
}

}  // namespace bench
