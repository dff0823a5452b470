// The status line's "halted" comes from the firmware's fatal-trap line on
// the console, and only from a line that starts with it.
#include <gtest/gtest.h>

#include "fatal_trap_watch.h"

namespace vboard {
namespace {

void feed(FatalTrapWatch& w, const std::string& text) {
    for (char c : text) w.byte(static_cast<uint8_t>(c));
}

TEST(FatalTrapWatch, TakesTheFatalErrorLineUntilTheBoardRestarts) {
    FatalTrapWatch w;
    feed(w, "Calibrating\r\nnot a Fatal error\r\n");
    EXPECT_EQ(w.message(), "");
    feed(w, "Fatal error EIN");
    EXPECT_EQ(w.message(), "Fatal error EIN");  // shown as it comes
    feed(w, "T0\n\rmore text\n");
    EXPECT_EQ(w.message(), "Fatal error EINT0");
    w.clear();
    EXPECT_EQ(w.message(), "");
    feed(w, "Fatal error DABORT" + std::string(200, '!'));
    EXPECT_EQ(w.message().size(), 80u);
}

}  // namespace
}  // namespace vboard
