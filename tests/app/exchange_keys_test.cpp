// The key panel of one exchange: what it shows of the stored keys, and the save flow with the key test
// (a fake here, answering on the pool thread) and the encrypted store.
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <memory>
#include <string>

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include "app/exchange/exchange_keys.hpp"
#include "repository/records.hpp"
#include "settings/settings.hpp"

namespace zenvor::app {
namespace {

class ExchangeKeysTest : public ::testing::Test {
 protected:
  void SetUp() override {
    settings = std::make_shared<Settings>(init_db("sqlite://"), dir.path().toStdString(), 10);
    settings->update_exchanges();
  }

  // Stores keys for `name` the way a successful save leaves them.
  void store(const std::string& name, const std::string& pub, const std::string& secret,
             const std::string& pass, bool good) {
    auto row = ExchangeModel::get_key(settings->store(), name);
    row->public_key = pub;
    row->secret_key = settings->encrypt_exchange_secret(secret);
    row->password = settings->encrypt_exchange_secret(pass);
    row->good_key = good;
    Record::commit(settings->store());
    settings->set_exchange(*row);
  }

  std::unique_ptr<ExchangeKeys> panel(const std::string& name) {
    return std::make_unique<ExchangeKeys>(settings, *settings->get_exchange(name), [this](auto&&... args) {
      ++tests;
      return accept(args...);
    });
  }

  // Clicks Save (or another button of the panel) and waits for the answer of the key test.
  static void save(ExchangeKeys& p, QPushButton* button = nullptr) {
    QSignalSpy done(&p, &ExchangeKeys::save_finished);
    QTest::mouseClick(button ? button : p.ui.btn_save, Qt::LeftButton);
    if (done.isEmpty()) {
      ASSERT_TRUE(done.wait(5000));
    }
  }

  QTemporaryDir dir;
  std::shared_ptr<Settings> settings;
  KeyTest accept = [](auto&&...) { return KeyCheck::accepted; };
  std::atomic<int> tests{0};
};

// Every save runs its key test on a pool thread.
using ExchangeKeysConcurrencyTest = ExchangeKeysTest;

TEST_F(ExchangeKeysTest, PassPhraseRowOnlyForOkxAndKucoin) {
  for (const std::string& name : Settings::available_exchanges()) {
    auto p = panel(name);
    EXPECT_EQ(!p->ui.password_div->isHidden(), name == "okx" || name == "kucoin") << name;
  }
}

// KuCoin signs with the version the key was made with: new keys default to 3, keys stored before the
// version was kept read as 2 (what was always sent for them), and the choice is tested and stored.
TEST_F(ExchangeKeysConcurrencyTest, KucoinKeyVersionIsChosenTestedAndStored) {
  for (const std::string& name : Settings::available_exchanges()) {
    EXPECT_EQ(!panel(name)->ui.key_version_div->isHidden(), name == "kucoin") << name;
  }
  EXPECT_EQ(panel("kucoin")->ui.key_version_comboBox->currentText(), "3");
  store("kucoin", "old-pub", "old-secret", "old-pass", true);
  EXPECT_FALSE(ExchangeModel::get_key(settings->store(), "kucoin")->key_version.has_value());
  EXPECT_EQ(settings->get_exchange("kucoin")->key_version, 2);
  EXPECT_EQ(panel("kucoin")->ui.key_version_comboBox->currentText(), "2");

  int tested_version = 0;
  accept = [&](const std::string&, const std::string&, const std::string&, const std::string&, int version) {
    tested_version = version;
    return KeyCheck::accepted;
  };
  auto p = panel("kucoin");
  p->ui.key_version_comboBox->setCurrentIndex(p->ui.key_version_comboBox->findText("3"));
  EXPECT_TRUE(p->ui.btn_save->isEnabled());
  p->ui.secret_key->setText("new-secret");
  save(*p);
  EXPECT_EQ(tested_version, 3);
  EXPECT_EQ(ExchangeModel::get_key(settings->store(), "kucoin")->key_version, 3);
  EXPECT_EQ(settings->get_exchange("kucoin")->key_version, 3);
  EXPECT_EQ(panel("kucoin")->ui.key_version_comboBox->currentText(), "3");
}

TEST_F(ExchangeKeysTest, ShowsStoredKeysMaskedWithTheirStatusAndSaveWaitsForAnEdit) {
  struct Case {
    std::string pub, secret;
    bool good;
    QString status;
    bool coloured;
  };
  const Case cases[] = {
      {"pub", "sec", true, "Working keys", true},
      {"pub", "sec", false, "Not working keys", true},
      {"pub", "", false, "No secret key", false},
      {"", "", false, "No keys stored", false},
  };
  for (const Case& c : cases) {
    store("okx", c.pub, c.secret, c.secret.empty() ? "" : "phrase", c.good);
    auto p = panel("okx");
    EXPECT_EQ(p->ui.exchange_info->text(), c.status);
    EXPECT_EQ(!p->ui.exchange_info->styleSheet().isEmpty(), c.coloured) << c.status.toStdString();
    EXPECT_EQ(p->ui.public_key->text().toStdString(), c.pub);
    EXPECT_EQ(p->ui.public_key->echoMode(), QLineEdit::Normal);
    EXPECT_EQ(p->ui.secret_key->echoMode(), QLineEdit::Password);
    EXPECT_EQ(p->ui.password->echoMode(), QLineEdit::Password);
    EXPECT_EQ(p->ui.secret_key->text().toStdString(), c.secret);
    EXPECT_EQ(p->ui.password->text(), c.secret.empty() ? "" : "phrase");
    EXPECT_FALSE(p->ui.btn_save->isEnabled());
    p->ui.password->setText("x");
    EXPECT_TRUE(p->ui.btn_save->isEnabled());
  }
}

TEST_F(ExchangeKeysConcurrencyTest, RejectedKeysStoreNothingAndNameThePassPhraseOnlyForOkx) {
  accept = [](auto&&...) { return KeyCheck::rejected; };
  struct Case {
    std::string name, pass;
    QString status;
  };
  const Case cases[] = {
      {"okx", "", "Invalid password."},
      {"okx", "phrase", "Invalid API-keys or IP address."},
      {"kucoin", "", "Invalid API-keys or IP address."},
      {"binance", "", "Invalid API-keys or IP address."},
  };
  for (const Case& c : cases) {
    store(c.name, "old-pub", "old-secret", "old-pass", true);
    const std::string stored_secret = ExchangeModel::get_key(settings->store(), c.name)->secret_key;
    auto p = panel(c.name);
    p->ui.public_key->setText("new-pub");
    p->ui.secret_key->setText("new-secret");
    p->ui.password->setText(QString::fromStdString(c.pass));
    save(*p);
    EXPECT_EQ(p->ui.exchange_info->text(), c.status) << c.name;
    EXPECT_EQ(p->ui.exchange_info->styleSheet(), ExchangeKeys::kBad);
    EXPECT_FALSE(p->ui.btn_save->isEnabled());
    const auto row = ExchangeModel::get_key(settings->store(), c.name);
    EXPECT_EQ(row->public_key, "old-pub");
    EXPECT_EQ(row->secret_key, stored_secret);
    EXPECT_TRUE(row->good_key);
    const auto entry = settings->get_exchange(c.name);
    EXPECT_EQ(entry->secret_key, "old-secret");
    EXPECT_TRUE(entry->good_key);
  }
}

TEST_F(ExchangeKeysConcurrencyTest, KeyTestRunsOffTheGuiThreadWithSaveDisabledUntilItAnswers) {
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::promise<std::thread::id> ran_on;
  accept = [&, released](auto&&...) {
    ran_on.set_value(std::this_thread::get_id());
    released.wait();
    return KeyCheck::accepted;
  };
  auto p = panel("kucoin");
  p->ui.public_key->setText("pub");
  p->ui.secret_key->setText("very-secret");
  p->ui.password->setText("phrase");
  QSignalSpy done(p.get(), &ExchangeKeys::save_finished);
  QTest::mouseClick(p->ui.btn_save, Qt::LeftButton);
  // The click returned while the test is still running.
  EXPECT_NE(ran_on.get_future().get(), std::this_thread::get_id());
  EXPECT_TRUE(p->busy());
  EXPECT_EQ(p->ui.exchange_info->text(), ExchangeKeys::kChecking);
  EXPECT_FALSE(p->ui.btn_save->isEnabled());
  p->ui.public_key->setText("typed meanwhile");  // fields are locked; an edit cannot start a second test
  QTest::mouseClick(p->ui.btn_save, Qt::LeftButton);
  release.set_value();
  ASSERT_TRUE(done.wait(5000));
  EXPECT_EQ(tests.load(), 1);

  EXPECT_EQ(p->ui.exchange_info->text(), "Success!");
  EXPECT_EQ(p->ui.exchange_info->styleSheet(), ExchangeKeys::kGood);
  const auto row = ExchangeModel::get_key(settings->store(), "kucoin");
  EXPECT_EQ(row->public_key, "pub");
  EXPECT_TRUE(row->good_key);
  EXPECT_EQ(row->secret_key.find("very-secret"), std::string::npos);
  EXPECT_EQ(row->password.find("phrase"), std::string::npos);
  const auto entry = settings->get_exchange("kucoin");
  EXPECT_EQ(entry->secret_key, "very-secret");
  EXPECT_EQ(entry->password, "phrase");
  EXPECT_TRUE(entry->good_key);
  EXPECT_EQ(settings->working_exchanges(), (std::vector<std::string>{"Kucoin", "Paper"}));
}

TEST_F(ExchangeKeysConcurrencyTest, EmptySecretClearsTheStoredKeysWithoutATest) {
  store("okx", "old-pub", "old-secret", "old-pass", true);
  auto p = panel("okx");
  p->ui.public_key->setText("kept-pub");
  p->ui.secret_key->clear();
  save(*p);
  EXPECT_EQ(tests.load(), 0);
  EXPECT_EQ(p->ui.exchange_info->text(), "Saved!");
  EXPECT_TRUE(p->ui.exchange_info->styleSheet().isEmpty());
  const auto row = ExchangeModel::get_key(settings->store(), "okx");
  EXPECT_EQ(row->public_key, "kept-pub");
  EXPECT_EQ(row->secret_key, "");
  EXPECT_EQ(row->password, "");
  EXPECT_FALSE(row->good_key);
  EXPECT_EQ(settings->working_exchanges(), std::vector<std::string>{"Paper"}) << "Paper needs no keys";
  EXPECT_EQ(settings->get_exchange("okx")->password, "");
}

// Offline, the panel says the exchange cannot be reached, not that the keys are wrong, stores nothing
// by itself and offers to keep the keys untested.
TEST_F(ExchangeKeysConcurrencyTest, UnreachableExchangeIsNotReportedAsWrongKeysAndKeysCanBeSavedUntested) {
  accept = [](auto&&...) { return KeyCheck::unreachable; };
  store("okx", "old-pub", "old-secret", "old-pass", true);
  auto p = panel("okx");
  EXPECT_TRUE(p->btn_save_untested->isHidden());
  p->ui.public_key->setText("new-pub");
  p->ui.secret_key->setText("new-secret");
  p->ui.password->setText("");
  save(*p);
  EXPECT_EQ(p->ui.exchange_info->text(), ExchangeKeys::kUnreachable);
  EXPECT_EQ(ExchangeModel::get_key(settings->store(), "okx")->public_key, "old-pub");
  EXPECT_TRUE(settings->get_exchange("okx")->good_key);
  ASSERT_FALSE(p->btn_save_untested->isHidden());

  QTest::mouseClick(p->btn_save_untested, Qt::LeftButton);
  EXPECT_EQ(p->ui.exchange_info->text(), ExchangeKeys::kSavedUntested);
  EXPECT_TRUE(p->btn_save_untested->isHidden());
  EXPECT_TRUE(p->ui.btn_save->isEnabled()) << "a later save tests them";
  const auto row = ExchangeModel::get_key(settings->store(), "okx");
  EXPECT_EQ(row->public_key, "new-pub");
  EXPECT_FALSE(row->good_key);
  EXPECT_EQ(row->secret_key.find("new-secret"), std::string::npos);
  EXPECT_EQ(settings->get_exchange("okx")->secret_key, "new-secret");
  EXPECT_EQ(settings->working_exchanges(), std::vector<std::string>{"Paper"});
}

// "Test keys" reports the verdict and stores nothing, whatever it is.
TEST_F(ExchangeKeysConcurrencyTest, TestKeysOnlyReports) {
  struct Case {
    KeyCheck verdict;
    QString status;
  };
  const Case cases[] = {{KeyCheck::accepted, ExchangeKeys::kKeysWork},
                        {KeyCheck::rejected, "Invalid API-keys or IP address."},
                        {KeyCheck::unreachable, ExchangeKeys::kUnreachable}};
  for (const Case& c : cases) {
    accept = [&](auto&&...) { return c.verdict; };
    store("binance", "old-pub", "old-secret", "", false);
    auto p = panel("binance");
    p->ui.public_key->setText("new-pub");
    p->ui.secret_key->setText("new-secret");
    save(*p, p->btn_test);
    EXPECT_EQ(p->ui.exchange_info->text(), c.status);
    const auto row = ExchangeModel::get_key(settings->store(), "binance");
    EXPECT_EQ(row->public_key, "old-pub");
    EXPECT_FALSE(row->good_key);
  }
}

}  // namespace
}  // namespace zenvor::app
