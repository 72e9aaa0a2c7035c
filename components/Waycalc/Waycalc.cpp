#include "Waycalc.h"

#include "gps_cal.h"

#include <console.h>

#include <chrono>
#include <thread>

// clang-format off
static const char* const waycalc_spec[] = {
    "implementation_id", "Waycalc",
    "type_name",         "Waycalc",
    "description",       "Console output component",
    "version",           "1.0",
    "vendor",            "MyName",
    "category",          "example",
    "activity_type",     "DataFlowComponent",
    "max_instance",      "10",
    "language",          "C++",
    "lang_type",         "compile",
    nullptr};
// clang-format on

// The generated record types have no constructors: value-initialise them so
// that every record starts as zero.
Waycalc::Waycalc(RTC::Manager* manager)
    : RTC::DataFlowComponentBase(manager),
      m_in(),
      m_inIn("in", m_in),
      m_target(),
      m_targetIn("in", m_target),
      m_out(),
      m_outOut("out", m_out) {
  // Both in-ports are called "in"; the fix port comes first.
  registerPort(*(new RTC::DataInPort("in", m_inIn)));
  registerPort(*(new RTC::DataInPort("in", m_targetIn)));
  registerPort(*(new RTC::DataOutPort("out", m_outOut)));
}

Waycalc::~Waycalc() = default;

RTC::ReturnCode_t Waycalc::onInitialize() { return RTC::RTC_OK; }

RTC::ReturnCode_t Waycalc::onExecute(RTC::UniqueId /*ec_id*/) {
  // The target slot always holds a value (zero before the first target), so
  // it is read in every cycle; one arriving during the pause counts next time.
  m_targetIn.read();
  double aim_north = m_target.data.north;
  double aim_east = m_target.data.east;

  if (!m_inIn.isNew()) return RTC::RTC_OK;
  m_inIn.read();
  North_latitude[0] = m_in.data.north;
  East_longitude[0] = m_in.data.east;

  std::this_thread::sleep_for(std::chrono::seconds(5));

  // The newest fix, new or not: the same one when nothing came meanwhile.
  m_inIn.read();
  North_latitude[1] = m_in.data.north;
  East_longitude[1] = m_in.data.east;

  if (North_latitude[0] == North_latitude[1] || East_longitude[0] == East_longitude[1]) {
    console::line("\n********** You are stopping! **********");
    return RTC::RTC_OK;
  }

  double d_target = 0;
  double turn_angle = 0;
  char direction = waycalc_no_decision;  // gps_cal leaves it alone without a decision
  gps_cal(North_latitude[0], East_longitude[0], North_latitude[1], East_longitude[1], aim_north, aim_east, &d_target,
          &turn_angle, &direction);

  console::line("\n********** Data Sending **********");
  m_out.data.d_target = d_target;
  console::print("target_distance ：%9.3lf m\n", d_target);
  m_out.data.turn_angle = turn_angle;
  console::print("turn_angle      :%10.6lf°\n", turn_angle);
  m_out.data.direction = direction;
  console::print("方向判定        :  %c \n", direction);
  m_outOut.write();
  console::line("********** Data Sending END **********");
  return RTC::RTC_OK;
}

extern "C" void WaycalcInit(RTC::Manager* manager) {
  RTC::Properties profile(waycalc_spec);
  manager->registerFactory(profile, RTC::Create<Waycalc>, RTC::Delete<Waycalc>);
}
