// NIST's telephone time code (ACTS): a five-line header, then "MJD YY-MM-DD HH:MM:SS TT L DUT1
// msADV UTC(NIST) OTM", the second beginning as the OTM ends.
#pragma once
#include "sim/service_code.h"

namespace sim {

class NistCode : public ServiceCode {
  public:
    explicit NistCode(const Options& options) : options_(options) {}

    std::string Header() const override;
    std::size_t LineChars() const override { return 50; }
    std::size_t CharsBeforeSecond() const override { return 0; }
    double FirstAdvanceMs() const override { return 45.0; }
    std::string Line(std::int64_t second, double msAdvance, char marker) const override;

  private:
    Options options_;
};

}  // namespace sim
