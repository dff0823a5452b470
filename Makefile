# Builds the firmware image and the virtual board:
#   build/bin/phone.elf  the telephone, for the board or the virtual board
#   build/bin/vboard     the virtual board
BUILD := $(CURDIR)/build
MAKEFLAGS += --no-print-directory

# How many jobs: `make -jN` is honoured, the board's build then drawing on
# make's own job slots (the + lines) and the tests running N at a time;
# without a -j, JOBS=N sets the number, and without either it is one job per
# processor. MAKEFLAGS holds make's -j only in recipes, so these are
# expanded there.
given_j = $(filter -j%,$(MAKEFLAGS))
jobs = $(or $(patsubst -j%,%,$(given_j)),$(JOBS),$(shell nproc))
own_jobs = $(if $(given_j),,-j $(jobs))

.PHONY: all firmware board test test-sanitized bench clean

all: firmware board

firmware:
	@$(MAKE) -C firmware BUILD=$(BUILD) $(own_jobs)

# WERROR=1 turns warnings into errors, the firmware's and the board's (the
# test script does).
board:
	@cmake -S . -B $(BUILD)/board -DVBOARD_BIN_DIR=$(BUILD)/bin -DVBOARD_WERROR=$(if $(WERROR),ON,OFF) >/dev/null
	+@cmake --build $(BUILD)/board $(own_jobs) -- --no-print-directory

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

# Keeps build/deps, the Unicorn that scripts/bootstrap fetched.
clean:
	rm -rf $(BUILD)/bin $(BUILD)/board $(BUILD)/firmware $(BUILD)/sanitized
