# Top-level convenience targets: `make` builds, `make demo` renders the showcase (demo.tga and
# demo.png), `make animation` renders 24 frames of scenes/animation.r (animation/frame01.png
# and on), `make test` runs every test, `make pictures` renders the manual's pictures again,
# `make fuzz` runs every fuzz target for FUZZ_TIME seconds (clang and libFuzzer).
BUILD ?= build
JOBS ?= $(shell nproc)
FUZZ_BUILD ?= build-fuzz
FUZZ_TIME ?= 60

.PHONY: all build demo animation test pictures fuzz clean

all: build

build:
	tools/dependencies build
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release >/dev/null
	cmake --build $(BUILD) -j $(JOBS)

demo: build
	./$(BUILD)/zefra -x -w640 -h480 -iscenes/demo.r -odemo.tga
	./$(BUILD)/zefra -x -s -w640 -h480 -iscenes/demo.r -odemo.png >/dev/null

animation: build
	mkdir -p animation
	./$(BUILD)/zefra -x -s -b -j0 -w320 -h240 -f24 -k0,0.9583 -iscenes/animation.r \
	  -oanimation/frame.png >animation/report.txt
	tail -n 1 animation/report.txt

pictures: build
	docs/make_pictures --zefra $(BUILD)/zefra

test:
	tools/dependencies test
	$(MAKE) build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

fuzz:
	CC=clang CXX=clang++ cmake -S . -B $(FUZZ_BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DZEFRA_FUZZ=ON -DZEFRA_TESTS=OFF >/dev/null
	cmake --build $(FUZZ_BUILD) -j $(JOBS)
	fuzz/run $(FUZZ_BUILD) $(FUZZ_TIME)

clean:
	rm -rf $(BUILD)
