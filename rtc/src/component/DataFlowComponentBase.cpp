/*
 * Passes the manager on to the component base, adding no behaviour.
 */
#include <rtc/DataFlowComponentBase.h>

namespace RTC {

DataFlowComponentBase::DataFlowComponentBase(Manager* manager) : RTObject_impl(manager) {}

DataFlowComponentBase::~DataFlowComponentBase() = default;

}  // namespace RTC
