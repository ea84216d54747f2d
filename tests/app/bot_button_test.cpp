// The bot list entry: its first tick, the state looks, the green period of the last profit, hover,
// selection and clicks. The entry's timer is not relied on: each test calls the tick itself.
#include <gtest/gtest.h>

#include <memory>

#include <QLabel>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include "app/bot_button/bot_button.hpp"
#include "core/bot.hpp"
#include "repository/records.hpp"
#include "settings/settings.hpp"

namespace zenvor::app {
namespace {

class BotButtonTest : public ::testing::Test {
 protected:
  void SetUp() override {
    settings = std::make_shared<Settings>(init_db("sqlite://"), dir.path().toStdString(), 10);
    settings->set_time_last_profit(100);
    bot = std::make_shared<Bot>();
    bot->exchange_name = "binance";
    bot->base_currency = "BTC";
    bot->stake_currency = "USDT";
    bot->strategy = Strategies::LONG;
    bot->name = "BTC_USDT_LONG_BINANCE";
  }

  std::unique_ptr<BotButton> make() { return std::make_unique<BotButton>(bot, settings); }
  static QLabel* label(BotButton& b, const char* name) { return b.findChild<QLabel*>(name); }
  static bool green(BotButton& b) {
    return label(b, "label_last_profit")->styleSheet().contains(BotButton::kGreen);
  }

  QTemporaryDir dir;
  std::shared_ptr<Settings> settings;
  std::shared_ptr<Bot> bot;
};

TEST_F(BotButtonTest, ShowsPairStrategyAndNameAtOnce) {
  bot->strategy = Strategies::SHORT;
  auto button = make();
  EXPECT_EQ(button->objectName(), "BTC_USDT_LONG_BINANCE");
  EXPECT_EQ(button->size(), QSize(300, 100));
  EXPECT_EQ(label(*button, "label_pair")->text(), "BTC / USDT");
  EXPECT_EQ(label(*button, "label_strategy")->text(), "SHORT");
  EXPECT_EQ(button->currency(), "BTC");  // a short bot counts its profit in the base currency
  EXPECT_EQ(label(*button, "label_status")->text(), "Stopped");
  EXPECT_TRUE(button->logo_faded());
  EXPECT_TRUE(label(*button, "label_profit")->text().isEmpty());
  EXPECT_TRUE(label(*button, "label_last_profit")->text().isEmpty());
}

TEST_F(BotButtonTest, FirstTickShowsAZeroProfitAndStartsTheGreenPeriod) {
  bot->last_profit = 0.37;
  auto button = make();
  button->updater();
  EXPECT_EQ(label(*button, "label_profit")->text(), "0.0000 USDT");
  EXPECT_EQ(label(*button, "label_last_profit")->text(), "+0.3700 USDT");
  EXPECT_TRUE(green(*button));
  EXPECT_EQ(button->last_profit_counter(), 1);
}

TEST_F(BotButtonTest, RunningBotShowsItsLookAtOnceAndTheFirstTickReloadsOnce) {
  bot->state = State::RUNNING;
  auto button = make();
  EXPECT_EQ(label(*button, "label_status")->text(), "Running");
  EXPECT_TRUE(label(*button, "label_status")->styleSheet().contains("#1fd27c"));
  EXPECT_TRUE(label(*button, "label_strategy")->styleSheet().contains("qlineargradient"));
  EXPECT_TRUE(label(*button, "label_pair")->styleSheet().contains("#fff"));
  EXPECT_FALSE(button->logo_faded());
  QSignalSpy reload(button.get(), &BotButton::reload);
  button->updater();
  button->updater();
  EXPECT_EQ(reload.count(), 1);
}

TEST_F(BotButtonTest, LastProfitIsGreenForTimeLastProfitTicksThenGreyWithTheSameText) {
  auto button = make();
  button->updater();
  bot->last_profit = 1.5;
  bot->profit = 1.5;
  for (int tick = 1; tick <= 100; ++tick) {
    button->updater();
    ASSERT_TRUE(green(*button)) << "tick " << tick;
  }
  button->updater();
  EXPECT_FALSE(green(*button));
  EXPECT_TRUE(label(*button, "label_last_profit")->styleSheet().contains(BotButton::kGrey));
  EXPECT_EQ(label(*button, "label_last_profit")->text(), "+1.5000 USDT");
  EXPECT_EQ(button->last_profit_counter(), 0);

  // A loss changes the total but leaves the last-profit label as it was.
  bot->last_profit = -0.4;
  bot->profit = 1.1;
  button->updater();
  EXPECT_EQ(label(*button, "label_profit")->text(), "1.1000 USDT");
  EXPECT_EQ(label(*button, "label_last_profit")->text(), "+1.5000 USDT");
  EXPECT_FALSE(green(*button));

  // Any change of the total (a reset to 0.0 here) shows a positive last profit in green again.
  bot->last_profit = 1.5;
  bot->profit = 0.0;
  button->updater();
  EXPECT_TRUE(green(*button));
  EXPECT_EQ(label(*button, "label_profit")->text(), "0.0000 USDT");
}

// The badge says in words what the bot does, never the stored state name.
TEST_F(BotButtonTest, StatesReadAsWords) {
  const std::pair<State, const char*> cases[] = {
      {State::STOPPED, "Stopped"},         {State::RUNNING, "Running"},
      {State::STOPPING, "Stopping"},       {State::EXTRA_STOP, "Selling all"},
      {State::FORCED_STOP, "Forced stop"}, {State::RELOAD_CONFIG, "Reloading"}};
  for (const auto& [state, words] : cases) EXPECT_EQ(state_words(state), words);
}

// A working bot's profit badge is green for a gain, red for a loss and neutral at zero (dust too).
TEST_F(BotButtonTest, ProfitBadgeIsColouredBySign) {
  bot->state = State::RUNNING;
  auto button = make();
  const std::pair<double, const char*> cases[] = {
      {0.37, BotButton::kGreen}, {-0.000002, "#303134"}, {-0.5, BotButton::kLoss}, {0.0, "#303134"}};
  for (const auto& [profit, colour] : cases) {
    bot->profit = profit;
    button->updater();
    EXPECT_TRUE(label(*button, "label_profit")->styleSheet().contains(colour))
        << profit << " " << label(*button, "label_profit")->styleSheet().toStdString();
  }
  EXPECT_EQ(label(*button, "label_profit")->text(), "0.0000 USDT");
  bot->profit = -0.5;
  button->updater();
  EXPECT_EQ(label(*button, "label_profit")->text(), "-0.5000 USDT");
}

TEST_F(BotButtonTest, StopStatesShowTheirNameWithThePreviousLook) {
  struct Case {
    State before;
    State after;
  };
  const Case cases[] = {{State::RUNNING, State::EXTRA_STOP},
                        {State::RUNNING, State::FORCED_STOP},
                        {State::STOPPING, State::FORCED_STOP},
                        {State::STOPPED, State::EXTRA_STOP}};
  for (const Case& c : cases) {
    bot->state = c.before;
    auto button = make();
    button->updater();
    const QString badge = label(*button, "label_status")->styleSheet();
    const QString profit = label(*button, "label_profit")->styleSheet();
    const bool faded = button->logo_faded();
    QSignalSpy reload(button.get(), &BotButton::reload);
    bot->state = c.after;
    button->updater();
    EXPECT_EQ(label(*button, "label_status")->text(), state_words(c.after));
    EXPECT_EQ(label(*button, "label_status")->styleSheet(), badge);
    EXPECT_EQ(label(*button, "label_profit")->styleSheet(), profit);
    EXPECT_EQ(button->logo_faded(), faded);
    EXPECT_EQ(reload.count(), 1);
  }
}

TEST_F(BotButtonTest, OnlyALeftPressClicks) {
  auto button = make();
  QSignalSpy clicked(button.get(), &BotButton::clicked);
  QTest::mousePress(button.get(), Qt::RightButton);
  QTest::mousePress(button.get(), Qt::MiddleButton);
  EXPECT_EQ(clicked.count(), 0);
  QTest::mousePress(button.get(), Qt::LeftButton);
  EXPECT_EQ(clicked.count(), 1);
}

TEST_F(BotButtonTest, HoverIsIgnoredWhileSelectedAndDeselectingRestoresTheNormalColour) {
  auto button = make();
  QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
  QEvent leave(QEvent::Leave);
  QApplication::sendEvent(button.get(), &enter);
  EXPECT_EQ(button->background(), BotButton::kHoverColor);
  QApplication::sendEvent(button.get(), &leave);
  EXPECT_EQ(button->background(), BotButton::kNormalColor);

  QApplication::sendEvent(button.get(), &enter);
  button->set_active(true);
  QApplication::sendEvent(button.get(), &leave);
  EXPECT_EQ(button->background(), BotButton::kHoverColor);  // untouched while selected
  button->set_active(false);
  EXPECT_EQ(button->background(), BotButton::kNormalColor);  // even with the mouse still over it
  EXPECT_FALSE(button->is_active());
}

}  // namespace
}  // namespace zenvor::app
