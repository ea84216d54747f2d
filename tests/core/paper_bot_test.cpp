// A bot on the Paper exchange, mirroring a scripted exchange, through the bot registry: its grid,
// entries, a fill, the take profit, a restart in the middle of the round and the booked round.
#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "bot_harness.hpp"
#include "core/bots.hpp"
#include "exchange/paper/paper_exchange.hpp"
#include "repository/records.hpp"

namespace zenvor {
namespace {

using testing::BotHarness;

// The mirrored exchange: BTC/USDT with Binance-style ticks and no fees.
SimConfig mirrored_market() {
  SimConfig c = testing::btc_usdt_market();
  c.precision_mode = PrecisionMode::tick_size;
  c.markets["BTC/USDT"].market.precision = {0.001, 0.01};
  return c;
}

using testing::with;

class PaperBot : public ::testing::Test {
 protected:
  void open() {
    PaperConfig config;
    config.db_path = h.log_dir.path() / PaperExchange::kFileName;
    config.env = h.environment;
    config.mirror_maker = h.sim->maker();
    paper = std::make_shared<PaperExchange>(config, h.clock);
    ExchangeEnv env = h.env;
    env.paper = paper;
    bots = std::make_unique<Bots>(h.settings, env, [this](const ProfitReport& r) { h.reports.push_back(r); });
    bots->load_bots();
  }
  void crash() {
    bots.reset();
    paper.reset();
  }
  std::vector<Order> orders() const {
    paper->sim()->settle();
    return paper->sim()->all_orders();
  }

  BotHarness h{mirrored_market()};
  std::shared_ptr<PaperExchange> paper;
  std::unique_ptr<Bots> bots;
};

TEST_F(PaperBot, ARoundFillsBooksItsTakeProfitAndSurvivesARestart) {
  const std::int64_t id = h.store_bot(Strategies::LONG, State::RUNNING);
  {
    auto record = BotModel::get(h.store.db(), id);
    record->exchange_name = "paper";
    Record::commit(h.store.db());
  }
  h.prices({{0, 100.0}});
  open();
  ASSERT_TRUE(h.advance_until([&] { return with(orders(), "buy", "open").size() >= 2; }, 120));
  auto bot = bots->get_bot(id);
  EXPECT_EQ(bot->name, "BTC_USDT_LONG_PAPER");
  const auto entries = with(orders(), "buy", "open");
  ASSERT_EQ(entries.size(), 2u) << "the default two entry orders";
  for (const Order& o : entries) EXPECT_FALSE(o.client_order_id.empty()) << "tagged as the bot's own";
  const double level1 = std::max(entries[0].price, entries[1].price);

  // The mirror dips through level 1, far enough for Paper to fill it whole (0.5 % of travel beyond
  // its price) and short of level 2: it fills and the take profit follows.
  const double t = static_cast<double>(h.clock->now_ms() - h.t0) / 1000.0;
  const double dip = level1 * (1.0 - 0.0052);
  h.prices({{0, 100.0}, {t, 100.0}, {t + 30, dip}, {t + 3600, dip}});
  // Paper fills the level in parts, and the take profit follows each part: wait for the whole fill
  // and give the bot time to cover all of it.
  ASSERT_TRUE(h.advance_until([&] { return with(orders(), "buy", "closed").size() == 1u; }, 300));
  h.advance(60);
  ASSERT_EQ(with(orders(), "sell", "open").size(), 1u);
  const Order take_profit = with(orders(), "sell", "open").at(0);
  EXPECT_DOUBLE_EQ(take_profit.amount, with(orders(), "buy", "closed").at(0).amount);
  EXPECT_GT(take_profit.price, level1);
  EXPECT_EQ(with(orders(), "buy", "closed").size(), 1u);

  // The program ends in the middle of the round and starts again from the same files.
  crash();
  h.advance(60);
  open();
  h.advance(60);
  bot = bots->get_bot(id);
  EXPECT_EQ(bot->state.get(), State::RUNNING);
  const auto logs = bot->logs();
  EXPECT_NE(std::find(logs.begin(), logs.end(), "Recovery old trade"), logs.end());
  const auto sells = with(orders(), "sell", "open");
  ASSERT_EQ(sells.size(), 1u) << "no second take profit";
  EXPECT_EQ(sells[0].id, take_profit.id);

  // Up through the take profit: the round is booked and the next one lays out new entries.
  const double t2 = static_cast<double>(h.clock->now_ms() - h.t0) / 1000.0;
  h.prices({{0, dip}, {t2, dip}, {t2 + 30, take_profit.price + 1.0}});
  ASSERT_TRUE(h.advance_until([&] { return bot->snapshot().profit > 0.0; }, 600));
  EXPECT_EQ(paper->sim()->all_orders().at(std::stoul(take_profit.id) - 1).status, OrderStatus::closed);
  EXPECT_TRUE(h.advance_until([&] { return !with(orders(), "buy", "open").empty(); }, 300));
  EXPECT_GT(paper->wallet().at("USDT").free + paper->wallet().at("USDT").used, 10'000.0);
}

}  // namespace
}  // namespace zenvor
