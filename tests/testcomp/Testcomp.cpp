/*
 * Echoes numbers from one port to another and prints what happens to it, with a few negative
 * numbers as commands that make it exit, hang, pause or flood. The module's init function
 * registers a factory with the manager, and the work is done in onExecute, which handles at most
 * one number a call.
 */
#include "Testcomp.h"

#include <unistd.h>

#include <chrono>
#include <cstdio>

static const char* testcomp_spec[] =
  {
    "implementation_id", "Testcomp",
    "type_name",         "Testcomp",
    "description",       "Console output component",
    "version",           "1.0",
    "vendor",            "MyName",
    "category",          "example",
    "activity_type",     "DataFlowComponent",
    "max_instance",      "10",
    "language",          "C++",
    "lang_type",         "compile",
    ""
  };

Testcomp::Testcomp(RTC::Manager* manager)
  : RTC::DataFlowComponentBase(manager),
    m_in(), m_inIn("in", m_in),
    m_target(), m_targetIn("in", m_target),
    m_out(), m_outOut("out", m_out),
    last_north_(0), last_east_(0)
{
  // Two ports share the name "in", so the order of registration is what tells them apart by
  // number.
  registerPort(*(new RTC::DataInPort("in", m_inIn)));
  registerPort(*(new RTC::DataInPort("in", m_targetIn)));
  registerPort(*(new RTC::DataOutPort("out", m_outOut)));
}

Testcomp::~Testcomp()
{
}

RTC::ReturnCode_t Testcomp::onInitialize()
{
  return RTC::RTC_OK;
}

RTC::ReturnCode_t Testcomp::onActivated(RTC::UniqueId)
{
  printf("%s activated\n", getInstanceName().c_str());
  return RTC::RTC_OK;
}

RTC::ReturnCode_t Testcomp::onDeactivated(RTC::UniqueId)
{
  printf("%s deactivated\n", getInstanceName().c_str());
  return RTC::RTC_OK;
}

RTC::ReturnCode_t Testcomp::onExecute(RTC::UniqueId)
{
  m_targetIn.read();
  // The target is read without asking whether it is new; comparing with the last one printed keeps
  // repeats quiet. The remembered pair starts as 0, 0, so a first target of exactly that prints
  // nothing.
  if (m_target.data.north != last_north_ || m_target.data.east != last_east_) {
    last_north_ = m_target.data.north;
    last_east_ = m_target.data.east;
    printf("%s target %lf %lf\n", getInstanceName().c_str(), last_north_, last_east_);
  }
  if (!m_inIn.isNew()) return RTC::RTC_OK;
  m_inIn.read();
  printf("%s got %ld\n", getInstanceName().c_str(), (long)m_in.data);
  if (m_in.data == -1) {
    // No return here: the -1 is still echoed below.
    exit();
  } else if (m_in.data == -2) {
    // Stuck for good, as a component waiting on a device that never answers.
    int fds[2];
    char byte;
    // The write end stays open in this process, so the read gets neither a byte nor an end of
    // file.
    if (pipe(fds) == 0 && read(fds[0], &byte, 1) < 0) perror("read");
  } else if (m_in.data == -3) {
    sleep(5);
  } else if (m_in.data == -4) {
    std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
    for (long i = 1; i <= 10000; ++i) {
      m_out.data = i;
      m_outOut.write();
    }
    double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    printf("%s wrote 10000 in %.1f ms\n", getInstanceName().c_str(), ms);
    // Leaves before the echo, so -4 itself does not follow the 10000 records.
    return RTC::RTC_OK;
  }
  m_out.data = m_in.data;
  m_outOut.write();
  return RTC::RTC_OK;
}

extern "C"
{
  void TestcompInit(RTC::Manager* manager)
  {
    RTC::Properties profile(testcomp_spec);
    manager->registerFactory(profile,
                             RTC::Create<Testcomp>,
                             RTC::Delete<Testcomp>);
  }
};
