# Two commands do all set-up on a fresh Debian 12 machine:
#   make run   installs what is missing, builds (Release) and starts tovrik-server here
#   make test  installs what is missing, builds (Debug, ASan+UBSan) and runs every test
JOBS       ?= $(shell nproc)
BUILD      ?= build
RELEASE    := $(BUILD)/release
DEBUG      := $(BUILD)/debug
FUZZ       := $(BUILD)/fuzz

.PHONY: all deps release debug fuzz run test bench clean

all: release

deps:
	@bash scripts/install-deps.sh

release: deps
	cmake -S . -B $(RELEASE) -DCMAKE_BUILD_TYPE=Release >/dev/null
	cmake --build $(RELEASE) -j $(JOBS)

fuzz: deps
	cmake -S . -B $(FUZZ) -DTOVRIK_FUZZ=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ >/dev/null
	cmake --build $(FUZZ) -j $(JOBS)

debug: deps fuzz
	cmake -S . -B $(DEBUG) -DCMAKE_BUILD_TYPE=Debug -DTOVRIK_SANITIZE=ON \
	  -DTOVRIK_FUZZ_BIN_DIR=$(abspath $(FUZZ))/bin >/dev/null
	cmake --build $(DEBUG) -j $(JOBS)

run: release
	$(RELEASE)/bin/tovrik-server

test: debug
	@bash scripts/run-tests.sh $(DEBUG) $(JOBS)

bench: release
	@bash scripts/run-bench.sh $(RELEASE)

clean:
	rm -rf $(BUILD)
