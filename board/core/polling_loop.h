// Polling loops. ARM code that only reads memory and registers, computes and
// branches (no store, no change of mode, of the PSRs or of a coprocessor) can
// do something else on its next pass only if a register, a word of memory or
// a device register it reads has changed. Memory changes only through the
// CPU's own stores or at events, and the reads that devices mark stable
// change only at events; so once a pass of such code ends where it began,
// with every register as it was and only stable reads made, every further
// pass until the next event is the same. The CPU then counts those passes
// instead of running them.
//
// A watch follows the blocks from a head: each must be of that kind, and the
// pass ends at the head with the registers it began with. The head may be
// met with other registers first (an inner loop that passes through it, such
// as a scan over a few lines), a few times.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <span>
#include <vector>

namespace vboard {

class PollingLoop {
public:
    struct Block {
        uint32_t address, size;
    };
    // A pass is at most this long.
    static constexpr uint64_t kMaxInstructions = 256;
    static constexpr size_t kMaxBlocks = 32;
    // How often the head may be met with other registers.
    static constexpr unsigned kMaxOtherVisits = 4;

    // Whether the ARM code of a block only reads, computes and branches.
    static bool reads_only(const uint8_t* code, uint32_t size);
    // The same, for the block `tag` (see Cpu::block_tag), remembered.
    bool reads_only(uint64_t tag, const uint8_t* code, uint32_t size);
    // Forgets what was remembered: the tags are about to be used again.
    void forget() { known_.fill({}); }
    // Whether the block at `address` is a whole loop of at most eight
    // instructions: it reads only, and branches back to its own start.
    static bool one_block_loop(uint32_t address, const uint8_t* code, uint32_t size);

    bool watching() const { return watching_; }
    // `regs`: r0..r14 and CPSR at the head, which starts at instruction count `count`.
    void start(Block head, uint64_t count, const uint32_t regs[16]);
    void stop() { watching_ = false; }

    enum class Seen { Watching, Pass, Ended };
    // A block of reading-only code starts at `count` while a watch goes on;
    // `regs` reads r0..r14 and CPSR, asked only at the head. After Pass,
    // pass() holds the blocks of one pass in order, and the watch is over.
    template <typename ReadRegisters>
    Seen next(Block block, uint64_t count, ReadRegisters&& regs) {
        if (block.address == blocks_[0].address) {
            uint32_t now[16];
            regs(now);
            if (std::equal(now, now + 16, head_regs_)) {
                pass_instructions_ = count - start_count_;
                watching_ = false;
                return Seen::Pass;
            }
            if (++other_visits_ > kMaxOtherVisits) return end();
        }
        if (count - start_count_ >= kMaxInstructions || blocks_.size() == kMaxBlocks) return end();
        blocks_.push_back(block);
        return Seen::Watching;
    }
    std::span<const Block> pass() const { return blocks_; }
    uint64_t pass_instructions() const { return pass_instructions_; }

private:
    Seen end() {
        watching_ = false;
        return Seen::Ended;
    }

    bool watching_ = false;
    std::vector<Block> blocks_;
    uint32_t head_regs_[16] = {};
    uint64_t start_count_ = 0, pass_instructions_ = 0;
    unsigned other_visits_ = 0;

    struct Known {
        uint64_t tag = UINT64_MAX;
        bool reads_only = false;
    };
    static constexpr size_t kKnown = 512;
    std::array<Known, kKnown> known_;
};

}  // namespace vboard
