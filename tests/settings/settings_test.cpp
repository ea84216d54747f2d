#include "settings/settings.hpp"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "exceptions/exceptions.hpp"
#include "repository/records.hpp"
#include "repository/sqlite_db.hpp"
#include "temp_store.hpp"

namespace zenvor {
namespace {

namespace fs = std::filesystem;

constexpr int kFastIterations = 10;
const std::vector<std::string> kSix = {"binance", "okx", "bybit", "gate", "huobi", "kucoin"};

class SettingsStore : public ::testing::Test {
 protected:
  fs::path dir() const { return store.db_path().parent_path(); }
  std::unique_ptr<Settings> open() {
    return std::make_unique<Settings>(store.shared(), dir(), kFastIterations);
  }

  // The table as another program sees it.
  std::vector<std::pair<std::string, std::string>> settings_rows() const {
    std::vector<std::pair<std::string, std::string>> out;
    for (const auto& r :
         db::Connection(store.db_path().string()).query("SELECT name, value FROM settings ORDER BY id"))
      out.emplace_back(std::get<std::string>(r.at(0)), std::get<std::string>(r.at(1)));
    return out;
  }
  std::vector<std::string> exchange_names() const {
    std::vector<std::string> out;
    for (const auto& r :
         db::Connection(store.db_path().string()).query("SELECT name FROM exchanges ORDER BY id"))
      out.push_back(std::get<std::string>(r.at(0)));
    return out;
  }

  std::shared_ptr<ExchangeModel> add_row(const std::string& name, const std::string& public_key = "",
                                         const std::string& secret_key = "", const std::string& password = "",
                                         bool good_key = false) {
    auto row = std::make_shared<ExchangeModel>();
    row->name = name;
    row->public_key = public_key;
    row->secret_key = secret_key;
    row->password = password;
    row->good_key = good_key;
    Record::add(store.db(), row);
    Record::commit(store.db());
    return row;
  }

  static std::vector<std::string> names(const std::vector<ExchangeKeyEntry>& entries) {
    std::vector<std::string> out;
    for (const auto& e : entries) out.push_back(e.name);
    return out;
  }

  testing::TempStore store;
};

TEST_F(SettingsStore, MapAndTableAreWrittenApart) {
  auto settings = open();
  EXPECT_EQ(settings->get_setting("never_stored"), "");

  settings->set("only_in_memory", "x");
  EXPECT_EQ(settings->get_setting("only_in_memory"), "x");
  SettingsModel::save(store.db(), "only_stored", "y");
  EXPECT_EQ(settings->get_setting("only_stored"), "");

  auto restarted = open();
  EXPECT_EQ(restarted->get_setting("only_in_memory"), "");
  EXPECT_EQ(restarted->get_setting("only_stored"), "y");
  EXPECT_EQ(std::string(restarted->version()), "2.5.4");
}

TEST_F(SettingsStore, TypedAccessorsWriteTheirDefaultOnFirstRead) {
  SettingsModel::save(store.db(), "full_log", "");  // an empty value counts as absent
  auto settings = open();
  EXPECT_EQ(settings->time_last_profit(), 100);
  EXPECT_TRUE(settings->full_log());
  EXPECT_TRUE(settings->send_profit());
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"full_log", "True"}, {"time_last_profit", "100"}, {"send_profit", "True"}};
  EXPECT_EQ(settings_rows(), expected);
  EXPECT_EQ(settings->get_setting("send_profit"), "True");

  settings->set_full_log(false);
  settings->set_send_profit(false);
  settings->set_time_last_profit(30);
  EXPECT_FALSE(settings->full_log());
  auto restarted = open();
  EXPECT_FALSE(restarted->full_log());
  EXPECT_FALSE(restarted->send_profit());
  EXPECT_EQ(restarted->time_last_profit(), 30);
  EXPECT_EQ(restarted->get_setting("full_log"), "False");
}

TEST_F(SettingsStore, UnreadableNumberFallsBackWithoutLosingTheText) {
  SettingsModel::save(store.db(), "time_last_profit", "ten");
  auto settings = open();
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(settings->time_last_profit(), 100);
  EXPECT_EQ(settings->time_last_profit(), 100);
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
  EXPECT_EQ(settings->get_setting("time_last_profit"), "ten");
}

TEST(Str2Bool, AcceptsTheUsualTrueWordsOnly) {
  struct Case {
    const char* text;
    bool value;
  };
  constexpr Case kCases[] = {{"yes", true}, {"True", true},   {"t", true},  {"T", true},      {"1", true},
                             {"YES", true}, {"no", false},    {"0", false}, {"False", false}, {"on", false},
                             {"", false},   {" true", false}, {"2", false}};
  for (const auto& c : kCases) EXPECT_EQ(str2bool(c.text), c.value) << '"' << c.text << '"';
}

TEST_F(SettingsStore, UpdateExchangesFillsAnEmptyTableInOrder) {
  auto settings = open();
  const std::vector<std::string> kPaperOnly{"Paper"};
  EXPECT_EQ(settings->working_exchanges(), kPaperOnly);
  settings->update_exchanges();
  EXPECT_EQ(exchange_names(), kSix);
  const auto entries = settings->exchanges();
  EXPECT_EQ(names(entries), kSix);
  for (const auto& e : entries) {
    EXPECT_EQ(e.public_key + e.secret_key + e.password, "") << e.name;
    EXPECT_FALSE(e.good_key) << e.name;
  }
  EXPECT_EQ(settings->working_exchanges(), kPaperOnly) << "Paper needs no keys and has no row";
  EXPECT_TRUE(fs::exists(dir() / kSecretFileName)) << "a first start makes the installation secret";
}

TEST_F(SettingsStore, UpdateExchangesDropsForeignRowsAndRefreshesInPlace) {
  add_row("kucoin", "KC-PUBLIC", "", "", true);
  add_row("ftx", "OLD-PUBLIC");
  add_row("paper", "PAPER-PUBLIC", "", "", true);  // Paper has no row: one found is foreign too
  auto settings = open();
  settings->update_exchanges();
  const std::vector<std::string> by_id = {"kucoin", "binance", "okx", "bybit", "gate", "huobi"};
  EXPECT_EQ(exchange_names(), by_id);
  EXPECT_EQ(names(settings->exchanges()), by_id);
  EXPECT_EQ(settings->get_exchange("kucoin")->public_key, "KC-PUBLIC");
  EXPECT_EQ(settings->get_exchange("ftx"), std::nullopt);
  EXPECT_EQ(settings->get_exchange("paper"), std::nullopt);

  ExchangeModel::update_status(store.db(), "okx", true);
  settings->set_good_key("kucoin", false);  // as the registry does when an adapter fails to start
  EXPECT_EQ(settings->working_exchanges(), std::vector<std::string>{"Paper"});
  settings->update_exchanges();
  EXPECT_EQ(exchange_names(), by_id) << "a second call adds no rows";
  EXPECT_EQ(names(settings->exchanges()), by_id) << "the list does not grow";
  EXPECT_EQ(settings->working_exchanges(), (std::vector<std::string>{"Kucoin", "Okx", "Paper"}));
}

TEST_F(SettingsStore, SecretsRoundTripThroughTheTable) {
  const std::string secret = "Zq8xSecretValue-7f3a9c";
  const std::string passphrase = "my pass phrase ü";
  {
    auto settings = open();
    settings->update_exchanges();
    EXPECT_EQ(settings->encrypt_exchange_secret(""), "");
    auto row = ExchangeModel::get_key(store.db(), "okx");
    row->public_key = "OKX-PUBLIC";
    row->secret_key = settings->encrypt_exchange_secret(secret);
    row->password = settings->encrypt_exchange_secret(passphrase);
    Record::commit(store.db());
    EXPECT_EQ(row->secret_key.rfind("v1:", 0), 0u);
    EXPECT_EQ(settings->decrypt_exchange_secret(row->secret_key), secret);
    settings->set_exchange(*row);
    EXPECT_EQ(settings->get_exchange("okx")->password, passphrase);
  }
  auto restarted = open();
  restarted->update_exchanges();
  const auto okx = restarted->get_exchange("okx");
  ASSERT_TRUE(okx);
  EXPECT_EQ(okx->public_key, "OKX-PUBLIC");
  EXPECT_EQ(okx->secret_key, secret);
  EXPECT_EQ(okx->password, passphrase);
}

TEST_F(SettingsStore, ChangedSecretGivesEmptyTextsAndOneWarningPerValue) {
  {
    auto settings = open();
    settings->update_exchanges();
    auto row = ExchangeModel::get_key(store.db(), "kucoin");
    row->secret_key = settings->encrypt_exchange_secret("KuCoinSecret-123456");
    row->password = settings->encrypt_exchange_secret("KuCoinPass-987654");
    Record::commit(store.db());
  }
  // Another installation's secret: every stored value becomes unreadable.
  std::ofstream(dir() / kSecretFileName, std::ios::binary | std::ios::trunc) << std::string(kSecretSize, 'z');
  auto settings = open();
  ::testing::internal::CaptureStderr();
  settings->update_exchanges();
  const std::string err = ::testing::internal::GetCapturedStderr();

  const auto kucoin = settings->get_exchange("kucoin");
  EXPECT_EQ(kucoin->secret_key, "");
  EXPECT_EQ(kucoin->password, "");
  // Only kucoin's two values were decrypted: the empty ones of the other five never were.
  EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 2) << err;
  std::istringstream lines(err);
  for (std::string line; std::getline(lines, line);)
    EXPECT_NE(line.find("kucoin"), std::string::npos) << line;
  EXPECT_EQ(err.find("v1:"), std::string::npos);
  EXPECT_EQ(err.find("123456"), std::string::npos);
}

TEST_F(SettingsStore, MissingSecretFileWithStoredKeysIsReported) {
  {
    auto settings = open();
    settings->update_exchanges();
    auto row = ExchangeModel::get_key(store.db(), "binance");
    row->secret_key = settings->encrypt_exchange_secret("BinanceSecret");
    Record::commit(store.db());
  }
  fs::remove(dir() / kSecretFileName);
  auto settings = open();
  try {
    settings->update_exchanges();
    FAIL() << "a new secret would make the stored keys unreadable";
  } catch (const OperationalException& e) {
    EXPECT_NE(std::string(e.what()).find(kSecretFileName), std::string::npos) << e.what();
  }
  EXPECT_FALSE(fs::exists(dir() / kSecretFileName));
}

TEST_F(SettingsStore, AccountIdIsOneStoredUuid) {
  auto settings = open();
  const std::string id = settings->account_id();
  EXPECT_TRUE(
      std::regex_match(id, std::regex("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}")))
      << id;
  EXPECT_EQ(settings->account_id(), id);
  EXPECT_EQ(open()->account_id(), id);
  EXPECT_EQ(settings->service_url(), "") << "no report service until the user names one";
}

// Everything this program writes while keys are stored, loaded and fail to decrypt: the store
// file, the secret file, any log in the folder and the console.
TEST_F(SettingsStore, NoSecretIsWrittenInTheClear) {
  const std::string secret = "SECRET-5a1f0c77e2d94b68";
  const std::string passphrase = "PASSPHRASE-0b3e9d2c";
  ::testing::internal::CaptureStdout();
  ::testing::internal::CaptureStderr();
  {
    auto settings = open();
    settings->update_exchanges();
    auto row = ExchangeModel::get_key(store.db(), "okx");
    row->public_key = "PUBLIC-KEY-IN-THE-CLEAR";
    row->secret_key = settings->encrypt_exchange_secret(secret);
    row->password = settings->encrypt_exchange_secret(passphrase);
    Record::commit(store.db());
    settings->set_exchange(*row);
    auto restarted = open();
    restarted->update_exchanges();
    ASSERT_EQ(restarted->get_exchange("okx")->secret_key, secret);
  }
  std::ofstream(dir() / kSecretFileName, std::ios::binary | std::ios::trunc) << std::string(kSecretSize, 'q');
  open()->update_exchanges();  // warnings for the unreadable values
  std::string written = ::testing::internal::GetCapturedStdout() + ::testing::internal::GetCapturedStderr();
  ASSERT_NE(written.find("okx"), std::string::npos) << "the warnings were expected in the output";

  Record::commit(store.db());
  for (const auto& entry : fs::recursive_directory_iterator(dir())) {
    if (!entry.is_regular_file()) continue;
    std::ifstream in(entry.path(), std::ios::binary);
    written += std::string(std::istreambuf_iterator<char>(in), {});
  }
  ASSERT_NE(written.find("PUBLIC-KEY-IN-THE-CLEAR"), std::string::npos) << "the search must see the store";
  for (const auto& clear : {secret, passphrase}) {
    EXPECT_EQ(written.find(clear), std::string::npos) << clear;
    EXPECT_EQ(written.find(clear.substr(clear.size() / 2)), std::string::npos) << "part of " << clear;
  }
}

// Several threads read the typed settings for the first time at once, as bots starting together do.
class SettingsConcurrency : public SettingsStore {};

TEST_F(SettingsConcurrency, FirstReadsStoreOneRowEach) {
  auto settings = open();
  settings->update_exchanges();
  std::vector<std::thread> threads;
  for (int t = 0; t < 6; ++t) {
    threads.emplace_back([&settings, t] {
      for (int i = 0; i < 50; ++i) {
        EXPECT_TRUE(settings->full_log());
        EXPECT_EQ(settings->time_last_profit(), 100);
        EXPECT_TRUE(settings->send_profit());
        if (t == 0) settings->set_good_key("okx", i % 2 == 0);
        EXPECT_EQ(settings->exchanges().size(), 6u);
        settings->account_id();
      }
    });
  }
  for (auto& th : threads) th.join();
  const auto rows = settings_rows();
  for (const char* name : {"full_log", "time_last_profit", "send_profit", "account_id"}) {
    EXPECT_EQ(std::count_if(rows.begin(), rows.end(), [&](const auto& r) { return r.first == name; }), 1)
        << name;
  }
}

}  // namespace
}  // namespace zenvor
