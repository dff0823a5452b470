// Listeners kept by whoever tells of something, as the bus keeps its
// observers: add() returns the id that drop() takes, which whoever listens
// calls before it goes, and not from inside a listener while they are being
// told. A dropped listener stays as an empty slot, so that the other ids
// hold; trailing empty slots go, so that with none left telling costs one
// test of an empty list.
#pragma once

#include <cassert>
#include <cstddef>
#include <functional>
#include <utility>
#include <vector>

namespace vboard {

template <typename... Args>
class Listeners {
public:
    using Listener = std::function<void(Args...)>;

    size_t add(Listener listener) {
        slots_.push_back(std::move(listener));
        return slots_.size() - 1;
    }
    void drop(size_t id) {
        assert(telling_ == 0 && "a listener dropped while listeners are being told");
        slots_.at(id) = {};
        while (!slots_.empty() && !slots_.back()) slots_.pop_back();
    }
    bool empty() const { return slots_.empty(); }
    void tell(Args... args) {
        ++telling_;
        for (size_t i = 0; i < slots_.size(); ++i)
            if (slots_[i]) slots_[i](args...);
        --telling_;
    }

private:
    std::vector<Listener> slots_;
    int telling_ = 0;
};

}  // namespace vboard
