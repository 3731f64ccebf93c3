// The European telephone time code that Europe's timing centres send: every second one line of
// 78 characters, the marker last, then CR LF; the second the line names begins as the CR ends.
// Its local fields follow the centre's zone (centre_zone.h), its UTC fields universal time.
#pragma once
#include "sim/centre_zone.h"
#include "sim/service_code.h"

namespace sim {

class EuropeanCode : public ServiceCode {
  public:
    explicit EuropeanCode(const Options& options);

    // The centres' descriptions give no greeting: the lines begin at once.
    std::string Header() const override { return ""; }
    std::size_t LineChars() const override { return 78; }
    std::size_t CharsBeforeSecond() const override { return 1; }
    // The Italian centre's published advance for the mean delay of a call.
    double FirstAdvanceMs() const override { return 70.0; }
    std::string Line(std::int64_t second, double msAdvance, char marker) const override;

  private:
    Options options_;
    const CentreZone& zone_;
};

}  // namespace sim
