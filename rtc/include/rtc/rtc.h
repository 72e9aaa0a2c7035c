// Everything component code needs from the layer.
#ifndef RTC_RTC_H
#define RTC_RTC_H

#include <rtc/ReturnCode.h>
#include <rtc/Properties.h>
#include <rtc/RingBuffer.h>
#include <rtc/NullBuffer.h>
#include <rtc/PortBase.h>
#include <rtc/InPort.h>
#include <rtc/OutPort.h>
#include <rtc/DataInPort.h>
#include <rtc/DataOutPort.h>
#include <rtc/RTObject.h>
#include <rtc/DataFlowComponentBase.h>
#include <rtc/Factory.h>
#include <rtc/Manager.h>

#endif
