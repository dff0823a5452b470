# Builds the firmware image and the virtual board:
#   build/bin/phone.elf  the telephone, for the board or the virtual board
#   build/bin/vboard     the virtual board
BUILD := $(CURDIR)/build
MAKEFLAGS += --no-print-directory
# Warnings are errors by default, so that running and testing share one build;
# WERROR=0 relaxes that for a compiler newer than the project's.
WERROR ?= 1
PREFIX ?= /usr/local

# How many jobs: `make -jN` is honoured, the board's build then drawing on
# make's own job slots (the + lines) and the tests running N at a time;
# without a -j, JOBS=N sets the number, and without either it is one job per
# processor. MAKEFLAGS holds make's -j only in recipes, so these are
# expanded there.
given_j = $(filter -j%,$(MAKEFLAGS))
jobs = $(or $(patsubst -j%,%,$(given_j)),$(JOBS),$(shell nproc))
own_jobs = $(if $(given_j),,-j $(jobs))

.PHONY: all firmware board vboard test test-sanitized bench qemu coverage install clean

all: firmware board

# Only what `scripts/run` runs: the firmware and the board's program, no tests.
vboard: firmware
	@$(MAKE) board BOARD_TARGET=vboard

firmware:
	@$(MAKE) -C firmware BUILD=$(BUILD) WERROR=$(WERROR) $(own_jobs)

board:
	@cmake -S . -B $(BUILD)/board -DVBOARD_BIN_DIR=$(BUILD)/bin -DVBOARD_WERROR=$(if $(filter 1,$(WERROR)),ON,OFF) >/dev/null
	+@cmake --build $(BUILD)/board $(own_jobs) $(if $(BOARD_TARGET),--target $(BOARD_TARGET)) -- --no-print-directory

test: all
	ctest --test-dir $(BUILD)/board --output-on-failure -j $(jobs)

# The same tests once more, the board built with clang's address and
# undefined-behaviour sanitizers, in a tree of its own. A small quarantine:
# the host-memory test would count the freed memory it holds.
test-sanitized: firmware
	@cmake -S . -B $(BUILD)/sanitized -DVBOARD_BIN_DIR=$(BUILD)/sanitized/bin -DFIRMWARE_ELF=$(BUILD)/bin/phone.elf \
		-DCMAKE_CXX_COMPILER=clang++ -DVBOARD_SANITIZE=address,undefined -DVBOARD_WERROR=ON >/dev/null
	+@cmake --build $(BUILD)/sanitized $(own_jobs) -- --no-print-directory
	ASAN_OPTIONS=quarantine_size_mb=16 LSAN_OPTIONS=suppressions=$(CURDIR)/tests/sanitizers/lsan.supp \
		UBSAN_OPTIONS=print_stacktrace=1 \
		ctest --test-dir $(BUILD)/sanitized --output-on-failure -j $(jobs)

bench: all
	$(BUILD)/bin/vboard-bench $(BUILD)/bin/phone.elf

# QEMU, which `make bench` compares the board with where it is installed.
qemu:
	@if [ "$$(id -u)" -eq 0 ]; then apt-get install -y qemu-system-arm; else sudo apt-get install -y qemu-system-arm; fi

# The board, its manual page and shell completion, the firmware image and the
# examples, under $(DESTDIR)$(PREFIX).
install: all
	DESTDIR=$(DESTDIR) cmake --install $(BUILD)/board --prefix $(PREFIX)

# An HTML report of the firmware's lines that its tests and the scripts run,
# in build/coverage/ (lcov and genhtml).
coverage: all
	scripts/coverage $(BUILD) $(jobs)

# Keeps build/deps, the Unicorn that scripts/bootstrap fetched.
clean:
	rm -rf $(BUILD)/bin $(BUILD)/board $(BUILD)/firmware $(BUILD)/sanitized
