// The key panel of one exchange on the API keys page: public key, masked secret, (OKX, KuCoin)
// masked pass phrase and (KuCoin) the key's version, with a save that tests the keys before storing
// them encrypted.
// GUI thread only. The key test runs on a pool thread and answers through a queued call; the panel
// may be destroyed meanwhile, and then the answer is dropped.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <QString>
#include <QWidget>

#include <QPushButton>

#include "exchange/exchanges.hpp"
#include "settings/settings.hpp"

namespace zenvor {
class Bots;
}
#include "ui_exchange_settings.h"

namespace zenvor::app {

using KeyCheck = Exchanges::KeyCheck;
// Tests keys against an exchange: (exchange name, public key, secret, pass phrase, key version) ->
// the verdict. Called off the GUI thread; it must be safe from any thread.
using KeyTest = std::function<KeyCheck(const std::string&, const std::string&, const std::string&,
                                       const std::string&, int)>;

class ExchangeKeys : public QWidget {
  Q_OBJECT

 public:
  inline static const char* const kGood = "font: 800 10pt \"Segoe UI\"; color: rgb(31, 210, 124);";
  inline static const char* const kBad = "font: 800 10pt \"Segoe UI\"; color: rgb(209,39,107);";
  inline static const char* const kChecking = "Checking keys...";
  inline static const char* const kStoreFailed = "Unable to store the keys.";
  inline static const char* const kUnreachable =
      "The exchange cannot be reached: check the network. The keys were not tested.";
  inline static const char* const kKeysWork = "The keys work.";
  inline static const char* const kSavedUntested = "Saved, not tested: save again once the exchange answers.";
  static constexpr int kBudgetTickMs = 1000;

  ExchangeKeys(std::shared_ptr<Settings> settings, const ExchangeKeyEntry& exchange, KeyTest key_test,
               QWidget* parent = nullptr);

  void on_change();
  // Tests the keys in the fields, then stores them when the exchange accepts them.
  void btn_save_clicked();
  // Tests the keys in the fields and only reports the verdict.
  void btn_test_clicked();
  // After an unreachable exchange: stores the keys as entered, marked as not working.
  void btn_save_untested_clicked();

  // Beside the exchange's name: the request budget line that `line` gives (none: hidden), read now
  // and on every tick. `line` is called on the GUI thread and must not wait on the exchange.
  void show_budget(std::function<std::optional<std::string>()> line);

  // True while a key test is under way.
  bool busy() const { return busy_; }
  const ExchangeKeyEntry& exchange() const { return exchange_; }
  const QString& image() const { return image_; }

  Ui_ExchangeSettings ui;
  QPushButton* btn_test = nullptr;           // "Test keys"
  QPushButton* btn_save_untested = nullptr;  // shown after the exchange could not be reached

 signals:
  // A save has ended, whatever its outcome.
  void save_finished();

 private:
  void set_status(const QString& text, const char* style);
  void set_busy(bool busy);
  // Runs the key test on a pool thread; `store` saves accepted keys.
  void run_test(bool store);
  // GUI thread: stores the tested keys or reports the verdict. The secrets arrive already encrypted
  // (empty when the exchange refused them).
  void finish_test(KeyCheck verdict, bool store, const QString& public_key, bool empty_password,
                   const std::string& encrypted_secret, const std::string& encrypted_password,
                   int key_version);
  void refresh_entry();
  // Writes the row and reloads it into the key list; false (with the status set) when the store fails.
  bool store_keys(const QString& public_key, const std::string& encrypted_secret,
                  const std::string& encrypted_password, bool good_key, int key_version);
  // The version chosen in the panel (the entry's own where the exchange has no versions).
  int chosen_key_version() const;

  std::shared_ptr<Settings> settings_;
  ExchangeKeyEntry exchange_;
  KeyTest key_test_;
  QString image_;
  bool busy_ = false;
  // The keys of the last unreachable test, encrypted, for "Save untested"
  QString untested_public_key_;
  std::string untested_secret_;
  std::string untested_password_;
  int untested_key_version_ = 0;
};

// The factory the main window asks for a key panel: keys are tested the way the registry `bots` builds
// its adapters (the production connectors when `bots` is null).
QWidget* make_exchange_keys(const ExchangeKeyEntry& entry, std::shared_ptr<Settings> settings,
                            std::shared_ptr<Bots> bots);

}  // namespace zenvor::app
