#include "Navbridge.h"

#include "shm_gps.h"

#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <thread>
#include <unistd.h>

// clang-format off
static const char* const navbridge_spec[] = {
    "implementation_id", "Navbridge",
    "type_name",         "Navbridge",
    "description",       "Console input component",
    "version",           "1.0",
    "vendor",            "MyName",
    "category",          "example",
    "activity_type",     "DataFlowComponent",
    "max_instance",      "10",
    "language",          "C++",
    "lang_type",         "compile",
    nullptr};
// clang-format on

// The block, as the keeper and the panel share it: set in onInitialize, or
// later by a retry. param_ptr stays null while there is no block, and then
// nothing reads or writes through it.
static key_t key = -1;
static int shd_param_id = -1;
static SHM_PARAM* param_ptr = nullptr;

// While there is no block: when it was last looked for.
static std::chrono::steady_clock::time_point last_attempt;
static constexpr std::chrono::seconds retry_period(1);

static void say(const char* line) {
  std::puts(line);
  // The console may be a log file; each line must leave at once.
  std::fflush(stdout);
}

static std::string workingDirectory() {
  char cwd[PATH_MAX];
  return getcwd(cwd, sizeof cwd) != nullptr ? cwd : ".";
}

// Takes the block found under the key and marks it with its identifier.
static bool attachBlock() {
  SHM_PARAM* block = nullptr;
  if (shm_access(key, SHM_PARAM_SIZE, &shd_param_id, &block) < 0) return false;
  param_ptr = block;
  param_ptr->shd_param_id = shd_param_id;
  return true;
}

// A retry says nothing while there is nothing to find: the key is derived
// again (the keeper's file may have been missing) and the segment looked
// up before shm_access is asked, which would print its failure each time.
static bool retryAttach() {
  last_attempt = std::chrono::steady_clock::now();
  if (key == -1) key = ftok(SHM_KEY_PATH, SHM_KEY_ID);
  if (key == -1 || shmget(key, SHM_PARAM_SIZE, 0444) < 0) return false;
  return attachBlock();
}

// The generated record types have no constructors: value-initialise them so
// that every record starts as zero.
Navbridge::Navbridge(RTC::Manager* manager) : Navbridge(manager, readNavbridgeKeys(manager->config())) {}

Navbridge::Navbridge(RTC::Manager* manager, NavbridgeKeys keys)
    : RTC::DataFlowComponentBase(manager),
      m_GPSDATA(),
      m_GPSDATAIn("GPSDATA", m_GPSDATA),
      m_CALDATA(),
      m_CALDATAIn("CALDATA", m_CALDATA),
      m_ORDER(),
      m_ORDEROut("ORDER", m_ORDER),
      m_TARGETDATA(),
      m_TARGETDATAOut("TARGETDATA", m_TARGETDATA),
      m_keys(keys) {
  registerPort(*(new RTC::DataInPort("GPSDATA", m_GPSDATAIn)));
  registerPort(*(new RTC::DataInPort("CALDATA", m_CALDATAIn)));
  registerPort(*(new RTC::DataOutPort("ORDER", m_ORDEROut)));
  registerPort(*(new RTC::DataOutPort("TARGETDATA", m_TARGETDATAOut)));
}

Navbridge::~Navbridge() = default;

RTC::ReturnCode_t Navbridge::onInitialize() {
  say("Init");
  if (m_keys.start_keeper) {
    std::system("./seghold &");
    // The keeper creates the block within this pause.
    std::this_thread::sleep_for(std::chrono::seconds(1));
  } else {
    say("./seghold not started (navbridge.start_keeper is no)");
  }
  say("shm start");
  if (m_keys.start_panel)
    std::system("./Navpanel &");
  else
    say("./Navpanel not started (navbridge.start_panel is no)");
  say("GUI start");

  param_ptr = nullptr;
  key = ftok(SHM_KEY_PATH, SHM_KEY_ID);
  if (key == -1) std::perror("ftok()");
  last_attempt = std::chrono::steady_clock::now();
  if (!attachBlock())
    std::fprintf(stderr,
                 "Navbridge: no shared block in %s (is ./seghold there?); sending order 0 and "
                 "no target, trying again every second\n",
                 workingDirectory().c_str());
  return RTC::RTC_OK;
}

RTC::ReturnCode_t Navbridge::onExecute(RTC::UniqueId /*ec_id*/) {
  if (param_ptr == nullptr && std::chrono::steady_clock::now() - last_attempt >= retry_period && retryAttach())
    std::fprintf(stderr, "Navbridge: shared block attached in %s\n", workingDirectory().c_str());

  m_ORDER.data = param_ptr != nullptr ? param_ptr->on : 0;
  m_ORDEROut.write();

  if (param_ptr != nullptr && param_ptr->mode == 1) {
    m_TARGETDATA.data.north = param_ptr->aim_north;
    m_TARGETDATA.data.east = param_ptr->aim_east;
    m_TARGETDATAOut.write();
  }

  // New records are taken even without a block, so that a block found
  // later gets the next fix and not an old one.
  if (m_GPSDATAIn.isNew()) {
    m_GPSDATAIn.read();
    if (param_ptr != nullptr) {
      param_ptr->state = m_GPSDATA.data.state;
      param_ptr->north = m_GPSDATA.data.north;
      param_ptr->east = m_GPSDATA.data.east;
      param_ptr->angle = m_GPSDATA.data.angle;
    }
  }

  if (m_CALDATAIn.isNew()) {
    m_CALDATAIn.read();
    if (param_ptr != nullptr) {
      param_ptr->distance = m_CALDATA.data.d_target;
      param_ptr->turn_angle = m_CALDATA.data.turn_angle;
      param_ptr->direction = m_CALDATA.data.direction;
    }
  }
  return RTC::RTC_OK;
}

extern "C" void NavbridgeInit(RTC::Manager* manager) {
  RTC::Properties profile(navbridge_spec);
  manager->registerFactory(profile, RTC::Create<Navbridge>, RTC::Delete<Navbridge>);
}
