#include "core/settings_keys.hpp"

#include "common/logging.hpp"
#include "repository/records.hpp"
#include "settings/settings.hpp"

namespace zenvor {
namespace {

class SettingsKeys : public StoredKeys {
 public:
  explicit SettingsKeys(std::shared_ptr<Settings> settings) : settings_(std::move(settings)) {}

  std::vector<ExchangeKeyEntry> exchanges() const override { return settings_->exchanges(); }
  std::optional<ExchangeKeyEntry> get_exchange(const std::string& name) const override {
    return settings_->get_exchange(name);
  }
  void set_not_working(const std::string& name) override {
    settings_->set_good_key(name, false);
    try {
      ExchangeModel::update_status(name, false);
    } catch (const std::exception& e) {
      logging::file_logger(name)->error("Unable to store the keys of {} as not working: {}", name, e.what());
    }
  }
  std::string get_setting(const std::string& name) const override { return settings_->get_setting(name); }
  std::filesystem::path directory() const override { return settings_->directory(); }

 private:
  // Constant after construction
  std::shared_ptr<Settings> settings_;
};

}  // namespace

std::shared_ptr<StoredKeys> settings_keys(std::shared_ptr<Settings> settings) {
  if (!settings) return nullptr;
  return std::make_shared<SettingsKeys>(std::move(settings));
}

}  // namespace zenvor
