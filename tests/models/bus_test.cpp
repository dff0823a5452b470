// The bus between the CPU and the on-chip blocks: which reads a polling loop
// may count on being the same on its next pass.
#include <gtest/gtest.h>

#include "bus.h"
#include "clock.h"
#include "strict_reports.h"

namespace vboard {
namespace {

// A register whose reads never change until an event.
class Steady : public Device {
public:
    const char* name() const override { return "STEADY"; }
    uint32_t read(uint32_t, unsigned) override { return 0x5A; }
    void write(uint32_t, uint32_t, unsigned) override {}
    void reset() override {}
    void state(StateArchive&) override {}
    bool stable_read(uint32_t) const override { return true; }
};

// A read that is reported (here an unaligned one) is not the same on every
// pass, since each pass would report again: a loop making it is never skipped.
TEST(Bus, AReadThatIsReportedIsNotStable) {
    Clock clock;
    Reporter reporter{clock};
    StrictReports reports{reporter};
    Steady steady;
    Bus bus{reporter};
    bus.attach(0x1000, 0x10, steady);
    bus.take_stable_reads();
    bus.read(0x1000, 4);
    EXPECT_TRUE(bus.take_stable_reads());
    bus.read(0x1002, 4);
    EXPECT_FALSE(bus.take_stable_reads());
    reports.take("unaligned 4-byte read at 0x00001002");
}

}  // namespace
}  // namespace vboard
