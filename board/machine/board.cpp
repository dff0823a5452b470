#include "board.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "../devices/eeprom_file.h"
#include "../core/monitor_rom.h"

namespace vboard {
namespace {

// A snapshot's header. The image is known by a hash of what the board loads
// from it; the checksum covers the parts' states that follow.
constexpr char kSnapshotMagic[16] = {'v', 'b', 'o', 'a', 'r', 'd', ' ', 's', 'n', 'a', 'p', 's', 'h', 'o', 't', '\n'};
constexpr uint32_t kSnapshotVersion = 1;
struct SnapshotHeader {
    char magic[16];
    uint32_t version;
    uint32_t reserved = 0;
    uint64_t image;
    uint64_t length;
    uint64_t checksum;
};

// FNV-1a, 64 bits.
uint64_t fnv1a(std::span<const uint8_t> bytes, uint64_t h = 0xCBF29CE484222325) {
    for (uint8_t b : bytes) h = (h ^ b) * 0x100000001B3;
    return h;
}

uint64_t fnv1a_word(uint32_t w, uint64_t h) {
    uint8_t b[4];
    std::memcpy(b, &w, 4);
    return fnv1a(b, h);
}

uint64_t image_hash(const ElfImage& image) {
    uint64_t h = fnv1a_word(image.entry, fnv1a({}));
    for (const ElfImage::Chunk& c : image.chunks) {
        h = fnv1a_word(c.address, h);
        h = fnv1a(c.bytes, h);
        h = fnv1a_word(c.zero_size, h);
    }
    return h;
}

}  // namespace

Board::Board(const BoardConfig& config)
    : config_(config),
      reporter_(clock_),
      bus_(reporter_),
      cpu_(clock_, config.cycles_per_instruction),
      rom_(kRomSize, 0),
      sdram_("SDRAM", kSdramSize),
      sram_("SRAM", kSramSize),
      bus_master_(
          [this](uint32_t a, unsigned n, bool write) { return write && in_rom(a, n) ? nullptr : memory_at(a, n); }) {
    reporter_.set_strict(config.strict);
    cpu_.set_idle_skip(config.idle_skip);
    reporter_.set_pc_source([this] { return cpu_.current_pc(); });

    std::copy(monitor_rom().begin(), monitor_rom().end(), rom_.begin());
    cpu_.map_memory(kRomBase, kRomSize, rom_.data(), false);
    cpu_.map_memory(kSdramBase, kSdramSize, sdram_.data(), true);
    cpu_.map_memory(kSramBase, kSramSize, sram_.data(), true);
    system_config_.on_cache_mode([this] { cache_mode_changed(); });
    if (config.strict)
        cpu_.check_alignment([this](uint32_t address, unsigned size, bool write) {
            reporter_.hardware_rule("unaligned " + std::to_string(size) + "-byte " + (write ? "write" : "read") +
                                    " at " + hex32(address) + ": the ARM7TDMI " +
                                    (write ? "drops the low address bits" : "rotates the word it reads"));
        });
    // The parts of the board (see parts()) before its blocks and devices,
    // which registered themselves. The ROM holds the monitor and the image's
    // entry, both given by the image.
    parts_.insert(parts_.begin(), {{&clock_, nullptr},
                                   {&reporter_, nullptr},
                                   {&cpu_, nullptr},
                                   {&sdram_, nullptr},
                                   {&sram_, nullptr},
                                   {this, nullptr}});

    cpu_.map_io(kSfrBase, kSfrSize, bus_);
    cpu_.map_io(kBank1Window, kExternalWindowSize, bus_);
    cpu_.map_io(kBank3Window, kExternalWindowSize, bus_);

    iis_.connect(codec_);
    if (config.strict) {
        constexpr uint32_t kClipBytes = SoundClips::kRegionEnd - SoundClips::kRegionBase;
        // One text for every address, so that a loop's writes are summed up.
        const std::string region = hex32(SoundClips::kRegionBase) + ".." + hex32(SoundClips::kRegionEnd - 1);
        auto clip_written = [this, region](const std::string& by) {
            reporter_.hardware_rule(by + " into the sound-clip region " + region + ": the clips are read only");
        };
        bus_master_.on_write([clip_written](uint32_t address, unsigned size) {
            if (in_region(address, size, SoundClips::kRegionBase, kClipBytes)) clip_written("DMA write");
        });
        cpu_.watch_writes(SoundClips::kRegionBase, kClipBytes,
                          [clip_written](uint32_t, unsigned) { clip_written("write"); });
    }
    setup_eeprom(config);

    intc_.on_lines_changed([this] { cpu_.set_interrupt_lines(intc_.irq_asserted(), intc_.fiq_asserted()); });
    uart0_.on_transmit([this](uint8_t byte) {
        console_.push_back(static_cast<char>(byte));
        if (console_.size() > console_told_) console_listeners_.tell(byte);
    });
}

// An on-chip block: on the bus at its range, and reset with the chip.
void Board::install(Device& block, uint32_t base, uint32_t size) {
    bus_.attach(base, size, block);
    parts_.push_back({&block, &block});
}

void Board::attach(Device& device, uint32_t base, uint32_t size) {
    bus_.attach(base, size, device);
    part(device);
}

// The EEPROM keeps its content across chip resets; a failed save is reported
// and the run goes on with the content in memory.
void Board::setup_eeprom(const BoardConfig& config) {
    if (!config.eeprom_content.empty()) {
        if (config.eeprom_content.size() != At24c04::kSize)
            throw std::invalid_argument("BoardConfig::eeprom_content holds " +
                                        std::to_string(config.eeprom_content.size()) + " bytes, not 512");
        eeprom_.set_content(std::span<const uint8_t, At24c04::kSize>(config.eeprom_content.data(), At24c04::kSize));
    }
    iic_.attach(eeprom_);
    if (config.eeprom_file.empty()) return;
    eeprom_.on_written([this, file = config.eeprom_file](std::span<const uint8_t, At24c04::kSize> bytes) {
        try {
            save_eeprom_file(file, bytes);
        } catch (const UserError& e) {
            ++failed_eeprom_saves_;
            reporter_.info(e.what());
        }
    });
}

void Board::load(const std::string& image_path) {
    image_ = ElfImage::read(image_path, kSdramBase, kSdramSize);
    image_hash_ = image_hash(image_);
    power_on();
}

std::vector<uint8_t> Board::save_state() {
    StateWriter body;
    for (const Part& p : parts_) p.stateful->state(body);
    SnapshotHeader h;
    std::memcpy(h.magic, kSnapshotMagic, sizeof h.magic);
    h.version = kSnapshotVersion;
    h.image = image_hash_;
    h.length = body.data().size();
    h.checksum = fnv1a(body.data());
    std::vector<uint8_t> out(sizeof h + body.data().size());
    std::memcpy(out.data(), &h, sizeof h);
    std::memcpy(out.data() + sizeof h, body.data().data(), body.data().size());
    return out;
}

void Board::load_state(std::span<const uint8_t> snapshot) {
    SnapshotHeader h;
    if (snapshot.size() < sizeof h || std::memcmp(snapshot.data(), kSnapshotMagic, sizeof h.magic) != 0)
        throw StateError("not a snapshot of the virtual board");
    std::memcpy(&h, snapshot.data(), sizeof h);
    if (h.version != kSnapshotVersion)
        throw StateError("a snapshot of format version " + std::to_string(h.version) + "; this board reads version " +
                         std::to_string(kSnapshotVersion));
    if (h.image != image_hash_) throw StateError("a snapshot of another image than " + image_.path);
    std::span<const uint8_t> body = snapshot.subspan(sizeof h);
    if (body.size() < h.length) throw StateError("truncated");
    if (body.size() > h.length || fnv1a(body) != h.checksum) throw StateError("garbled");
    std::vector<uint8_t> before = save_state();
    try {
        read_parts(body);
    } catch (const StateError&) {
        read_parts(std::span<const uint8_t>(before).subspan(sizeof h));
        throw;
    }
    ++loads_;
}

void Board::read_parts(std::span<const uint8_t> body) {
    StateReader reader(body);
    for (const Part& p : parts_) p.stateful->state(reader);
    if (!reader.at_end()) throw StateError("garbled: bytes after the last part");
    // What the CPU's memory map derives from the blocks' registers.
    cache_mode_changed();
    // A call under way looks for its return, as begin_call set it up.
    if (call_active_ && !call_returned_) cpu_.set_stop_address(kMonitorCallReturn);
}

void Board::state(StateArchive& archive) {
    archive.section("board");
    archive.io(reset_pending_);
    archive.io(reached_);
    archive.io(call_active_);
    archive.io(call_returned_);
    archive.io(call_saved_);
    archive.io(call_saved_cpsr_);
    archive.io(console_);
}

void Board::place_image() {
    for (const ElfImage::Chunk& c : image_.chunks) {
        uint8_t* at = sdram_.data() + (c.address - kSdramBase);
        std::copy(c.bytes.begin(), c.bytes.end(), at);
        std::memset(at + c.bytes.size(), 0, c.zero_size);
    }
    std::memcpy(rom_.data() + kMonitorEntryWord, &image_.entry, 4);
    clips_.place(sdram_.data(), kSdramBase);
}

void Board::power_on() {
    sdram_.clear();
    sram_.clear();
    reset_chip();
}

// A reset of the chip (power-on or watchdog): every block returns to its reset
// state and the monitor boots the image again, loaded afresh as its download
// step would. SDRAM outside the image keeps its contents.
void Board::reset_chip() {
    for (const Part& p : parts_)
        if (p.chip_block) p.chip_block->reset();
    place_image();
    cpu_.reset();
}

// The cache takes its sets from the bottom of the SRAM: what it uses aborts.
void Board::cache_mode_changed() {
    uint32_t cache = system_config_.cache_bytes();
    cpu_.set_accessible(kSramBase, cache, false);
    cpu_.set_accessible(kSramBase + cache, kCacheSetsSize - cache, true);
}

uint8_t* Board::memory_at(uint32_t a, uint32_t n) {
    if (in_sdram(a, n)) return sdram_.data() + (a - kSdramBase);
    if (in_rom(a, n)) return rom_.data() + (a - kRomBase);
    uint32_t cache = system_config_.cache_bytes();
    if (in_region(a, n, kSramBase + cache, kSramSize - cache)) return sram_.data() + (a - kSramBase);
    return nullptr;
}

void Board::take_interrupts() {
    uint32_t cpsr = cpu_.cpsr();
    if (intc_.fiq_asserted() && !(cpsr & kCpsrF)) {
        uint32_t vector = intc_.acknowledge_fiq();
        cpu_.enter_exception(Exception::Fiq, vector, cpu_.pc() + 4);
    } else if (intc_.irq_asserted() && !(cpsr & kCpsrI)) {
        uint32_t vector = intc_.acknowledge_irq();
        cpu_.enter_exception(Exception::Irq, vector, cpu_.pc() + 4);
    }
}

void Board::handle(Cpu::Exit exit) {
    uint32_t pc = cpu_.pc();
    switch (exit) {
        case Cpu::Exit::Deadline:
        case Cpu::Exit::Interrupt: break;
        case Cpu::Exit::Breakpoint:
        case Cpu::Exit::Step:
        case Cpu::Exit::Watchpoint:
            if (debugger_) debugger_->stopped(exit);
            break;
        case Cpu::Exit::StopAddress:
            // Reached once: the CPU may go on from there (a call's return
            // address is an endless loop).
            (call_active_ && pc == kMonitorCallReturn ? call_returned_ : reached_) = true;
            cpu_.clear_stop_address();
            break;
        case Cpu::Exit::Undefined: cpu_.enter_exception(Exception::Undefined, 0x04, pc + (cpu_.thumb() ? 2 : 4)); break;
        case Cpu::Exit::Swi: cpu_.enter_exception(Exception::Swi, 0x08, pc); break;
        case Cpu::Exit::PrefetchAbort:
            reporter_.guest_error("prefetch abort: no memory at " + hex32(cpu_.fault_pc()));
            cpu_.enter_exception(Exception::PrefetchAbort, 0x0C, cpu_.fault_pc() + 4);
            break;
        case Cpu::Exit::DataAbort: {
            uint32_t a = cpu_.fault_address();
            const char* what = in_rom(a, 1)                                 ? "write to ROM at "
                               : in_region(a, 1, kSramBase, kCacheSetsSize) ? "SRAM that the cache uses (SYSCFG) at "
                                                                            : "no memory at ";
            reporter_.guest_error(std::string("data abort: ") + what + hex32(a) + " by the instruction at " +
                                  hex32(cpu_.fault_pc()));
            cpu_.enter_exception(Exception::DataAbort, 0x10, cpu_.fault_pc() + 8);
            break;
        }
    }
}

bool Board::run_until(Cycles end, const std::function<bool()>& done) {
    for (;;) {
        // Inside a block that a debugger's stop cut, events and interrupts
        // wait for its end, as they would have without the stop.
        bool inside = cpu_.inside_block();
        if (!inside) clock_.run_due();
        if (reset_pending_) {
            reset_pending_ = false;
            reset_chip();
        }
        if (done && done()) return true;
        if (clock_.now() >= end) return false;
        between_runs();
        if (debugger_ && !debugger_->may_run()) return false;
        // The debugger may have moved the board to another moment.
        if (!cpu_.inside_block()) take_interrupts();
        handle(cpu_.run(std::min(end, clock_.next_due())));
    }
}

bool Board::run_to(uint32_t address, Cycles timeout) {
    cpu_.set_stop_address(address);
    reached_ = false;
    run_for(timeout, [this] { return reached_; });
    cpu_.clear_stop_address();
    // A call under way looks for its return again (one that came during the
    // run is seen at the next start of the return loop).
    if (call_active_ && !call_returned_) cpu_.set_stop_address(kMonitorCallReturn);
    return reached_;
}

void Board::begin_call(uint32_t function, const std::vector<uint32_t>& args) {
    for (int n = 0; n < 16; ++n) call_saved_[n] = cpu_.reg(n);
    call_saved_cpsr_ = cpu_.cpsr();

    // r0..r3, then the rest on the stack, 8-byte aligned, as the procedure
    // call standard passes them.
    uint32_t sp = call_saved_[13];
    if (args.size() > 4) {
        sp = (sp - 4 * static_cast<uint32_t>(args.size() - 4)) & ~7u;
        for (size_t i = 4; i < args.size(); ++i) write32(sp + 4 * static_cast<uint32_t>(i - 4), args[i]);
    }
    for (size_t n = 0; n < std::min<size_t>(4, args.size()); ++n) cpu_.set_reg(static_cast<int>(n), args[n]);
    cpu_.set_reg(13, sp & ~7u);
    cpu_.set_reg(14, kMonitorCallReturn);
    cpu_.set_pc(function);
    cpu_.set_stop_address(kMonitorCallReturn);
    call_active_ = true;
    call_returned_ = false;
}

bool Board::run_call(Cycles timeout) {
    run_for(timeout, [this] { return call_returned_; });
    return call_returned_;
}

uint32_t Board::end_call() {
    cpu_.clear_stop_address();
    call_active_ = false;
    uint32_t result = cpu_.reg(0);
    cpu_.set_cpsr(call_saved_cpsr_);
    for (int n = 0; n < 16; ++n) cpu_.set_reg(n, call_saved_[n]);
    return result;
}

uint32_t Board::call(uint32_t function, const std::vector<uint32_t>& args, Cycles timeout) {
    begin_call(function, args);
    bool ok = run_call(timeout);
    uint32_t result = end_call();
    if (!ok) throw std::runtime_error("call of " + hex32(function) + " did not return in time");
    return result;
}

uint32_t Board::read32(uint32_t a) {
    uint32_t v = 0;
    if (const uint8_t* m = memory_at(a, 4))
        std::memcpy(&v, m, 4);
    else
        v = bus_.read(a, 4);
    return v;
}

void Board::write32(uint32_t a, uint32_t value) {
    if (uint8_t* m = in_rom(a, 4) ? nullptr : memory_at(a, 4)) {
        std::memcpy(m, &value, 4);
        cpu_.memory_written(a, 4);
    } else {
        bus_.write(a, value, 4);
    }
}

uint8_t Board::read8(uint32_t a) {
    if (const uint8_t* m = memory_at(a, 1)) return *m;
    return static_cast<uint8_t>(bus_.read(a, 1));
}

void Board::write8(uint32_t a, uint8_t value) {
    if (uint8_t* m = in_rom(a, 1) ? nullptr : memory_at(a, 1)) {
        *m = value;
        cpu_.memory_written(a, 1);
    } else {
        bus_.write(a, value, 1);
    }
}

}  // namespace vboard
