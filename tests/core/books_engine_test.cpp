// The bot's books against the simulated exchange: what a round holds, books and carries after
// restarts, fills in part, forced exits and forced stops, checked against the exchange's orders.
#include <gtest/gtest.h>

#include <algorithm>

#include "bot_harness.hpp"

namespace zenvor::testing {
namespace {

void move_price(BotHarness& h, std::vector<std::pair<double, double>> from_now) {
  const std::int64_t now = h.clock->now_ms();
  std::vector<PricePoint> path;
  for (const auto& [s, price] : from_now) path.push_back({now + static_cast<std::int64_t>(s * 1000), price});
  h.sim->set_prices("BTC/USDT", path);
}

// A round whose take profit sells 0.1 of level 1 and is then replaced once level 2 fills: the sells
// on the exchange, the part-filled one first. The wallet holds unrelated coins, so that the part's
// sale can leave it.
std::vector<Order> take_profit_replaced_after_a_part(BotHarness& h, Bot& bot) {
  h.prices({{0, 100.0}, {60, 100.0}, {70, kL1Price}});
  bot.run_start_bot();
  h.advance(150);
  const auto tp = with(h.orders(), "sell", "open");
  EXPECT_EQ(tp.size(), 1u);
  if (tp.empty()) return {};
  h.fill_part(tp[0].id, 0.1);
  h.advance(30);
  move_price(h, {{0, kL1Price}, {10, kL2Price}});
  h.advance(150);
  return with(h.orders(), "sell");
}

TEST(BotBooks, CappedHistoryAfterARestartFindsTheFillsThroughTheLedger) {
  BotHarness h;
  h.prices({{0, 100.0}, {60, 100.0}, {70, kL1Price}});
  auto bot = h.add_bot(Strategies::LONG, {}, State::STOPPED);
  const std::int64_t bot_id = bot->id;
  bot->run_start_bot();
  h.advance(150);
  const auto tp = with(h.orders(), "sell", "open");
  ASSERT_EQ(tp.size(), 1u);
  bot.reset();  // the program ends with the round under way

  // A history capped by newer orders on the pair (Bybit reads 90 at a time): the filled level is gone.
  h.hooks->after_fetch_orders = [](std::vector<Order>& list) {
    list.erase(std::remove_if(list.begin(), list.end(),
                              [](const Order& o) { return o.status == OrderStatus::closed; }),
               list.end());
  };
  bot = h.reload_bot(bot_id);
  h.advance(100);
  EXPECT_EQ(find_orders(h.orders(), "buy", kL1Price, kL1Amount).size(), 1u) << "level 1 ordered twice";
  const auto open_tp = with(h.orders(), "sell", "open");
  ASSERT_EQ(open_tp.size(), 1u) << "the take-profit order was cancelled";
  EXPECT_EQ(open_tp[0].id, tp[0].id);
  EXPECT_NEAR(bot->holding.get().amount, kL1Amount, 1e-12);
  expect_books_balance(h, *bot);

  move_price(h, {{0, kL1Price}, {10, 100.4}});
  h.advance(60);
  EXPECT_NEAR(bot->profit, 0.17, 1e-9);
  expect_books_balance(h, *bot);
}

TEST(BotBooks, ForcedExitSellsWhatThePrecisionAllowsAndCarriesTheDustAtItsCost) {
  SimConfig config = btc_usdt_market();
  config.markets["BTC/USDT"].market.maker = 0.001;
  config.markets["BTC/USDT"].market.taker = 0.001;
  BotHarness h(config);
  h.prices({{0, 100.0}, {60, 100.0}, {70, kL1Price}, {200, 100.3}});
  auto bot = h.add_bot();
  bot->run_start_bot();
  h.advance(250);
  ASSERT_EQ(with(h.orders(), "buy", "closed").size(), 1u);
  bot->state = State::EXTRA_STOP;
  h.advance(100);
  ASSERT_EQ(bot->state.get(), State::STOPPED);

  const auto sold = with(h.orders(), "sell", "closed");
  ASSERT_EQ(sold.size(), 1u);
  EXPECT_EQ(sold[0].amount, 0.339);  // 0.33966 held after the base fee, truncated
  const double dust = 0.33966 - 0.339;
  const double dust_cost = kL1Price * kL1Amount * dust / 0.33966;
  // A small gain on what was sold, and no loss for what the precision kept back.
  const double proceeds = sold[0].cost - sold[0].fee->cost;
  EXPECT_NEAR(bot->profit, proceeds - (kL1Price * kL1Amount - dust_cost), 1e-9);
  EXPECT_GT(bot->profit, 0.0);
  const auto books = RoundModel::last(h.store.db(), bot->id);
  ASSERT_TRUE(books);
  EXPECT_EQ(books->end_reason, "extra_stop");
  EXPECT_NEAR(books->carried_amount, dust, 1e-12);
  EXPECT_NEAR(books->carried_cost, dust_cost, 1e-9);
  EXPECT_NEAR(bot->holding.get().amount, dust, 1e-12);
  expect_books_balance(h, *bot);
}

// Dust carried from a booked round that the wallet no longer covers is released once: a restart
// later in the round does not take it up again and release it a second time.
TEST(BotBooks, CarriedDustReleasedBeforeARestartIsReleasedOnce) {
  SimConfig config = btc_usdt_market();
  config.markets["BTC/USDT"].market.maker = 0.001;
  config.markets["BTC/USDT"].market.taker = 0.001;
  BotHarness h(config);
  h.prices({{0, 100.0}, {60, 100.0}, {70, kL1Price}, {200, 101.0}, {400, 101.0}});
  auto bot = h.add_bot();
  const std::int64_t bot_id = bot->id;
  bot->run_start_bot();
  ASSERT_TRUE(h.advance_until([&] { return bot->round.get() >= 2; }, 400));
  const double dust = bot->holding.get().amount;
  ASSERT_GT(dust, 0.0) << "the base fee leaves dust the take profit could not sell";
  h.sim->withdraw("BTC", dust);

  // The next round's first level fills: the carried dust is no longer in the wallet and is released.
  const auto bought = [&] { return with(h.orders(), "buy", "closed").size(); };
  move_price(h, {{0, 101.0}, {600, 97.0}});
  ASSERT_TRUE(h.advance_until([&] { return bought() >= 2; }, 700));
  h.advance(20);
  ASSERT_NEAR(bot->released.get().amount, dust, 1e-12);
  bot.reset();  // the program ends with the round under way

  bot = h.reload_bot(bot_id);
  h.advance(30);
  move_price(h, {{0, 97.0}, {600, 94.0}});
  ASSERT_TRUE(h.advance_until([&] { return bought() >= 3; }, 700));
  h.advance(20);
  const auto books = RoundModel::last(h.store.db(), bot_id);
  ASSERT_TRUE(books);
  EXPECT_EQ(books->round, 2);
  EXPECT_NEAR(books->released_amount, dust, 1e-12) << "the dust was released twice";
  expect_books_balance(h, *bot);
}

TEST(BotBooks, ShortRoundCarriesTheUnspentStakeAtItsCostAndShowsIt) {
  SimConfig config = btc_usdt_market();
  config.balances["BTC"] = 10.0;
  BotHarness h(config);
  h.prices({{0, 100.0}, {60, 100.0}, {70, 100.1}, {200, 100.1}, {220, 99.6}});
  auto bot = h.add_bot(Strategies::SHORT);
  bot->run_start_bot();
  ASSERT_TRUE(h.advance_until([&] { return bot->round.get() >= 2; }, 400));
  const auto bought = with(h.orders(), "buy", "closed");
  ASSERT_EQ(bought.size(), 1u);
  const double received = 0.34 * 100.1;
  const double unspent = received - bought[0].cost;
  EXPECT_GT(unspent, 0.0);
  EXPECT_NEAR(bot->profit, bought[0].amount - 0.34 * bought[0].cost / received, 1e-12);
  EXPECT_NEAR(bot->holding.get().amount, unspent, 1e-9) << "the remainder is shown";
  EXPECT_NEAR(bot->holding.get().cost, 0.34 * unspent / received, 1e-12);
  expect_books_balance(h, *bot);
}

TEST(BotBooks, EntryFilledInPartThenCancelledByAReloadStaysInThePosition) {
  BotHarness h;
  h.prices({{0, 100.0}, {20, 100.0}, {30, 100.5}});
  auto bot = h.add_bot();
  // Level 1 fills 0.1 just before the reload's cancellation reaches it.
  auto done = std::make_shared<bool>(false);
  h.hooks->before_cancel = [&h, done](const std::string& id) {
    if (*done) return;
    *done = true;
    h.fill_part(id, 0.1);
  };
  bot->run_start_bot();
  h.advance(200);
  ASSERT_TRUE(*done);
  // The grid with a fill is kept, and the part bought gets its take profit, which the price above it
  // fills at once.
  const auto rounds = RoundModel::of_bot(h.store.db(), bot->id);
  ASSERT_GE(rounds.size(), 1u);
  EXPECT_EQ(rounds[0].end_reason, "take_profit");
  EXPECT_NEAR(rounds[0].bought_amount, 0.1, 1e-12);
  const auto tp = with(h.orders(), "sell");
  ASSERT_EQ(tp.size(), 1u);
  EXPECT_EQ(tp[0].amount, 0.1);
  EXPECT_EQ(tp[0].price, 100.4);  // 9.99 paid, plus 0.5 %, over 0.1
  EXPECT_EQ(tp[0].status, OrderStatus::closed);
  EXPECT_NEAR(bot->profit, tp[0].cost - 9.99, 1e-9);
  expect_books_balance(h, *bot);
}

TEST(BotBooks, TakeProfitFilledInPartIsReplacedByWhatIsStillHeld) {
  SimConfig config = btc_usdt_market();
  config.balances["BTC"] = 1.0;
  BotHarness h(config);
  auto bot = h.add_bot();
  const auto sells = take_profit_replaced_after_a_part(h, *bot);
  ASSERT_EQ(sells.size(), 2u);
  EXPECT_EQ(sells[0].status, OrderStatus::canceled);
  EXPECT_EQ(sells[0].filled, 0.1);
  // 0.24 left of level 1 and all of level 2: never the full 0.741, more than the bot holds.
  EXPECT_EQ(sells[1].amount, 0.641);
  EXPECT_EQ(sells[1].status, OrderStatus::open);
  const double cost = kL1Price * 0.24 + kL2Price * kL2Amount;
  EXPECT_NEAR(bot->holding.get().cost, cost, 1e-9);

  move_price(h, {{0, kL2Price}, {10, sells[1].price}});
  h.advance(60);
  const Order closed = with(h.orders(), "sell", "closed").at(0);
  EXPECT_NEAR(bot->profit, 0.1 * sells[0].price + closed.cost - (kL1Price * kL1Amount + kL2Price * kL2Amount),
              1e-9);
  expect_books_balance(h, *bot);
}

// What a replaced take-profit order sold is booked with the round however it ends: a forced stop
// releases the rest at its cost, a Stop carries it; either way the part sold is profit on its cost.
TEST(BotBooks, PartOfAReplacedTakeProfitIsBookedWhenTheRoundEndsWithoutIt) {
  struct Case {
    State stop;
    const char* end_reason;
  };
  for (const Case c : {Case{State::FORCED_STOP, "forced_stop"}, Case{State::STOPPED, "stopped"}}) {
    SCOPED_TRACE(c.end_reason);
    SimConfig config = btc_usdt_market();
    config.balances["BTC"] = 1.0;
    BotHarness h(config);
    auto bot = h.add_bot();
    const auto sells = take_profit_replaced_after_a_part(h, *bot);
    ASSERT_EQ(sells.size(), 2u);
    ASSERT_EQ(sells[0].status, OrderStatus::canceled);
    ASSERT_EQ(sells[0].filled, 0.1);

    bot->state = c.stop;
    h.advance(30);
    ASSERT_EQ(bot->state.get(), State::STOPPED);
    const double gain = 0.1 * sells[0].price - 0.1 * kL1Price;
    EXPECT_NEAR(bot->profit, gain, 1e-9);
    EXPECT_NEAR(bot->last_profit.get(), gain, 1e-9);
    const auto books = RoundModel::last(h.store.db(), bot->id);
    ASSERT_TRUE(books);
    EXPECT_EQ(books->end_reason, c.end_reason);
    EXPECT_NEAR(books->profit, gain, 1e-9);
    EXPECT_NEAR(books->sold_amount, 0.1, 1e-12);
    const double rest = kL1Price * 0.24 + kL2Price * kL2Amount;
    EXPECT_NEAR(bot->holding.get().cost + books->released_cost, rest, 1e-9)
        << "the rest is carried or released at its cost";
    expect_books_balance(h, *bot);
  }
}

TEST(BotBooks, ForcedStopHandsItsOpenOrdersToTheUserAndReleasesThePosition) {
  BotHarness h;
  h.prices({{0, 100.0}, {60, 100.0}, {70, kL1Price}});
  auto bot = h.add_bot();
  const std::int64_t bot_id = bot->id;
  bot->run_start_bot();
  h.advance(150);
  ASSERT_EQ(with(h.orders(), "sell", "open").size(), 1u);
  bot->state = State::FORCED_STOP;
  h.advance(30);
  ASSERT_EQ(bot->state.get(), State::STOPPED);

  const auto left = bot->snapshot().left_open;
  const auto open_before = h.orders();
  EXPECT_EQ(left.size(), with(open_before, "sell", "open").size() + with(open_before, "buy", "open").size());
  EXPECT_NEAR(bot->released.get().amount, kL1Amount, 1e-12);
  EXPECT_NEAR(bot->released.get().cost, kL1Price * kL1Amount, 1e-9);
  EXPECT_EQ(bot->holding.get().amount, 0.0);
  expect_books_balance(h, *bot);

  // A new start leaves them alone, and what fills on them is the user's.
  bot = h.reload_bot(bot_id);
  bot->run_start_bot();
  h.advance(60);
  for (const Order& o : left) {
    for (const Order& now : h.orders()) {
      if (now.id == o.id) {
        EXPECT_EQ(now.status, OrderStatus::open) << o.id;
      }
    }
  }
  move_price(h, {{0, 100.0}, {10, 100.4}});
  h.advance(60);
  EXPECT_EQ(bot->profit, 0.0);
  expect_books_balance(h, *bot);
}

}  // namespace
}  // namespace zenvor::testing
