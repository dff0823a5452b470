/*
 * Records the board's signals in a value-change dump for the length of a run. open creates the
 * dump and finish closes it; without a path there is no dump and both do nothing.
 */
#include "vcd_options.h"

#include <CLI/CLI.hpp>

#include "../debug/vcd.h"
#include "outputs.h"

namespace vboard {

// Defined here, after vcd.h, because the unique_ptr needs the complete Vcd to delete it.
VcdOptions::VcdOptions() = default;
VcdOptions::~VcdOptions() = default;

void VcdOptions::add_to(CLI::App& app) {
    option_ = app.add_option("--vcd", path_,
                             "write a value-change dump to this file: by default every port pin, the LEDs, the "
                             "keypad's rows and columns and the IIC bus's SCL and SDA");
    app.add_option("--vcd-signals", signals_,
                   "with --vcd: only these, comma-separated: groups pins, leds, keypad, iic, or signals such as PB9, "
                   "left, row1, column4, scl");
}

void VcdOptions::check(RunPlan&) {
    if (!signals_.empty() && path_.empty()) throw UserError("--vcd-signals needs --vcd FILE");
    if (option_->count()) check_output_path("--vcd", path_, false);
}

void VcdOptions::open(Board& board) {
    // The signal list goes on as typed, empty when the option was not given; check does not look
    // at its names.
    if (!path_.empty()) vcd_ = std::make_unique<Vcd>(board, path_, signals_);
}

void VcdOptions::finish(Board&, std::vector<std::string>& lost) {
    if (vcd_) complete_output(lost, [&] { vcd_->close(); });
}

void VcdOptions::add_files(std::vector<std::string>& files) const {
    if (!path_.empty()) files.push_back(path_);
}

}  // namespace vboard
