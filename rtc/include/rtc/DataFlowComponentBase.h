// The base of every data-flow component: driven by one periodic
// execution context.
#ifndef RTC_DATAFLOWCOMPONENTBASE_H
#define RTC_DATAFLOWCOMPONENTBASE_H

#include <rtc/RTObject.h>

namespace RTC {

class DataFlowComponentBase : public RTObject_impl {
 public:
  explicit DataFlowComponentBase(Manager* manager);
  ~DataFlowComponentBase() override;
};

}  // namespace RTC

#endif
