#include "sim/service_code.h"

#include "sim/european_code.h"
#include "sim/nist_code.h"

namespace sim {

std::unique_ptr<ServiceCode> MakeServiceCode(const Options& options) {
    if (options.service == Service::kEuropean) return std::make_unique<EuropeanCode>(options);
    return std::make_unique<NistCode>(options);
}

}  // namespace sim
