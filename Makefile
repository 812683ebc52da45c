# SPDX-License-Identifier: MIT
# The short way in. Each target installs what is missing, then builds with
# CMake; the plain CMake route is in README.md.
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
CMAKE_FLAGS ?=

AUTOSTART ?= 0

.PHONY: all deps build-deps windows-deps build run install uninstall test test-unit test-build test-build-qt5 bench fuzz windows windows7 test-windows clean

all: build

deps:
	@scripts/install-deps

build-deps:
	@scripts/install-deps build

windows-deps:
	@scripts/install-deps windows

build: build-deps
	cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=OFF $(CMAKE_FLAGS)
	cmake --build build --parallel $(JOBS)

run: build
	./build/Kavrel

# Kavrel for the user who runs it, no root needed: the program in
# ~/.local/share/kavrel with its Kavrel.ini beside it (build/Kavrel.ini, the
# schedule "make run" saved, copied there when it has none), a menu entry, and
# with AUTOSTART=1 an autostart entry. "make uninstall" keeps Kavrel.ini.
install: build
	scripts/user-install install build $(AUTOSTART)

uninstall:
	scripts/user-install uninstall

# The whole suite, built with AddressSanitizer and UndefinedBehaviorSanitizer,
# headless: unit tests on Qt's offscreen platform, the end-to-end test on Xvfb;
# compiler warnings are errors. Then the same build against Qt 5.15 (what the
# Windows 7 program runs on) in build/asan-qt5, its unit tests. "make
# test-unit" runs the Qt 6 build's unit tests alone.
test: test-build test-build-qt5
	cd build/asan && ctest --output-on-failure --parallel $(JOBS)
	cd build/asan-qt5 && ctest --output-on-failure --parallel $(JOBS) -L unit

# The edit loop: the same build, only the tests labelled unit.
test-unit: test-build
	cd build/asan && ctest --output-on-failure --parallel $(JOBS) -L unit

test-build: deps
	cmake -S . -B build/asan -DCMAKE_BUILD_TYPE=Debug -DKAVREL_SANITIZE=ON -DKAVREL_WERROR=ON $(CMAKE_FLAGS)
	cmake --build build/asan --parallel $(JOBS)

test-build-qt5: deps
	cmake -S . -B build/asan-qt5 -DCMAKE_BUILD_TYPE=Debug -DKAVREL_SANITIZE=ON -DKAVREL_WERROR=ON \
		-DKAVREL_QT_MAJOR=5 $(CMAKE_FLAGS)
	cmake --build build/asan-qt5 --parallel $(JOBS)

# Kavrel against the floor (bench/floor.cpp) and the in-process benchmarks, in
# a release build; writes bench/RESULTS.md. BENCH_DIR=... builds elsewhere.
bench: deps
	cmake -S . -B $(or $(BENCH_DIR),build/release) -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF -DKAVREL_BENCH=ON $(CMAKE_FLAGS)
	cmake --build $(or $(BENCH_DIR),build/release) --parallel $(JOBS)
	bench/run $(or $(BENCH_DIR),build/release) --results bench/RESULTS.md

fuzz: deps
	cmake -S . -B build/fuzzer -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ \
		-DKAVREL_FUZZ=ON -DBUILD_TESTING=OFF $(CMAKE_FLAGS)
	cmake --build build/fuzzer --parallel $(JOBS) --target fuzz_schedulefile
	mkdir -p build/fuzzer/corpus
	build/fuzzer/fuzz/fuzz_schedulefile -max_total_time=60 build/fuzzer/corpus tests/fixtures

# The Windows program, cross-built in build/windows: the Windows Qt (built
# once into ~/.cache/kavrel, or KAVREL_CACHE, by scripts/build-windows-qt),
# Kavrel.exe with all it loads in build/windows/Kavrel/, the zip and the
# installer in dist/. A Qt of another build key starts the tree afresh.
windows: windows-deps
	@qt=$$(JOBS=$(JOBS) scripts/build-windows-qt) && \
	if [ "$$(cat build/windows/qt-prefix 2>/dev/null)" != "$$qt" ]; then \
		rm -rf build/windows && mkdir -p build/windows && echo "$$qt" >build/windows/qt-prefix; \
	fi && \
	cmake -S . -B build/windows -G Ninja -DCMAKE_BUILD_TYPE=Release \
		-DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake \
		-DCMAKE_PREFIX_PATH="$$qt" -DQT_HOST_PATH=/usr $(CMAKE_FLAGS)
	cmake --build build/windows --parallel $(JOBS) --target windows_dist

# The same for Windows 7, 8.1 and Windows 10 before 1703, on Qt 5.15 (built
# once by scripts/build-windows-qt5), in build/windows7: the zip and the
# installer in dist/ are named ...-windows7-....
windows7: windows-deps
	@qt=$$(JOBS=$(JOBS) scripts/build-windows-qt5) && \
	if [ "$$(cat build/windows7/qt-prefix 2>/dev/null)" != "$$qt" ]; then \
		rm -rf build/windows7 && mkdir -p build/windows7 && echo "$$qt" >build/windows7/qt-prefix; \
	fi && \
	cmake -S . -B build/windows7 -G Ninja -DCMAKE_BUILD_TYPE=Release -DKAVREL_QT_MAJOR=5 \
		-DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake \
		-DCMAKE_PREFIX_PATH="$$qt" $(CMAKE_FLAGS)
	cmake --build build/windows7 --parallel $(JOBS) --target windows_dist

# The suites of both Windows builds under Wine (unit tests on Qt's offscreen
# platform, the deployed program and the installer on Xvfb); the Windows 7
# one in a prefix that reports Windows 7.
test-windows: windows windows7
	cmake --build build/windows --parallel $(JOBS)
	cmake --build build/windows7 --parallel $(JOBS)
	cd build/windows && ctest --output-on-failure --parallel $(JOBS)
	cd build/windows7 && ctest --output-on-failure --parallel $(JOBS)

# Everything built, but not a schedule "make run" saved in build/Kavrel.ini.
clean:
	if [ -d build ]; then find build -mindepth 1 -maxdepth 1 ! -name Kavrel.ini -exec rm -rf {} +; fi
	rm -rf dist
