// The interrupt controller through its registers.
#include <gtest/gtest.h>

#include "clock.h"
#include "interrupt_controller.h"

namespace vboard {
namespace {

// Checks how requests from interrupt sources become pending, pass the masks and reach the IRQ or
// FIQ line, all through the controller's registers. The fixture collects the reporter's lines in a
// vector, so tests can also check what is reported for writes to read-only registers, priorities
// that are not modelled and unknown offsets. Tests typically set INTCON, unmask a source, raise a
// request, look at the line or acknowledge it, and then clear the source through I_ISPC.
constexpr uint32_t INTCON = 0x00, INTPND = 0x04, INTMOD = 0x08, INTMSK = 0x0C, I_PSLV = 0x10, I_PMST = 0x14,
                   I_CSLV = 0x18, I_CMST = 0x1C, I_ISPR = 0x20, I_ISPC = 0x24;

class Intc : public ::testing::Test {
protected:
    Clock clock;
    Reporter reporter{clock};
    InterruptController intc{reporter};
    void SetUp() override {
        reporter.set_sink([this](const std::string& l) { reports.push_back(l); });
    }
    // Writes the whole mask, so sources unmasked by an earlier call are masked again. Bit 26, the
    // global mask, must be clear as well or nothing gets through: unmask(1u << 22) writes
    // 0x03BFFFFF.
    void unmask(uint32_t bits) { intc.write(INTMSK, 0x07FFFFFF & ~bits & ~(1u << 26), 4); }
    std::vector<std::string> reports;
};

TEST_F(Intc, ResetValues) {
    EXPECT_EQ(intc.read(INTCON, 4), 0x7u);
    EXPECT_EQ(intc.read(INTMSK, 4), 0x07FFFFFFu);
    EXPECT_EQ(intc.read(INTPND, 4), 0u);
}

// Opens the path one gate at a time, in the order INTCON, the source's mask bit, the global mask
// bit, so each check fails for one known reason.
TEST_F(Intc, RequestPendsButReachesTheLineOnlyWhenUnmaskedAndEnabled) {
    intc.request(Irq::EINT3);
    EXPECT_EQ(intc.read(INTPND, 4), 1u << 22) << "pending even while masked";
    EXPECT_FALSE(intc.irq_asserted());
    intc.write(INTCON, 0x1, 4);  // vectored, IRQ on
    EXPECT_FALSE(intc.irq_asserted()) << "still masked";
    intc.write(INTMSK, 0x07FFFFFF & ~(1u << 22), 4);
    EXPECT_FALSE(intc.irq_asserted()) << "global mask bit 26 still set";
    unmask(1u << 22);
    EXPECT_TRUE(intc.irq_asserted());
    intc.write(INTCON, 0x3, 4);
    EXPECT_FALSE(intc.irq_asserted()) << "INTCON bit 1 disables IRQ";
}

TEST_F(Intc, VectoredAcknowledgeGivesTheSourceVectorAndMarksItInService) {
    intc.write(INTCON, 0x1, 4);
    unmask(1u << 20 | 1u << 25 | 1u << 0);
    // Raised from lowest to highest priority, so the vectors below cannot simply follow the order
    // of arrival.
    intc.request(Irq::ADC);
    intc.request(Irq::TICK);
    intc.request(Irq::EINT0);
    EXPECT_EQ(intc.acknowledge_irq(), 0x20u) << "EINT0 has the highest priority";
    EXPECT_EQ(intc.read(I_ISPR, 4), 1u << 25);
    // Clears the source's pending bit along with its in-service bit; otherwise EINT0 would win the
    // next acknowledge again.
    intc.write(I_ISPC, 1u << 25, 4);
    EXPECT_EQ(intc.read(I_ISPR, 4), 0u);
    EXPECT_EQ(intc.acknowledge_irq(), 0x34u) << "then TICK";
    intc.write(I_ISPC, 1u << 20, 4);
    EXPECT_EQ(intc.acknowledge_irq(), 0xC0u) << "ADC last";
    intc.write(I_ISPC, 1u << 0, 4);
    EXPECT_FALSE(intc.irq_asserted());
}

TEST_F(Intc, NonVectoredModeGoesThroughTheIrqVector) {
    // Bit 2 of INTCON selects non-vectored mode, where the acknowledge gives the ARM IRQ vector
    // 0x18 whatever the source.
    intc.write(INTCON, 0x5, 4);
    unmask(1u << 24);
    intc.request(Irq::EINT1);
    EXPECT_EQ(intc.acknowledge_irq(), 0x18u);
}

TEST_F(Intc, PendingStaysUntilClearedThroughIspc) {
    intc.write(INTCON, 0x1, 4);
    unmask(1u << 10);
    intc.request(Irq::TIMER3);
    // Acknowledging leaves the pending bit set. Just the I_ISPC write at the end drops the line.
    intc.acknowledge_irq();
    EXPECT_TRUE(intc.irq_asserted()) << "an unacknowledged source asks again";
    intc.write(INTPND, 0, 4);
    EXPECT_TRUE(intc.irq_asserted()) << "writing INTPND clears nothing";
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_NE(reports[0].find("write of 0x00000000 to read-only INTPND"), std::string::npos) << reports[0];
    intc.write(I_ISPC, 1u << 10, 4);
    EXPECT_FALSE(intc.irq_asserted());
}

TEST_F(Intc, LevelRequestStaysWhileHeldAndLatchedUntilCleared) {
    intc.write(INTCON, 0x1, 4);
    unmask(1u << 25);
    // A held level latches its request again at each clear, and dropping the level does not undo
    // the latch. It therefore takes a drop followed by a clear to release the line.
    intc.set_level(Irq::EINT0, true);
    intc.write(I_ISPC, 1u << 25, 4);
    EXPECT_TRUE(intc.irq_asserted()) << "cleared while held";
    intc.set_level(Irq::EINT0, false);
    EXPECT_TRUE(intc.irq_asserted()) << "dropped, but latched";
    intc.write(I_ISPC, 1u << 25, 4);
    EXPECT_FALSE(intc.irq_asserted());
}

// With fixed priorities the current ones are those programmed; the fixed
// order of the model is the one of the reset values, and other values are
// reported.
TEST_F(Intc, CurrentPrioritiesFollowTheProgrammedOnes) {
    EXPECT_EQ(intc.read(I_CSLV, 4), 0x1B1B1B1Bu);
    EXPECT_EQ(intc.read(I_CMST, 4), 0x1Bu);
    intc.write(I_PMST, 0x1F1B, 4);
    intc.write(I_PSLV, 0x1B1B1B1B, 4);
    // GoogleTest evaluates the streamed text only when the check fails, so front() is not called
    // on an empty vector.
    EXPECT_TRUE(reports.empty()) << reports.front();
    intc.write(I_PMST, 0x1FE4, 4);
    intc.write(I_PSLV, 0xE41B1B1B, 4);
    EXPECT_EQ(intc.read(I_CMST, 4), 0xE4u);
    EXPECT_EQ(intc.read(I_CSLV, 4), 0xE41B1B1Bu);
    ASSERT_EQ(reports.size(), 2u);
    EXPECT_NE(reports[1].find("not modelled: INTC: priorities I_PSLV 0xE41B1B1B"), std::string::npos) << reports[1];
    intc.write(I_CMST, 0, 4);
    intc.write(I_CSLV, 0, 4);
    // Two reports come from the changed priorities above and two from the writes to I_CMST and
    // I_CSLV.
    EXPECT_EQ(reports.size(), 4u) << "both read only";
}

TEST_F(Intc, IntmodRoutesToFiq) {
    // INTCON 0 enables both lines, so the IRQ line staying low below is due to the INTMOD routing
    // and not to a disabled IRQ.
    intc.write(INTCON, 0x0, 4);
    intc.write(INTMOD, 1u << 17, 4);
    unmask(1u << 17);
    intc.request(Irq::BDMA0);
    EXPECT_TRUE(intc.fiq_asserted());
    EXPECT_FALSE(intc.irq_asserted());
}

TEST_F(Intc, LineChangesAreAnnounced) {
    int changes = 0;
    intc.on_lines_changed([&] { ++changes; });
    intc.write(INTCON, 0x1, 4);
    unmask(1u << 5);
    intc.request(Irq::IIC);
    intc.request(Irq::IIC);
    // Enabling and unmasking with nothing pending move no line, and a second request finds the
    // line already up, so one change is counted. Clearing the source makes the second.
    EXPECT_EQ(changes, 1);
    intc.write(I_ISPC, 1u << 5, 4);
    EXPECT_EQ(changes, 2);
}

TEST_F(Intc, RequestListenersAreEachToldAndDroppedById) {
    std::vector<std::string> heard;
    size_t first =
        intc.listen_requests([&](Irq s) { heard.push_back(std::string("1 ") + InterruptController::source_name(s)); });
    intc.listen_requests([&](Irq s) { heard.push_back(std::string("2 ") + InterruptController::source_name(s)); });
    // INTMSK and INTCON keep their reset values here, so listeners hear requests that are masked.
    // A level that is already held is not announced again, hence one EINT0 for each listener.
    intc.request(Irq::TIMER0);
    intc.set_level(Irq::EINT0, true);
    intc.set_level(Irq::EINT0, true);
    intc.drop_request_listener(first);
    intc.request(Irq::ADC);
    EXPECT_EQ(heard, (std::vector<std::string>{"1 TIMER0", "2 TIMER0", "1 EINT0", "2 EINT0", "2 ADC"}));
}

TEST_F(Intc, UnknownOffsetIsReported) {
    // An offset past the last register, I_ISPC at 0x24, is reported and does not throw.
    intc.read(0x30, 4);
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_NE(reports[0].find("unknown register"), std::string::npos);
}

}  // namespace
}  // namespace vboard
