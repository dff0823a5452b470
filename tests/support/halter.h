// A debugger for tests: it holds the CPU after each stop until the test lets
// it go, and keeps the list of stops.
#pragma once

#include <vector>

#include "board.h"

namespace vboard::test {

class Halter : public DebugAgent {
public:
    bool may_run() override { return !halted; }
    void stopped(Cpu::Exit why) override {
        halted = true;
        stops.push_back(why);
    }
    bool halted = false;
    std::vector<Cpu::Exit> stops;
};

}  // namespace vboard::test
