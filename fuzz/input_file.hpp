// The fuzz targets whose code under test reads a file: each input goes into one file per fuzzing
// process, removed when the process ends.
#pragma once

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

namespace zenvor::fuzz {

// Writes `data` over the process's input file "zenvor-fuzz-NAME-PID.EXTENSION" and returns its path.
inline const std::filesystem::path& input_file(const char* name, const char* extension,
                                               const std::uint8_t* data, std::size_t size) {
  struct Removed {
    std::filesystem::path path;
    ~Removed() {
      std::error_code ec;
      std::filesystem::remove(path, ec);
    }
  };
  static const Removed kInput{
      std::filesystem::temp_directory_path() /
      ("zenvor-fuzz-" + std::string(name) + "-" + std::to_string(::getpid()) + extension)};
  std::error_code ec;
  std::filesystem::remove(kInput.path, ec);
  std::ofstream out(kInput.path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  return kInput.path;
}

}  // namespace zenvor::fuzz
