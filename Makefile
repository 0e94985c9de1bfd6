# A thin layer over CMake. Every target first installs what is missing.
.PHONY: all deps build run test asan fuzz tidy bench format clean

FUZZ_SECONDS ?= 60
JOBS ?= $(shell nproc)

all: build

deps:
	./scripts/install-deps

build: deps
	cmake --preset dev
	cmake --build --preset dev -j $(JOBS)

run: build
	./build/dev/kestrune

test: build
	ctest --preset dev -j $(JOBS)

asan: deps
	cmake --preset asan
	cmake --build --preset asan -j $(JOBS)
	ctest --preset asan -j $(JOBS)

fuzz: deps
	cmake --preset fuzz
	cmake --build --preset fuzz -j $(JOBS)
	./scripts/run-fuzzers build/fuzz $(FUZZ_SECONDS)

# The fuzzers are checked too once their build is there.
tidy: build
	JOBS=$(JOBS) ./scripts/tidy build/dev $(wildcard build/fuzz)

bench: build
	./build/dev/bench/roll_bench
	./build/dev/bench/statistics_bench
	./build/dev/bench/count_bench
	QT_QPA_PLATFORM=offscreen ./build/dev/bench/bargraph_bench
	QT_QPA_PLATFORM=offscreen ./build/dev/bench/memory_bench
	QT_QPA_PLATFORM=offscreen ./build/dev/bench/entry_bench

format:
	clang-format -i $$(git ls-files '*.cpp' '*.h')

clean:
	rm -rf build
