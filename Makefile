# Builds the firmware image and the virtual board:
#   build/bin/phone.elf  the telephone, for the board or the virtual board
#   build/bin/vboard     the virtual board
BUILD := $(CURDIR)/build
JOBS ?= $(shell nproc)
MAKEFLAGS += --no-print-directory

.PHONY: all firmware board test bench clean

all: firmware board

firmware:
	@$(MAKE) -C firmware BUILD=$(BUILD)

board:
	@cmake -S . -B $(BUILD)/board -DVBOARD_BIN_DIR=$(BUILD)/bin >/dev/null
	@cmake --build $(BUILD)/board -j $(JOBS) -- --no-print-directory

test: all
	ctest --test-dir $(BUILD)/board --output-on-failure -j $(JOBS)

bench: all
	$(BUILD)/bin/vboard-bench $(BUILD)/bin/phone.elf

clean:
	rm -rf $(BUILD)
