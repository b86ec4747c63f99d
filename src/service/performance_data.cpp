/*
 * Passes the service's database to the overload that takes one.
 */
#include "service/performance_data.h"

namespace service {

platform::Status LoadPerformanceData(const Service& svc, PerformanceInput& in) {
  return LoadPerformanceData(svc.DB(), in);
}

}  // namespace service
