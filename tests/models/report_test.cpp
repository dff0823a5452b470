// The board's reports: a report repeated with the same kind and text is
// printed in full a few times, then summed up in lines with its count.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "clock.h"
#include "report.h"

namespace vboard {
namespace {

class Reports : public ::testing::Test {
protected:
    void SetUp() override {
        reporter.set_sink([this](const std::string& line) { lines.push_back(line); });
    }
    // The lines printed since the last call.
    std::vector<std::string> take() {
        std::vector<std::string> out;
        out.swap(lines);
        return out;
    }
    static bool has(const std::string& line, const std::string& text) { return line.find(text) != std::string::npos; }

    Clock clock;
    Reporter reporter{clock};
    std::vector<std::string> lines;
};

TEST_F(Reports, AStormIsShownThreeTimesThenCounted) {
    for (int i = 0; i < 1000; ++i) {
        reporter.guest_error("prefetch abort: no memory at 0x12345678");
        clock.advance(100);
    }
    std::vector<std::string> shown = take();
    ASSERT_EQ(shown.size(), 3u);
    for (const std::string& line : shown)
        EXPECT_TRUE(has(line, "guest error: prefetch abort: no memory at 0x12345678"));
    EXPECT_EQ(reporter.count(Reporter::Kind::GuestError), 1000u);

    reporter.flush();
    std::vector<std::string> summary = take();
    ASSERT_EQ(summary.size(), 1u);
    EXPECT_TRUE(has(summary[0],
                    "guest error: prefetch abort: no memory at 0x12345678 (repeated 997 more times, "
                    "0.000005 s to 0.001561 s)"))
        << summary[0];
    reporter.flush();
    EXPECT_TRUE(take().empty()) << "each repeat is counted once";
}

// One report every millisecond for 2.5 s: a count every second while it goes on.
TEST_F(Reports, ALongStormIsCountedEverySecond) {
    for (int i = 0; i < 2500; ++i) {
        reporter.unimplemented("read of 0x01C00100: no register block modelled there");
        clock.advance(from_ms(1));
    }
    reporter.flush();
    std::vector<std::string> out = take();
    ASSERT_EQ(out.size(), 6u);
    EXPECT_TRUE(has(out[3],
                    "[1.003000 s] not modelled: read of 0x01C00100: no register block modelled there "
                    "(repeated 1001 more times, 0.003000 s to 1.003000 s)"))
        << out[3];
    EXPECT_TRUE(has(out[4], "(repeated 1001 more times, 1.004000 s to 2.004000 s)")) << out[4];
    EXPECT_TRUE(has(out[5], "(repeated 495 more times, 2.005000 s to 2.499000 s)")) << out[5];
}

// After a second without it, a repeat has stopped: its count comes with the
// next report, and the same text later is a new burst, shown in full again.
TEST_F(Reports, AQuietSecondEndsABurst) {
    for (int i = 0; i < 5; ++i) reporter.guest_error("data abort: no memory at 0x08000000");
    clock.advance(from_ms(1500));
    reporter.guest_error("data abort: no memory at 0x08000000");
    std::vector<std::string> out = take();
    ASSERT_EQ(out.size(), 5u);
    EXPECT_TRUE(has(out[3], "(repeated 2 more times, 0.000000 s to 0.000000 s)")) << out[3];
    EXPECT_TRUE(has(out[4], "[1.500000 s") && !has(out[4], "repeated")) << out[4];
}

// Two faults taking turns, and one text under two kinds, are repeats of their own.
TEST_F(Reports, RepeatsAreTellApartByKindAndText) {
    for (int i = 0; i < 10; ++i) {
        reporter.guest_error("data abort: no memory at 0x08000000");
        reporter.guest_error("prefetch abort: no memory at 0x08000000");
        reporter.unimplemented("data abort: no memory at 0x08000000");
    }
    EXPECT_EQ(take().size(), 9u);
    reporter.flush();
    std::vector<std::string> out = take();
    ASSERT_EQ(out.size(), 3u);
    for (const std::string& line : out) EXPECT_TRUE(has(line, "(repeated 7 more times")) << line;
}

// Many different reports: the repeat followed least recently is summed up
// and forgotten to make room, so the table stays small.
TEST_F(Reports, ManyDifferentReportsPushOutTheOldestRepeat) {
    for (int i = 0; i < 5; ++i) reporter.guest_error("the first");
    for (size_t i = 0; i < Reporter::kTracked; ++i) reporter.guest_error("other " + std::to_string(i));
    std::vector<std::string> out = take();
    ASSERT_EQ(out.size(), 3 + Reporter::kTracked + 1);
    // Summed up just before the report that took its place.
    EXPECT_TRUE(has(out[out.size() - 2], "the first (repeated 2 more times")) << out[out.size() - 2];
    reporter.guest_error("the first");
    EXPECT_EQ(take().size(), 1u) << "forgotten, so shown in full again";
}

}  // namespace
}  // namespace vboard
