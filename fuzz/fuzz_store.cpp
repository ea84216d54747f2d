// Damaged trade.db files into the store as the program loads it at start-up: the file is opened (or
// refused with OperationalException) and every record type is read; values of any type in any
// column load as something, never as a crash.
#include <cstddef>
#include <cstdint>
#include <filesystem>

#include "exceptions/exceptions.hpp"
#include "input_file.hpp"
#include "repository/records.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::filesystem::path& kFile = zenvor::fuzz::input_file("store", ".db", data, size);
  std::shared_ptr<zenvor::Store> store;
  try {
    store = zenvor::init_db("sqlite:///" + kFile.string());
    for (const auto& bot : zenvor::BotModel::get_all(*store)) {
      if (auto settings = bot->settings()) {
        settings->filters();
        zenvor::GridModel::get_or_create(*store, *settings);
      }
    }
    zenvor::ExchangeModel::get_keys(*store);
    zenvor::SettingsModel::get_settings(*store);
    zenvor::Record::commit(*store);
  } catch (const zenvor::OperationalException&) {
    // A file that is no store, or a store the program cannot use: refused with its reason.
  }
  if (store) zenvor::close_db(*store);
  return 0;
}
