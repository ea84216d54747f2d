# Two entry points for a fresh Debian 12 machine: `make run` and `make test`.
BUILD ?= build
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?= -DCMAKE_BUILD_TYPE=RelWithDebInfo
RUN_DIR ?= var

.PHONY: run test deps configure build stage screenshot clean

deps:
	scripts/install-deps

configure: deps
	cmake -S . -B $(BUILD) -G Ninja $(CMAKE_FLAGS)

build: configure
	cmake --build $(BUILD) -j $(JOBS)

# The program reads trade.db, its logs and its pictures from the working directory: var/.
stage: build
	mkdir -p $(RUN_DIR)
	cp -r resources/runtime/. $(RUN_DIR)/ 2>/dev/null || true

run: stage
	cd $(RUN_DIR) && ../$(BUILD)/src/app/zenvor

# The README's pictures: the main window, and every page at the default and the minimum size, drawn
# under a virtual X display.
screenshot: stage
	cd $(RUN_DIR) && xvfb-run -a -s "-screen 0 1280x800x24" $(CURDIR)/$(BUILD)/src/app/zenvor_screenshot \
	  $(CURDIR)/docs/screenshots/main-window.png
	cd $(RUN_DIR) && xvfb-run -a -s "-screen 0 1280x900x24" $(CURDIR)/$(BUILD)/src/app/zenvor_workspace_screenshot \
	  $(CURDIR)/docs/screenshots
	cd $(RUN_DIR) && xvfb-run -a -s "-screen 0 1280x900x24" $(CURDIR)/$(BUILD)/src/app/zenvor_rounds_screenshot \
	  $(CURDIR)/tests/simulate/scenarios/multi_pairs.json $(CURDIR)/docs/screenshots

test: build
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)

clean:
	rm -rf $(BUILD) build-asan build-tsan build-fuzz
