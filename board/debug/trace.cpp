/*
 * Turns the --trace argument into hooks on the board, which format what they see and hand it to
 * line(). The constructor reads the whole selection before it registers hooks, so a bad item
 * throws with nothing registered. Bus accesses go through access(), which serves both the io and
 * the irq trace. The exception and mode hooks share in_irq_ to pair an interrupt's entry with its
 * return. The destructor takes the hooks back by the same flags.
 */
#include "trace.h"

#include <cassert>
#include <string_view>

#include "block_names.h"
#include "elf_image.h"

namespace vboard {
namespace {

const char* exception_name(Exception e) {
    switch (e) {
        case Exception::Reset: return "reset";
        case Exception::Undefined: return "undefined instruction";
        case Exception::Swi: return "SWI";
        case Exception::PrefetchAbort: return "prefetch abort";
        case Exception::DataAbort: return "data abort";
        case Exception::Irq: return "IRQ";
        case Exception::Fiq: return "FIQ";
    }
    return "?";
}

std::string sources(uint32_t bits) { return InterruptController::source_names(bits, ","); }

}  // namespace

Trace::Trace(Board& board, const std::string& what, std::FILE* out) : board_(board), out_(out) {
    bool pins = false;
    size_t start = 0;
    // Items are separated by commas; after "io:" the commas separate blocks
    // until the next item name.
    bool in_blocks = false;
    while (start <= what.size()) {
        size_t comma = what.find(',', start);
        std::string item =
            lower_case(what.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
        // Without a further comma, start moves past the end and stops the loop. A trailing comma
        // still leaves one empty item to check.
        start = comma == std::string::npos ? what.size() + 1 : comma + 1;
        if (item.rfind("io:", 0) == 0) {
            io_ = in_blocks = true;
            // In "io:uart0,pwm,irq" the prefix is cut and uart0 goes on to the block lookup, as
            // does pwm while in_blocks holds; irq is a trace name and ends the list.
            item = item.substr(3);
        } else if (item == "io" || item == "irq" || item == "exc" || item == "pins" || item == "events") {
            in_blocks = false;
            io_ = io_ || item == "io";
            irq_ = irq_ || item == "irq";
            exc_ = exc_ || item == "exc";
            pins = pins || item == "pins";
            events_ = events_ || item == "events";
            continue;
        } else if (!in_blocks) {
            throw UserError("--trace: unknown trace '" + item +
                            "' (use io, io:BLOCK[,BLOCK...], irq, exc, pins, events)");
        }
        const Bus::Range* block = find_block(board_.bus(), item);
        if (!block) throw UserError("--trace: no block '" + item + "'; the blocks are:" + block_list(board_.bus()));
        // A plain io elsewhere in the list does not undo this narrowing.
        blocks_.insert(block->device);
    }
    // The acknowledges by the controller's own names for its registers.
    for (const RegisterName& r : board_.intc().registers()) {
        if (std::string_view(r.name) == "I_ISPC") i_ispc_ = r.offset;
        if (std::string_view(r.name) == "F_ISPC") f_ispc_ = r.offset;
    }
    // Both offsets start at 0, so finding neither name also fails here.
    assert(i_ispc_ != f_ispc_ && "the interrupt controller names I_ISPC and F_ISPC");
    if (io_ || irq_) bus_observer_ = board_.bus().observe([this](const Bus::Access& a) { access(a); });
    if (irq_) {
        board_.intc().on_request([this](Irq source) {
            line(board_.cpu().current_pc(), std::string("irq request ") + InterruptController::source_name(source));
        });
        board_.cpu().on_mode_change([this](uint32_t address) {
            // Out of the IRQ mode that an interrupt entered: its handler returned.
            if (in_irq_ && cpsr_mode(board_.cpu().cpsr()) != Mode::Irq) {
                line(address, "irq return to " + hex32(address));
                // Cleared after the line, so further mode changes print nothing until the next IRQ
                // entry.
                in_irq_ = false;
            }
        });
    }
    if (irq_ || exc_)
        board_.cpu().on_exception([this](Exception e, uint32_t lr) {
            uint32_t pc = board_.cpu().pc();
            if (exc_) line(pc, std::string("exc ") + exception_name(e) + " lr " + hex32(lr));
            if (irq_ && e == Exception::Irq) {
                in_irq_ = true;
                // An IRQ leaves LR 4 past the instruction to resume: LR 0x8014 means the handler
                // goes back to 0x8010.
                line(pc, "irq enter " + sources(board_.intc().in_service()) + " from " + hex32(lr - 4));
            }
        });
    if (events_)
        board_.clock().on_fire(
            [this](const Event& e, Cycles) { line(board_.cpu().current_pc(), std::string("event ") + e.name()); });
    if (pins)
        pin_listener_ = board_.ports().listen([this](Port port, int pin, bool level) {
            line(board_.cpu().current_pc(), std::string("pins P") + static_cast<char>('A' + static_cast<int>(port)) +
                                                std::to_string(pin) + (level ? " high" : " low"));
        });
}

// The callbacks capture this, so none may outlive the object. The conditions repeat the
// constructor's, which leaves alone the hooks this trace did not set.
Trace::~Trace() {
    if (bus_observer_) board_.bus().drop_observer(*bus_observer_);
    if (pin_listener_) board_.ports().drop_listener(*pin_listener_);
    if (irq_) {
        board_.intc().on_request({});
        board_.cpu().on_mode_change({});
    }
    if (irq_ || exc_) board_.cpu().on_exception({});
    if (events_) board_.clock().on_fire({});
}

void Trace::line(uint32_t pc, const std::string& text) {
    std::fprintf(out_, "%.9f %s %s\n", to_seconds(board_.now()), hex32(pc).c_str(), text.c_str());
}

// With an empty set even accesses that reach no device pass; access() prints those by address.
bool Trace::traced(const Device* d) const { return blocks_.empty() || blocks_.count(d); }

void Trace::access(const Bus::Access& a) {
    // With both traces on, one acknowledge can print two lines, this one first. The bits written
    // name the sources.
    if (irq_ && a.write && a.device == &board_.intc() && (a.offset == i_ispc_ || a.offset == f_ispc_))
        line(board_.cpu().current_pc(), std::string("irq ack ") + sources(a.value));
    if (!io_ || !traced(a.device)) return;
    // A register without a name is shown as a plus sign and its offset.
    const char* name = a.device ? a.device->register_name(a.offset) : nullptr;
    std::string where = a.device ? std::string(a.device->name()) + " " + (name ? name : "+" + hex32(a.offset))
                                 : "(nothing) " + hex32(a.address);
    char value[16];
    // The digits follow the access width: 5 prints as 0x05, 0x0005 or 0x00000005.
    std::snprintf(value, sizeof value, a.size == 1 ? "0x%02X" : a.size == 2 ? "0x%04X" : "0x%08X", a.value);
    line(board_.cpu().current_pc(), "io " + where + (a.write ? " write " : " read ") + value);
}

}  // namespace vboard
