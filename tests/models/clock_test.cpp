// The clock's events: due time first, then the declared priority, then the
// order they became pending; and a snapshot of the clock keeps all three.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "clock.h"

namespace vboard::test {
namespace {

struct Planned {
    const char* name;
    Cycles due;
    int priority;
};

// Owns the events of a plan and records the names they fire under.
struct Plan {
    Plan(Clock& clock, const std::vector<Planned>& plan) {
        for (const Planned& p : plan) {
            events.push_back(std::make_unique<Event>(
                p.name, [this, name = p.name](Cycles) { fired += name; }, p.priority));
            clock.schedule(*events.back(), p.due);
        }
    }
    std::vector<std::unique_ptr<Event>> events;
    std::string fired;
};

TEST(Clock, EventsAtOneCycleFireByPriorityThenPendingOrder) {
    struct Case {
        std::vector<Planned> plan;  // in the order scheduled
        std::string fired;
    };
    const Case cases[] = {
        {{{"a", 10, 0}, {"b", 10, 0}, {"c", 10, 0}}, "abc"},
        {{{"a", 10, 0}, {"b", 10, 1}, {"c", 10, 0}}, "bac"},
        {{{"a", 10, -1}, {"b", 10, 0}, {"c", 10, 2}}, "cba"},
        // An earlier due time wins over any priority.
        {{{"a", 20, 5}, {"b", 10, 0}, {"c", 20, 0}}, "bac"},
    };
    for (const Case& c : cases) {
        Clock clock;
        Plan plan(clock, c.plan);
        clock.set_now(20);
        clock.run_due();
        EXPECT_EQ(plan.fired, c.fired);
    }
}

// The snapshot of a clock with pending events, loaded into a fresh clock with
// the same events: they fire at the same times in the same order, though the
// fresh clock had them pending in another order.
TEST(Clock, SnapshotKeepsDueTimesAndOrder) {
    const std::vector<Planned> plan = {{"a", 30, 0}, {"b", 10, 0}, {"c", 30, 0}, {"d", 40, 0}};
    Clock before;
    Plan saved(before, plan);
    before.set_now(5);
    StateWriter writer;
    before.state(writer);
    for (auto& e : saved.events) before.event_state(writer, *e);

    Clock after;
    const std::vector<Planned> reversed(plan.rbegin(), plan.rend());
    Plan loaded(after, reversed);
    StateReader reader(writer.data());
    after.state(reader);
    // The events in the order the saving side listed them.
    for (const char* name : {"a", "b", "c", "d"})
        for (auto& e : loaded.events)
            if (std::string(e->name()) == name) after.event_state(reader, *e);
    EXPECT_TRUE(reader.at_end());
    EXPECT_EQ(after.now(), 5u);
    EXPECT_EQ(after.next_due(), 10u);

    for (Clock* c : {&before, &after}) {
        c->set_now(35);
        c->run_due();
    }
    EXPECT_EQ(saved.fired, "bac");
    EXPECT_EQ(loaded.fired, "bac");
    // An event scheduled after the load takes its place after those saved.
    Event late_a("e", [&](Cycles) { saved.fired += "e"; }), late_b("e", [&](Cycles) { loaded.fired += "e"; });
    before.schedule(late_a, 40);
    after.schedule(late_b, 40);
    for (Clock* c : {&before, &after}) {
        c->set_now(40);
        c->run_due();
    }
    EXPECT_EQ(saved.fired, "bacde");
    EXPECT_EQ(loaded.fired, "bacde");
}

}  // namespace
}  // namespace vboard::test
