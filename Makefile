# The two everyday commands:
#   make demo   build, then run every add-on on the bundled sample into demo-output/
#   make test   build, then run every test
# and make install PREFIX=DIR (default /usr/local) for the program, its add-ons and the SDK.
PRESET ?= default
JOBS ?= $(shell nproc)
PREFIX ?= /usr/local

.PHONY: all dependencies build demo test install bench peer-bench clean

all: build

dependencies:
	@tools/install-dependencies.sh

build: dependencies
	cmake --preset $(PRESET) >/dev/null
	cmake --build --preset $(PRESET) -j $(JOBS)

# Builds only what the demo runs (the program, the add-ons, the contact sheet), not the tests.
demo: dependencies
	cmake --preset $(PRESET) >/dev/null
	cmake --build --preset $(PRESET) -j $(JOBS) --target demo-programs
	demo/run.sh build/$(PRESET)/bin demo-output

test: build
	ctest --preset $(PRESET) -j $(JOBS)

# The program, its add-ons, man page and completion, and the SDK for add-ons built elsewhere.
install: build
	cmake --install build/$(PRESET) --prefix $(PREFIX)

bench: build
	build/$(PRESET)/bin/addon-bench

# Against OpenCV and libimagequant, where they are installed; PEER_BENCH_ARGS=--megapixels 1
# for the small image.
peer-bench: build
	@test -x build/$(PRESET)/bin/addon-peer-bench || { echo "addon-peer-bench was not built:" \
		"apt-get install libopencv-dev libimagequant-dev, then make build" >&2; exit 1; }
	build/$(PRESET)/bin/addon-peer-bench $(PEER_BENCH_ARGS)

clean:
	rm -rf build demo-output
