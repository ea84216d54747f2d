// Scenario files into the reader of `zenvorctl simulate`: whatever the file holds, it is read or
// refused with ScenarioError, never a crash, a hang or another exception.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

#include "simulate/scenario.hpp"

namespace {

// One file per fuzzing process, removed when the process ends.
struct InputFile {
  std::filesystem::path path;
  ~InputFile() {
    std::error_code ec;
    std::filesystem::remove(path, ec);
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Through a file, as the tool reads it: the depth check while parsing is part of what is fuzzed.
  static const InputFile kInput{std::filesystem::temp_directory_path() /
                                ("zenvor-fuzz-scenario-" + std::to_string(::getpid()) + ".json")};
  const std::filesystem::path& kFile = kInput.path;
  {
    std::ofstream out(kFile, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  try {
    zenvor::load_scenario(kFile);
  } catch (const zenvor::ScenarioError&) {
    // The expected end of a bad file; anything else escapes and is a finding.
  }
  return 0;
}
