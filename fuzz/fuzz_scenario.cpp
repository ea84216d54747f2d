// Scenario files into the reader of `zenvorctl simulate`: whatever the file holds, it is read or
// refused with ScenarioError, never a crash, a hang or another exception.
#include <cstddef>
#include <cstdint>
#include <filesystem>

#include "input_file.hpp"
#include "simulate/scenario.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Through a file, as the tool reads it: the depth check while parsing is part of what is fuzzed.
  const std::filesystem::path& kFile = zenvor::fuzz::input_file("scenario", ".json", data, size);
  try {
    zenvor::load_scenario(kFile);
  } catch (const zenvor::ScenarioError&) {
    // The expected end of a bad file; anything else escapes and is a finding.
  }
  return 0;
}
