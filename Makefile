# The two everyday commands:
#   make demo   build, then run every add-on on the bundled sample into demo-output/
#   make test   build, then run every test
PRESET ?= default
JOBS ?= $(shell nproc)

.PHONY: all dependencies build demo test bench clean

all: build

dependencies:
	@tools/install-dependencies.sh

build: dependencies
	cmake --preset $(PRESET) >/dev/null
	cmake --build --preset $(PRESET) -j $(JOBS)

demo: build
	demo/run.sh build/$(PRESET)/bin demo-output

test: build
	ctest --preset $(PRESET) -j $(JOBS)

bench: build
	build/$(PRESET)/bin/addon-bench

clean:
	rm -rf build demo-output
