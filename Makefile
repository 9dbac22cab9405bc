# Thin wrapper around CMake: make, make run, make test, make sanitize,
# make bench, make fuzz; make windows, make test-windows, make package.
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
BUILD ?= build
SANITIZE_BUILD ?= build-sanitize
FUZZ_BUILD ?= build-fuzz
WIN_BUILD ?= build-win
WIN_TOOLCHAIN = cmake/mingw-w64-x86_64.cmake

.PHONY: all build run test sanitize fuzz-build fuzz-smoke fuzz bench windows test-windows package clean

all: build

CONFIGURE = cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release

build:
	$(CONFIGURE)
	cmake --build $(BUILD) -j $(JOBS)

# Builds worksdesk alone and starts it in the current directory, so
# "data.txt" lies here.
run:
	$(CONFIGURE)
	cmake --build $(BUILD) -j $(JOBS) --target worksdesk
	$(BUILD)/bin/worksdesk

test: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

# The whole test suite again under AddressSanitizer and UBSan, then a short
# run of every fuzz target.
sanitize:
	cmake -S . -B $(SANITIZE_BUILD) -DCMAKE_BUILD_TYPE=Debug -DWORKSDESK_SANITIZE=ON
	cmake --build $(SANITIZE_BUILD) -j $(JOBS)
	cd $(SANITIZE_BUILD) && ctest --output-on-failure -j $(JOBS)
	$(MAKE) fuzz-smoke

# The libFuzzer targets need clang; they compile the same sources.
fuzz-build:
	cmake -S . -B $(FUZZ_BUILD) -DCMAKE_BUILD_TYPE=Debug -DWORKSDESK_FUZZ=ON \
	      -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++
	cmake --build $(FUZZ_BUILD) -j $(JOBS)

fuzz-smoke: fuzz-build
	bash fuzz/run.sh $(FUZZ_BUILD) smoke

# The libFuzzer targets at length, then the dialogue fuzzer against the
# sanitize build (DIALOGUE_FUZZ_SECONDS, 600 by default).
fuzz: fuzz-build
	bash fuzz/run.sh $(FUZZ_BUILD) long
	cmake -S . -B $(SANITIZE_BUILD) -DCMAKE_BUILD_TYPE=Debug -DWORKSDESK_SANITIZE=ON
	cmake --build $(SANITIZE_BUILD) -j $(JOBS) --target dialogue_fuzz
	DIALOGUE_FUZZ_SECONDS=$${DIALOGUE_FUZZ_SECONDS:-600} $(SANITIZE_BUILD)/tests/dialogue_fuzz

bench: build
	bash bench/run.sh $(BUILD)

# The twelve programs for 64-bit Windows (MinGW-w64, statically linked):
# build-win/bin/<name>.exe.
windows:
	cmake -S . -B $(WIN_BUILD) -DCMAKE_TOOLCHAIN_FILE=$(WIN_TOOLCHAIN) -DCMAKE_BUILD_TYPE=Release
	cmake --build $(WIN_BUILD) -j $(JOBS) --target programs

# The Windows build's tests, run under Wine with one Wine server for the run.
test-windows: windows
	cmake --build $(WIN_BUILD) -j $(JOBS)
	cd $(WIN_BUILD) && wine/session ctest --output-on-failure -j $(JOBS)

# A .deb of the Linux build in build/packages/, and a zip of the Windows
# build in build-win/packages/ where the MinGW-w64 compiler is installed
# (without it, the .deb alone and a line saying what the zip needs).
WIN_CXX = x86_64-w64-mingw32-g++-posix
package: build
	cd $(BUILD) && cpack
	@if command -v $(WIN_CXX) >/dev/null 2>&1; then \
	  $(MAKE) windows && cd $(WIN_BUILD) && cpack; \
	else \
	  echo "make package: no Windows zip, $(WIN_CXX) is missing (Debian: g++-mingw-w64-x86-64-posix)"; \
	fi

clean:
	rm -rf $(BUILD) $(SANITIZE_BUILD) $(FUZZ_BUILD) $(WIN_BUILD)
