// A first run on Paper, end to end through the window: on an empty working directory a BTC/USDT bot
// with the default settings is created on Paper, started, fills a level and places its take profit;
// the program is started again in the middle of the round and the round goes on to its booking.
// Paper time runs an hour a second (the paper_time_scale setting, which also keeps the real
// exchanges' prices out), so the market moves while the bot polls at its usual pace. Runs offscreen
// or under Xvfb.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include "app/bot_button/bot_button.hpp"
#include "app/bot_page/bot_page.hpp"
#include "app/main/startup.hpp"
#include "app/paper/paper_panel.hpp"
#include "common/logging.hpp"
#include "core/bot.hpp"
#include "core/bots.hpp"
#include "exchange/exchanges.hpp"
#include "exchange/paper/paper_exchange.hpp"
#include "repository/records.hpp"
#include "settings/settings.hpp"

namespace zenvor::app {
namespace {

std::string log_tail(const Bot& bot) {
  const auto logs = bot.logs();
  std::string out;
  for (std::size_t i = logs.size() > 40 ? logs.size() - 40 : 0; i < logs.size(); ++i) out += logs[i] + "\n";
  return out;
}

std::string orders_text(const std::vector<Order>& orders) {
  std::string out;
  for (const Order& o : orders) {
    out += o.id + " " + std::string(to_name(o.side)) + " " + std::to_string(o.price) + " " +
           std::to_string(o.amount) + " filled " + std::to_string(o.filled) + " " +
           std::string(to_name(o.status)) + "\n";
  }
  return out;
}

// Runs the event loop until `done` holds, for `limit_ms` at most.
bool eventually(const std::function<bool()>& done, int limit_ms) {
  for (int waited = 0; waited < limit_ms && !done(); waited += 50) QTest::qWait(50);
  return done();
}

class PaperEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    logging::set_log_dir(path());
    logging::set_stdout_mirror(false);
  }
  void TearDown() override { logging::reset(); }
  std::filesystem::path path() const { return dir.path().toStdString(); }

  MainWindow& start_program() {
    start = std::make_unique<Main>(path(), 10);
    start->settings()->set(Exchanges::kPaperTimeScale, "3600");
    return start->main_window();
  }
  // Moves the walk at once to `factor` times the given price, so the test does not hang on where a
  // random walk happens to go.
  void move_market(double price, double factor) const {
    auto paper = start->window()->bots()->exchanges()->paper();
    ASSERT_TRUE(paper);
    const auto last = paper->sim()->last_price_point("BTC/USDT");
    ASSERT_TRUE(last);
    paper->sim()->append_prices("BTC/USDT", {{last->time_ms + 1, price * factor}});
  }
  std::vector<Order> paper_orders() const {
    auto paper = start->window()->bots()->exchanges()->paper();
    if (!paper) return {};
    paper->sim()->settle();
    return paper->sim()->all_orders();
  }

  QTemporaryDir dir;
  std::unique_ptr<Main> start;
};

TEST_F(PaperEndToEnd, ABotOnPaperTradesItsRoundAcrossARestart) {
  MainWindow& window = start_program();
  auto* hint = window.ui.home->findChild<QLabel*>("first_run_label");
  ASSERT_TRUE(hint);
  EXPECT_FALSE(hint->isHidden());

  window.btn_add_bot_clicked();
  auto* page = dynamic_cast<BotPage*>(window.bot_page());
  ASSERT_TRUE(page);
  EXPECT_EQ(page->ui.exchange_comboBox->currentText(), "Paper") << "no keys stored: Paper comes first";
  page->ui.base_currency_lineEdit->setText("BTC");
  page->ui.stake_currency_lineEdit->setText("USDT");
  ASSERT_TRUE(eventually([&] { return start->window()->bots()->exchanges()->inited(); }, 5'000));
  QTest::mouseClick(page->ui.btn_save, Qt::LeftButton);
  // The exchange is asked off the GUI thread; the new bot's button comes with its answer.
  ASSERT_TRUE(eventually([&] { return window.buttons().size() == 1u; }, 10'000))
      << page->ui.bot_info->text().toStdString();
  auto bot = window.buttons().front()->bot();
  EXPECT_EQ(bot->exchange_name, "paper");

  page = dynamic_cast<BotPage*>(window.bot_page());
  ASSERT_TRUE(page);
  QTest::mouseClick(page->ui.btn_start, Qt::LeftButton);
  // Entries first, then a filled level and its take-profit order.
  ASSERT_TRUE(eventually(
      [&] {
        auto g = bot->grid.get();
        return g && g->start_at.get() != 0 && !bot->snapshot().rows.empty();
      },
      90'000));
  // 0.52 % through level 1: Paper fills an order whole after 0.5 % of travel beyond its price, and
  // level 2 lies 0.59 % lower.
  move_market(bot->snapshot().rows.front().price, 0.9948);
  ASSERT_TRUE(eventually(
      [&] {
        auto g = bot->grid.get();
        return g && g->take_profit_order.get();
      },
      90'000));
  const std::string take_profit = bot->grid.get()->take_profit_order.get()->id;
  auto* source = page->findChild<QLabel*>("price_source_label");
  ASSERT_TRUE(source);
  EXPECT_EQ(source->text(), "simulated prices");

  // The program ends in the middle of the round and starts again on the same files.
  start.reset();
  MainWindow& again = start_program();
  ASSERT_EQ(again.buttons().size(), 1u);
  bot = again.buttons().front()->bot();
  ASSERT_TRUE(eventually(
      [&] {
        const auto logs = bot->logs();
        return std::find(logs.begin(), logs.end(), "Recovery old trade") != logs.end();
      },
      30'000));
  const auto orders = paper_orders();
  const auto tp =
      std::find_if(orders.begin(), orders.end(), [&](const Order& o) { return o.id == take_profit; });
  ASSERT_NE(tp, orders.end());
  // Still waiting for it, filled, or replaced after a further level filled (Paper's hour a second
  // goes on while the program starts): never two take-profit orders at once.
  const auto open_sells = std::count_if(orders.begin(), orders.end(), [](const Order& o) {
    return o.side == OrderSide::sell && o.status == OrderStatus::open;
  });
  if (tp->status == OrderStatus::open) {
    EXPECT_EQ(open_sells, 1);
  } else {
    EXPECT_LE(open_sells, 1);
  }

  // Paper fills a resting order whole once the price has travelled 0.5 % beyond it. The market is
  // lifted past the take-profit order whenever one rests (one being replaced rests again soon).
  const auto lift_past_take_profit = [&] {
    double highest_sell = 0.0;
    for (const Order& o : paper_orders()) {
      if (o.side == OrderSide::sell && o.status == OrderStatus::open)
        highest_sell = std::max(highest_sell, o.price);
    }
    if (highest_sell > 0.0) move_market(highest_sell, 1.006);
  };
  ASSERT_TRUE(eventually(
      [&] {
        if (bot->snapshot().profit > 0.0) return true;
        lift_past_take_profit();
        return false;
      },
      120'000))
      << "the round is booked; the bot's log ends:\n"
      << log_tail(*bot) << "orders:\n"
      << orders_text(paper_orders());
  EXPECT_EQ(bot->state.get(), State::RUNNING);
}

}  // namespace
}  // namespace zenvor::app
