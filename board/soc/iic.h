// S3C44B0X IIC-bus controller (0x01D60000) as bus master: IICCON, IICSTAT,
// IICADD, IICDS, and the targets on the bus, which it drives through IicTarget.
//
// Master transmit (IICSTAT mode 11) and master receive (10). Written with
// bit 5 set and serial output enabled (bit 4), IICSTAT makes a START on an
// idle bus at once, and the address byte in IICDS follows it. A step ends
// after the byte's ninth clock, its ACK bit: the pending flag (IICCON bit 4)
// sets, IIC is requested, and SCL stays low, holding the bus, until the
// firmware writes the flag 0 (writing it 1 does nothing). As on the chip the
// flag works only with the interrupt enabled (IICCON bit 5): without it the
// flag never sets and the bus stays held (reported). The step that resume starts is, in this order: a repeated START
// with the address in IICDS, when IICSTAT was written with bit 5 set while
// the bus was held; a STOP, when it was written with bit 5 clear; otherwise
// the next byte: IICDS sent in master transmit, a byte received into IICDS
// in master receive and answered with ACK when IICCON bit 7 is set, with no
// ACK when it is clear. IICSTAT bit 0 reads the ACK bit of the last byte
// (0 = acknowledged) and bit 5 reads 1 from the START until the STOP is out.
//
// Timing: SCL = MCLK / 16 / (IICCON[3:0] + 1), or MCLK / 512 / (...) with
// IICCON bit 6 set, in the setting of the moment a step starts. A byte with
// its ACK takes 9 SCL periods; a START on the idle bus half a period more, a
// repeated START one and a half; a STOP one period.
//
// The bus is wired-AND: a byte is acknowledged when some target pulls the
// ACK bit low, and a received byte is the AND of what the targets drive
// (0xFF with none). A target hears a byte it receives when its eighth bit is
// in, to answer it with the ACK, and is asked for a byte it sends when that
// starts; it hears a START as the controller begins it, a STOP as SDA rises.
// With PF0/PF1 not in their IICSCL/IICSDA functions (PCONF) nothing reaches
// the bus: bytes go unacknowledged and reads give 0xFF, reported once.
//
// IICADD takes a write only while serial output is off (IICSTAT bit 4
// clear), IICDS only while it is on, as on the chip. IICDS reads the byte of
// the last step until the next one ends, not the bits shifting in.
//
// With its clock off in CLKCON (bit 13) the controller stands still: a step
// in progress halts with the lines as they are, a step asked for does not
// begin, and both go on when the clock runs again.
//
// Not modelled (reported when used): the slave modes (mode 00 is the idle
// state and answers no address, as no other master is on the board), the
// arbitration and address status bits (3..1 read 0: there is one master),
// the IICADD match. A START written while the STOP is going out is ignored,
// as the controller starts only on a free bus (reported). Strict mode
// reports IICDS or IICSTAT written while a byte is on the bus.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "clock.h"
#include "device.h"

namespace vboard {

class ClockPower;
class InterruptController;
class IoPorts;

// A device on the IIC bus as the master drives it, called at the moment of
// the bus that each call names.
class IicTarget {
public:
    virtual ~IicTarget() = default;
    // A START or repeated START.
    virtual void start() = 0;
    // The first byte after a START, once its eighth bit is in; returns
    // whether the target acknowledges it.
    virtual bool address(uint8_t byte) = 0;
    // A byte the master sends, once its eighth bit is in; returns whether the
    // target acknowledges it.
    virtual bool write(uint8_t byte) = 0;
    // A byte the master clocks in, as it starts: what the target drives onto
    // SDA (0xFF for nothing), and whether the master answers it with ACK.
    virtual uint8_t read(bool master_acks) = 0;
    virtual void stop() = 0;
};

class Iic : public RegisterBlock {
public:
    static constexpr uint32_t kBase = 0x01D60000;
    static constexpr uint32_t kSize = 0x10;

    Iic(Reporter& reporter, Clock& clock, InterruptController& intc, ClockPower& clock_power, const IoPorts& ports);

    const char* name() const override { return "IIC"; }
    uint32_t read(uint32_t offset, unsigned size) override;
    void write(uint32_t offset, uint32_t value, unsigned size) override;
    void reset() override;
    void state(StateArchive& archive) override;
    // Every register changes only at events or with writes.
    bool stable_read(uint32_t) const override { return true; }

    // Devices on the bus; they stay attached across resets.
    void attach(IicTarget& target) { targets_.push_back(&target); }
    // SCL and SDA as they change (both high while the bus is idle).
    void on_lines(std::function<void(bool scl, bool sda)> listener) { lines_listener_ = std::move(listener); }

    // MCLK cycles per SCL period in the current setting.
    Cycles scl_period() const;

private:
    enum class Step { None, Start, RepeatedStart, Byte, Stop };
    struct Edge {
        Cycles at;
        bool scl, sda;
    };

    uint32_t on_read(uint32_t offset, uint32_t value) override;
    void on_write(uint32_t offset, uint32_t old, uint32_t value) override;
    bool clocked() const;
    void gate_changed(bool on);
    const char* on_the_bus() const;
    void iiccon_written(uint32_t value);
    void iicstat_written(uint32_t value);
    void begin(Step step);
    void acknowledge(Cycles late);
    void finish(Cycles late);
    bool on_bus();
    bool send_byte(uint8_t byte, bool address);
    uint8_t receive_byte(bool ack);
    // The SCL/SDA waveform of a step, for the line listener.
    void plan_start(Cycles at, Cycles half, bool repeated);
    void plan_bit(Cycles at, Cycles half, bool sda);
    void plan_bits(Cycles at, Cycles half, uint8_t byte);
    void plan_ack(Cycles at, Cycles half, bool ack);
    void plan_stop(Cycles at, Cycles half);
    void plan(Cycles at, bool scl, bool sda);
    void next_edge(Cycles late);
    void check_gate() const;

    Clock& clock_;
    InterruptController& intc_;
    ClockPower& clock_power_;
    const IoPorts& ports_;
    std::vector<IicTarget*> targets_;
    std::function<void(bool, bool)> lines_listener_;

    Event step_end_;
    Event ack_time_;  // the eighth bit of a byte the targets receive is in
    Event edge_;
    bool pending_ = false, busy_ = false, last_bit_ = false;
    // A START or STOP written to IICSTAT while the bus was held, for the resume.
    bool start_requested_ = false, stop_requested_ = false;
    Step step_ = Step::None;
    // With the clock off: the step asked for, which events were pending,
    // and since when.
    Step waiting_ = Step::None;
    std::array<bool, 3> frozen_{};
    Cycles stopped_at_ = 0;
    // The running step: its ACK bit, whether the pins reach the bus, and the
    // byte it receives or sends.
    bool step_ack_ = false, connected_ = false, receiving_ = false;
    uint8_t received_ = 0, sending_ = 0;
    bool off_bus_reported_ = false;

    std::vector<Edge> edges_;
    size_t next_edge_ = 0;
    bool scl_ = true, sda_ = true;
};

}  // namespace vboard
