// The whole board: the S3C44B0X (CPU, memory, on-chip blocks), the boot
// monitor ROM, SDRAM and the devices wired to the chip, all on one clock.
// Front ends (command line, script runner, tests) drive it through this class.
// It is the composition root: it stands above core, soc and devices, and
// nothing below it includes it.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "../core/bus.h"
#include "../core/bus_master.h"
#include "../core/clock.h"
#include "../core/cpu.h"
#include "../core/elf_image.h"
#include "../core/listeners.h"
#include "../core/memory_map.h"
#include "../core/ram.h"
#include "../core/report.h"
#include "../core/state_archive.h"
#include "../soc/adc.h"
#include "../soc/clock_power.h"
#include "../soc/dma.h"
#include "../soc/iic.h"
#include "../soc/iis.h"
#include "../soc/interrupt_controller.h"
#include "../soc/io_ports.h"
#include "../soc/lcd_controller.h"
#include "../soc/pwm_timers.h"
#include "../soc/rtc.h"
#include "../soc/system_config.h"
#include "../soc/uart.h"
#include "../soc/watchdog.h"
#include "../devices/at24c04.h"
#include "../devices/digit_display.h"
#include "../devices/keypad.h"
#include "../devices/l3_bus.h"
#include "../devices/leds.h"
#include "../devices/panel.h"
#include "../devices/push_buttons.h"
#include "../devices/sound_clips.h"
#include "../devices/touch_panel.h"
#include "../devices/uda1341ts.h"

namespace vboard {

struct BoardConfig {
    // MCLK cycles per instruction: the ARM7TDMI from SDRAM with the cache off.
    unsigned cycles_per_instruction = 5;
    bool strict = false;
    // Keypad contacts chatter for a few ms on every press and release.
    bool key_bounce = false;
    // The RTC's calendar when the board is created; it is battery-backed, so
    // chip resets leave it counting.
    CalendarTime rtc_start = {};
    // Skip idle polling loops to the next event; the run stays the same.
    bool idle_skip = true;
    // The setting of the terminal on UART0's console side.
    LineSetting console = {};
    // The EEPROM's 512 bytes at power-on; an erased chip (all 0xFF) when empty.
    std::vector<uint8_t> eeprom_content = {};
    // The file every completed EEPROM write cycle saves the chip's content
    // to (see eeprom_file.h); none when empty, the content then lives only
    // as long as the board.
    std::string eeprom_file = {};
    // The EEPROM's self-timed write cycle: the data sheet gives 5 ms at most.
    Cycles eeprom_write_cycle = At24c04::kTypicalWriteCycle;
    // The touch panel's readings at its edges and its noise.
    TouchPanelConfig touch_panel = {};
};

// A debugger attached to the board: it holds the CPU between runs while it
// has it halted, and hears of each stop the CPU makes for it.
class DebugAgent {
public:
    virtual ~DebugAgent() = default;
    // Before each run of the CPU: whether it may run now. A blocking agent
    // waits here while halted; otherwise the board's run returns at once.
    virtual bool may_run() = 0;
    // A breakpoint, a single step or a watchpoint stopped the CPU.
    virtual void stopped(Cpu::Exit why) = 0;
};

class Board : private Stateful {
public:
    explicit Board(const BoardConfig& config = {});
    Board(const Board&) = delete;
    Board& operator=(const Board&) = delete;

    // Loads the image (throws UserError) and powers the board on: the CPU
    // starts at the monitor's reset vector.
    void load(const std::string& image_path);
    void power_on();
    // The board's reset button: the chip restarts and the monitor boots the
    // image again; memory outside the image keeps its contents.
    void reset() { reset_chip(); }

    // A snapshot of the whole board between runs: a header naming the format
    // and the image the board runs, then every part's state in the order
    // the parts were registered. load_state takes one of this image and
    // format, and the run goes on exactly as it went on from the moment it
    // was taken; it refuses (StateError, saying why) anything else, a
    // truncated or garbled one among them, and the board stays as it was.
    // Events that front ends put on the clock are not the board's: they
    // stay as they are.
    std::vector<uint8_t> save_state();
    void load_state(std::span<const uint8_t> snapshot);
    // How many snapshots have been loaded: whoever keeps a past of the run
    // (a debugger's history) tells another's load from its own.
    uint64_t loads() const { return loads_; }
    // The board's parts, each registered once: a snapshot holds the state of
    // every one, in this order, and a reset of the chip resets the on-chip
    // blocks among them. Memory, the clock and the devices wired to the chip
    // keep their state across a chip reset.
    struct Part {
        Stateful* stateful;
        Device* chip_block;  // null for what a reset of the chip leaves as it is
    };
    const std::vector<Part>& parts() const { return parts_; }

    // Runs until the clock reaches `end` or `done` returns true (checked
    // whenever the CPU stops for an event). Returns whether `done` was met.
    bool run_until(Cycles end, const std::function<bool()>& done = {});
    bool run_for(Cycles duration, const std::function<bool()>& done = {}) {
        return run_until(clock_.now() + duration, done);
    }

    // Runs until the PC reaches `address` at the start of a block (a branch
    // target or the instruction after a call), like a breakpoint. Returns
    // whether it got there within `timeout`.
    bool run_to(uint32_t address, Cycles timeout);

    // Calls a firmware function with its arguments in r0..r3 and on the stack,
    // returning to the monitor's call-return loop, and gives back r0. The interrupted
    // context is restored afterwards. Throws std::runtime_error when the call
    // does not return within `timeout`.
    uint32_t call(uint32_t function, const std::vector<uint32_t>& args = {}, Cycles timeout = from_ms(10'000));
    // The same in steps, so that the board can be driven while the function
    // runs: begin_call sets the call up, the board runs it (call_returned()
    // tells when it is back, also across run_to; the CPU then waits in the
    // call-return loop; run_call runs until then, within `timeout`) and
    // end_call restores the interrupted context and gives back r0.
    void begin_call(uint32_t function, const std::vector<uint32_t>& args = {});
    bool call_returned() const { return call_returned_; }
    bool run_call(Cycles timeout);
    uint32_t end_call();

    // Debugger access: SDRAM and ROM directly, anything else through the bus
    // (with the side effects of a CPU access).
    uint32_t read32(uint32_t address);
    void write32(uint32_t address, uint32_t value);
    uint8_t read8(uint32_t address);
    void write8(uint32_t address, uint8_t value);

    Cycles now() const { return clock_.now(); }
    const std::string& console() const { return console_; }
    // Tells `listener` of every byte the console receives. Returns the
    // listener's id for drop_console_listener (see listeners.h).
    size_t on_console(std::function<void(uint8_t)> listener) { return console_listeners_.add(std::move(listener)); }
    void drop_console_listener(size_t id) { console_listeners_.drop(id); }
    // The console's first `length` bytes reached the sink already: when the
    // board runs through them again (a debugger goes back in time), they are
    // not handed on a second time.
    void console_told(size_t length) { console_told_ = std::max(console_told_, length); }

    // An input from outside the board (a key, a button, a touch, bytes on
    // a UART's line, a driven pin), applied between runs: the recorder, if
    // any, hears of it first and may refuse it by throwing UserError; a
    // debugger's history keeps it to apply again when it replays the run.
    void input(const std::function<void()>& apply) {
        if (input_recorder_) input_recorder_(apply);
        apply();
    }
    void on_input(std::function<void(const std::function<void()>&)> recorder) { input_recorder_ = std::move(recorder); }

    Clock& clock() { return clock_; }
    Reporter& reporter() { return reporter_; }
    Cpu& cpu() { return cpu_; }
    InterruptController& intc() { return intc_; }
    IoPorts& ports() { return ports_; }
    Uart& uart0() { return uart0_; }
    Leds& leds() { return leds_; }
    DigitDisplay& digit_display() { return digit_display_; }
    LcdController& lcd_controller() { return lcdc_; }
    Panel& panel() { return panel_; }
    Keypad& keypad() { return keypad_; }
    PushButtons& buttons() { return buttons_; }
    Iic& iic() { return iic_; }
    At24c04& eeprom() { return eeprom_; }
    Adc& adc() { return adc_; }
    TouchPanel& touch_panel() { return touch_panel_; }
    Iis& iis() { return iis_; }
    Uda1341ts& codec() { return codec_; }
    // Replace clips before load(), which places them.
    SoundClips& clips() { return clips_; }
    // How many saves of the EEPROM's file have failed (each one reported).
    unsigned failed_eeprom_saves() const { return failed_eeprom_saves_; }
    const ElfImage& image() const { return image_; }

    uint8_t* sdram() { return sdram_.data(); }

    void attach_debugger(DebugAgent* agent) { debugger_ = agent; }
    // Called between the CPU's runs, at an instruction boundary, and while a
    // debugger holds the CPU: it may throw to end the run there (a stop asked
    // for from outside, as by a signal).
    void on_between_runs(std::function<void()> check) { between_runs_ = std::move(check); }
    void between_runs() {
        if (between_runs_) between_runs_();
    }
    // Whether `n` bytes at `a` are memory (ROM, SDRAM, SRAM the cache leaves).
    bool is_memory(uint32_t a, uint32_t n) { return memory_at(a, n) != nullptr; }
    Bus& bus() { return bus_; }

private:
    void place_image();
    void reset_chip();
    void take_interrupts();
    void handle(Cpu::Exit exit);
    // Host memory behind `n` bytes at `a` for the debugger's accesses: ROM,
    // SDRAM and the internal SRAM that the cache leaves; null elsewhere.
    uint8_t* memory_at(uint32_t a, uint32_t n);
    bool in_sdram(uint32_t a, uint32_t n) const { return in_region(a, n, kSdramBase, kSdramSize); }
    bool in_rom(uint32_t a, uint32_t n) const { return in_region(a, n, kRomBase, kRomSize); }
    void cache_mode_changed();
    // An on-chip block at its range of the bus; a device on an external bank;
    // any other part.
    void install(Device& block, uint32_t base, uint32_t size);
    void attach(Device& device, uint32_t base, uint32_t size);
    void part(Stateful& p) { parts_.push_back({&p, nullptr}); }
    // The board's own fields.
    void state(StateArchive& archive) override;
    void read_parts(std::span<const uint8_t> body);
    void setup_eeprom(const BoardConfig& config);

    const BoardConfig config_;
    std::vector<Part> parts_;
    Clock clock_;
    Reporter reporter_;
    Bus bus_;
    Cpu cpu_;
    std::vector<uint8_t> rom_;
    Ram sdram_;
    Ram sram_;
    HostBusMaster bus_master_;

    // Each block and device registers itself as it is built, in this order
    // (the order of a chip reset and of a snapshot): an on-chip block at its
    // base on the bus, reset with the chip; a device on an external bank; a
    // device wired to the chip's pins. A new one is its line here.
    template <class Block>
    struct OnChip : Block {
        template <class... Args>
        OnChip(Board& board, uint32_t base, Args&&... args) : Block(std::forward<Args>(args)...) {
            board.install(*this, base, Block::kSize);
        }
    };
    template <class BankDevice>
    struct OnBank : BankDevice {
        template <class... Args>
        OnBank(Board& board, Args&&... args) : BankDevice(std::forward<Args>(args)...) {
            board.attach(*this, BankDevice::kBase, BankDevice::kSize);
        }
    };
    template <class PinDevice>
    struct Wired : PinDevice {
        template <class... Args>
        Wired(Board& board, Args&&... args) : PinDevice(std::forward<Args>(args)...) {
            board.part(*this);
        }
    };

    OnChip<InterruptController> intc_{*this, InterruptController::kBase, reporter_};
    OnChip<IoPorts> ports_{*this, IoPorts::kBase, reporter_, intc_};
    OnChip<Watchdog> watchdog_{*this, Watchdog::kBase, reporter_, clock_, intc_, [this] { reset_pending_ = true; }};
    OnChip<ClockPower> clock_power_{*this, ClockPower::kBase, reporter_};
    OnChip<SystemConfig> system_config_{*this, SystemConfig::kBase, reporter_};
    OnChip<BusPriority> bus_priority_{*this, BusPriority::kBase, reporter_};
    OnChip<Uart> uart0_{*this, Uart::kBase0, reporter_, clock_, intc_, clock_power_, ports_, 0, config_.console};
    OnChip<Uart> uart1_{*this, Uart::kBase1, reporter_, clock_, intc_, clock_power_, ports_, 1};
    OnChip<LcdController> lcdc_{*this,       LcdController::kBase,
                                reporter_,   clock_,
                                bus_master_, [this] { return clock_power_.clock_on(ClockPower::kLCDC); }};
    OnChip<PwmTimers> pwm_timers_{*this, PwmTimers::kBase, reporter_, clock_, intc_, clock_power_};
    OnChip<Rtc> rtc_{*this, Rtc::kBase, reporter_, clock_, intc_, clock_power_, config_.rtc_start};
    OnChip<Iic> iic_{*this, Iic::kBase, reporter_, clock_, intc_, clock_power_, ports_};
    OnChip<Adc> adc_{*this, Adc::kBase, reporter_, clock_, intc_, clock_power_};
    OnChip<Dma> bdma_{*this, Dma::kBridgeBase, Dma::Kind::Bridge, reporter_, intc_, clock_power_, bus_master_};
    OnChip<Dma> zdma_{*this, Dma::kZeroBase, Dma::Kind::Zero, reporter_, intc_, clock_power_, bus_master_};
    OnChip<Iis> iis_{*this, Iis::kBase, reporter_, clock_, clock_power_, ports_, bdma_};
    OnBank<DigitDisplay> digit_display_{*this, reporter_, ports_};
    Leds leds_{ports_};  // only reads the pins: no state of its own
    Wired<Panel> panel_{*this, reporter_, lcdc_, ports_};
    OnBank<Keypad> keypad_{*this, reporter_, clock_, ports_, config_.key_bounce};
    Wired<PushButtons> buttons_{*this, ports_};
    Wired<At24c04> eeprom_{*this, reporter_, clock_, config_.eeprom_write_cycle};
    Wired<TouchPanel> touch_panel_{*this, clock_, ports_, adc_, config_.touch_panel};
    Wired<L3Bus> l3_{*this, reporter_, clock_, ports_};
    Wired<Uda1341ts> codec_{*this, reporter_, clock_, l3_, [this] { iis_.catch_up(); }};
    SoundClips clips_;  // placed in SDRAM with the image: the snapshot holds them there

    ElfImage image_;
    uint64_t image_hash_ = 0;
    uint64_t loads_ = 0;
    bool reset_pending_ = false;
    bool reached_ = false;        // run_to's address
    bool call_active_ = false;    // between begin_call and end_call
    bool call_returned_ = false;  // the call's return, since begin_call
    std::array<uint32_t, 16> call_saved_{};
    uint32_t call_saved_cpsr_ = 0;
    std::string console_;
    Listeners<uint8_t> console_listeners_;
    size_t console_told_ = 0;
    std::function<void(const std::function<void()>&)> input_recorder_;
    DebugAgent* debugger_ = nullptr;
    std::function<void()> between_runs_;
    unsigned failed_eeprom_saves_ = 0;
};

}  // namespace vboard
