// Saving and loading the state of a block, a device or the CPU for a
// snapshot of the board. Each part has one function that does both ways,
// `state(StateArchive&)`, listing its fields in one order: what is saved and
// what is loaded cannot drift apart. A section per part, named by the part,
// lets a load say where a snapshot does not fit.
#pragma once

#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

namespace vboard {

// A snapshot that does not fit what loads it: truncated, or a section or a
// size that is not what this board has.
class StateError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class StateArchive {
public:
    virtual ~StateArchive() = default;
    bool loading() const { return loading_; }

    // Starts the section of the part called `name`; a load checks the name.
    virtual void section(const std::string& name) = 0;
    virtual void bytes(void* data, size_t size) = 0;

    // Integers, bools, enums, and arrays and structs of them.
    template <class T>
    void io(T& value) {
        static_assert(std::is_trivially_copyable_v<T>, "save such a value field by field");
        bytes(&value, sizeof value);
    }
    void io(std::string& s) { sized(s); }
    template <class T>
    void io(std::vector<T>& v) {
        static_assert(std::is_trivially_copyable_v<T>);
        sized(v);
    }
    // The number of items of a container saved item by item, `n` when
    // saving; a load checks that the rest of the snapshot can hold that many
    // of at least `item_bytes` each.
    size_t io_count(size_t n, size_t item_bytes) {
        uint64_t count = n;
        io(count);
        if (loading_ && count > remaining() / item_bytes) throw StateError("truncated");
        return static_cast<size_t>(count);
    }
    void io(std::vector<std::string>& v) {
        v.resize(io_count(v.size(), sizeof(uint64_t)));
        for (std::string& s : v) io(s);
    }
    template <class A, class B>
    void io(std::pair<A, B>& p) {
        io(p.first);
        io(p.second);
    }
    template <class T>
    void io(std::optional<T>& value) {
        bool has = value.has_value();
        io(has);
        if (loading_) {
            if (has)
                value.emplace();
            else
                value.reset();
        }
        if (has) io(*value);
    }
    // A loaded value that this board cannot hold (an index past its array):
    // the snapshot does not fit.
    void check(bool ok, const char* what) const {
        if (loading_ && !ok) throw StateError(what);
    }
    // A buffer whose size the board fixes (memory): a load checks the size.
    void io_fixed(std::span<uint8_t> data) {
        uint64_t n = data.size();
        io(n);
        if (n != data.size()) throw StateError("a block of " + std::to_string(n) + " bytes where this board has " +
                                               std::to_string(data.size()));
        bytes(data.data(), data.size());
    }

protected:
    explicit StateArchive(bool loading) : loading_(loading) {}

private:
    template <class C>
    void sized(C& c) {
        uint64_t n = c.size();
        io(n);
        if (loading_) {
            if (n > remaining() / sizeof(typename C::value_type)) throw StateError("truncated");
            c.resize(n);
        }
        bytes(c.data(), n * sizeof(typename C::value_type));
    }
    // How many bytes a load still has; unbounded when saving.
    virtual size_t remaining() const = 0;

    bool loading_;
};

// Something whose state a snapshot holds.
class Stateful {
public:
    virtual ~Stateful() = default;
    virtual void state(StateArchive& archive) = 0;
};

class StateWriter final : public StateArchive {
public:
    StateWriter() : StateArchive(false) {}
    void section(const std::string& name) override {
        std::string n = name;
        io(n);
    }
    void bytes(void* data, size_t size) override {
        const uint8_t* p = static_cast<const uint8_t*>(data);
        out_.insert(out_.end(), p, p + size);
    }
    const std::vector<uint8_t>& data() const { return out_; }

private:
    size_t remaining() const override { return SIZE_MAX; }
    std::vector<uint8_t> out_;
};

class StateReader final : public StateArchive {
public:
    explicit StateReader(std::span<const uint8_t> in) : StateArchive(true), in_(in) {}
    void section(const std::string& name) override {
        std::string found;
        io(found);
        if (found != name) throw StateError("section \"" + found + "\" where \"" + name + "\" belongs");
    }
    void bytes(void* data, size_t size) override {
        if (size > in_.size() - at_) throw StateError("truncated");
        if (size == 0) return;  // an empty container's data may be null
        std::memcpy(data, in_.data() + at_, size);
        at_ += size;
    }
    bool at_end() const { return at_ == in_.size(); }

private:
    size_t remaining() const override { return in_.size() - at_; }
    std::span<const uint8_t> in_;
    size_t at_ = 0;
};

}  // namespace vboard
