// Damaged trade.db files into the store as the program loads it at start-up: the file is opened (or
// refused with OperationalException) and every record type is read; values of any type in any
// column load as something, never as a crash.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

#include "exceptions/exceptions.hpp"
#include "repository/records.hpp"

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
  static const InputFile kInput{std::filesystem::temp_directory_path() /
                                ("zenvor-fuzz-store-" + std::to_string(::getpid()) + ".db")};
  const std::filesystem::path& kFile = kInput.path;
  std::filesystem::remove(kFile);
  {
    std::ofstream out(kFile, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  try {
    zenvor::init_db("sqlite:///" + kFile.string());
    for (const auto& bot : zenvor::BotModel::get_all()) {
      if (auto settings = bot->settings()) {
        settings->filters();
        zenvor::GridModel::get_or_create(*settings);
      }
    }
    zenvor::ExchangeModel::get_keys();
    zenvor::SettingsModel::get_settings();
    zenvor::Record::commit();
  } catch (const zenvor::OperationalException&) {
    // A file that is no store, or a store the program cannot use: refused with its reason.
  }
  zenvor::close_db();
  return 0;
}
