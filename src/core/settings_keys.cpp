#include "core/settings_keys.hpp"

#include "common/environment.hpp"
#include "repository/records.hpp"
#include "settings/settings.hpp"

namespace zenvor {
namespace {

class SettingsKeys : public StoredKeys {
 public:
  SettingsKeys(std::shared_ptr<Settings> settings, std::shared_ptr<Environment> env)
      : settings_(std::move(settings)), env_(std::move(env)) {}

  std::vector<ExchangeKeyEntry> exchanges() const override { return settings_->exchanges(); }
  std::optional<ExchangeKeyEntry> get_exchange(const std::string& name) const override {
    return settings_->get_exchange(name);
  }
  void set_not_working(const std::string& name) override {
    settings_->set_good_key(name, false);
    try {
      ExchangeModel::update_status(settings_->store(), name, false);
    } catch (const std::exception& e) {
      env_->file_logger(name)->error("Unable to store the keys of {} as not working: {}", name, e.what());
    }
  }
  std::string get_setting(const std::string& name) const override { return settings_->get_setting(name); }
  std::filesystem::path directory() const override { return settings_->directory(); }

 private:
  // Constant after construction
  std::shared_ptr<Settings> settings_;
  std::shared_ptr<Environment> env_;
};

}  // namespace

std::shared_ptr<StoredKeys> settings_keys(std::shared_ptr<Settings> settings,
                                          std::shared_ptr<Environment> env) {
  if (!settings) return nullptr;
  return std::make_shared<SettingsKeys>(std::move(settings), env ? std::move(env) : Environment::standard());
}

}  // namespace zenvor
