// The Paper exchange in the window: its panel on the API keys page, the price source on a Paper bot's
// page and the first-run line of the home page. The Paper exchange here never asks a real exchange.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>

#include <QCoreApplication>
#include <QLabel>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include "app/bot_page/bot_page.hpp"
#include "app/main/startup.hpp"
#include "app/paper/paper_panel.hpp"
#include "common/clock.hpp"
#include "common/logging.hpp"
#include "core/bot.hpp"
#include "core/bots.hpp"
#include "exchange/paper/paper_exchange.hpp"
#include "repository/records.hpp"
#include "settings/settings.hpp"

namespace zenvor::app {
namespace {

// Runs the event loop until `done` holds, for five seconds at most.
bool eventually(const std::function<bool()>& done) {
  for (int i = 0; i < 250 && !done(); ++i) QTest::qWait(20);
  return done();
}

class PaperPanelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    logging::set_log_dir(path());
    logging::set_stdout_mirror(false);
    start = std::make_unique<Main>(path(), 10);
    PaperConfig config;
    config.db_path = path() / PaperExchange::kFileName;
    config.mirror.clear();
    config.walk_step = std::chrono::milliseconds(50);
    paper = std::make_shared<PaperExchange>(config, clock);
    bots = std::make_shared<Bots>(start->settings(), ExchangeEnv{clock, nullptr, paper});
  }
  void TearDown() override {
    bots.reset();
    paper.reset();
    start.reset();
    logging::reset();
  }
  std::filesystem::path path() const { return dir.path().toStdString(); }

  // A stopped BTC/USDT bot on Paper, listed in the registry.
  std::shared_ptr<Bot> paper_bot() {
    auto record = std::make_shared<BotModel>();
    record->exchange_name = "paper";
    record->base_currency = "BTC";
    record->stake_currency = "USDT";
    record->strategy = Strategies::LONG;
    Record::add(start->settings()->store(), record);
    Record::commit(start->settings()->store());
    auto settings = std::make_shared<BotSettingsModel>();
    settings->bot_id = record->id.get();
    Record::add(start->settings()->store(), settings);
    Record::commit(start->settings()->store());
    bots->load_bots();
    return bots->get_bot(record->id.get());
  }

  QTemporaryDir dir;
  std::shared_ptr<SystemClock> clock = std::make_shared<SystemClock>();
  std::unique_ptr<Main> start;
  std::shared_ptr<PaperExchange> paper;
  std::shared_ptr<Bots> bots;
};

// A first bot with the form's defaults goes through on Paper, the one exchange offered before any
// keys exist, and the page says why the others are missing.
TEST_F(PaperPanelTest, ANewBotWithTheDefaultsIsCreatedOnPaper) {
  std::unique_ptr<BotPageBase> base(make_bot_page(bots, nullptr, start->settings()));
  auto& page = static_cast<BotPage&>(*base);
  EXPECT_EQ(page.ui.exchange_comboBox->count(), 1);
  EXPECT_EQ(page.ui.exchange_comboBox->currentText(), "Paper");
  auto* hint = page.findChild<QLabel*>("exchange_hint_label");
  ASSERT_TRUE(hint);
  EXPECT_FALSE(hint->isHidden());
  QSignalSpy keys(&page, &BotPageBase::open_keys);
  emit hint->linkActivated("keys");
  EXPECT_EQ(keys.count(), 1);

  QSignalSpy added(&page, &BotPageBase::add);
  QTest::mouseClick(page.ui.btn_save, Qt::LeftButton);
  ASSERT_TRUE(eventually([&] { return !page.checking_exchange(); }));
  EXPECT_EQ(page.ui.bot_info->text(), "Saved ");
  ASSERT_EQ(added.count(), 1);
  auto bot = bots->get_bot(added.front().at(0).toInt());
  ASSERT_TRUE(bot);
  EXPECT_EQ(bot->pair, "BTC/USDT");
  EXPECT_EQ(bot->exchange_name, "paper");
}

TEST_F(PaperPanelTest, ShowsTheWalletAndThePriceSource) {
  PaperPanel panel(bots);
  EXPECT_EQ(panel.status->text(), PaperPanel::kNoKeys);
  ASSERT_TRUE(eventually([&] { return panel.price_source->text() == "Prices: simulated prices"; }))
      << panel.price_source->text().toStdString();
  ASSERT_EQ(paper->prices(), PaperPrices::simulated);
  auto value = [&](const char* name) {
    auto* label = panel.findChild<QLabel*>(name);
    return label ? label->text().toStdString() : std::string("(none)");
  };
  EXPECT_EQ(value("free_USDT"), "10000.0");
  EXPECT_EQ(value("used_USDT"), "0.0");
  EXPECT_EQ(value("free_BTC"), "0.1");
  EXPECT_EQ(value("free_ETH"), "1.0");

  paper->sim()->place_order("BTC/USDT", "buy", "limit", 0.01, 1'000.0);
  ASSERT_TRUE(eventually([&] { return value("used_USDT") == "10.0"; })) << value("used_USDT");
  EXPECT_EQ(value("free_USDT"), "9990.0");
}

TEST_F(PaperPanelTest, ResetWalletAsksFirstAndRefusesWhileAPaperBotRuns) {
  auto bot = paper_bot();
  ASSERT_TRUE(bot);
  PaperPanel panel(bots);
  bool agree = false;
  int asked = 0;
  panel.set_confirm([&](QWidget*, const QString& title, const QString&) {
    ++asked;
    EXPECT_EQ(title, "Reset wallet");
    return agree;
  });
  ASSERT_TRUE(eventually([&] { return paper->prices() == PaperPrices::simulated; }));
  paper->sim()->place_order("BTC/USDT", "buy", "limit", 0.01, 1'000.0);

  bot->state = State::RUNNING;  // as a working bot is seen from the window
  QTest::mouseClick(panel.btn_reset, Qt::LeftButton);
  EXPECT_EQ(panel.status->text(), PaperPanel::kBotRunning);
  EXPECT_EQ(paper->sim()->all_orders().at(0).status, OrderStatus::open);

  EXPECT_EQ(asked, 0) << "a refused reset asks nothing";

  bot->state = State::STOPPED;
  QTest::mouseClick(panel.btn_reset, Qt::LeftButton);
  EXPECT_EQ(asked, 1);
  EXPECT_EQ(paper->sim()->all_orders().at(0).status, OrderStatus::open) << "the user said no";
  agree = true;
  QSignalSpy done(&panel, &PaperPanel::reset_finished);
  QTest::mouseClick(panel.btn_reset, Qt::LeftButton);
  EXPECT_FALSE(panel.btn_reset->isEnabled()) << "one reset at a time";
  ASSERT_TRUE(done.count() == 1 || done.wait(5000));
  EXPECT_EQ(panel.status->text(), PaperPanel::kResetDone);
  EXPECT_EQ(paper->sim()->all_orders().at(0).status, OrderStatus::canceled);
  EXPECT_EQ(paper->wallet().at("USDT"), (WalletEntry{10'000.0, 0.0}));
  EXPECT_TRUE(panel.btn_reset->isEnabled());
}

TEST_F(PaperPanelTest, APaperBotPageNamesThePriceSource) {
  auto bot = paper_bot();
  ASSERT_TRUE(bot);
  std::unique_ptr<BotPageBase> page(make_bot_page(bots, bot, start->settings()));
  auto* label = page->findChild<QLabel*>("price_source_label");
  ASSERT_TRUE(label);
  paper->start();
  EXPECT_TRUE(eventually([&] { return label->text() == "simulated prices"; })) << label->text().toStdString();
}

TEST_F(PaperPanelTest, TheHomePageSaysHowToBeginUntilThereIsABot) {
  MainWindow& window = start->main_window(bots);
  auto* line = window.ui.home->findChild<QLabel*>("first_run_label");
  ASSERT_TRUE(line);
  EXPECT_EQ(line->text(), QString(kFirstRunLine));
  EXPECT_FALSE(line->isHidden());

  window.add_bot(paper_bot()->id.get());
  window.ui.app_pages->setCurrentWidget(window.ui.home);
  EXPECT_TRUE(line->isHidden());
}

}  // namespace
}  // namespace zenvor::app
