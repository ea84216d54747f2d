// The round never loses an order or a position: fills missing from a capped order history, a take
// profit that filled while the program was down, fills during cancelling, a crash right after the
// take-profit order was placed, and two bots of this program on one pair.
#include <gtest/gtest.h>

#include <algorithm>

#include "bot_harness.hpp"

namespace zenvor::testing {
namespace {

TEST(OrderSafety, FillsMissingFromACappedHistoryAreReadBack) {
  BotHarness h;
  // An exchange whose history answer drops filled orders.
  h.hooks->after_fetch_orders = [](std::vector<Order>& list) {
    list.erase(std::remove_if(list.begin(), list.end(),
                              [](const Order& o) { return o.status == OrderStatus::closed; }),
               list.end());
  };
  h.prices({{0, 100.0}, {60, 100.0}, {70, kL1Price}, {200, kL1Price}, {210, 100.4}});
  auto bot = h.add_bot();
  bot->run_start_bot();
  h.advance(150);
  const auto sells = with(h.orders(), "sell");
  ASSERT_EQ(sells.size(), 1u) << "the entry's fill was counted";
  EXPECT_EQ(sells[0].amount, kL1Amount);
  EXPECT_EQ(sells[0].price, 100.4);

  h.advance(150);
  EXPECT_EQ(with(h.orders(), "sell")[0].status, OrderStatus::closed);
  EXPECT_NEAR(bot->profit, 0.17, 1e-9) << "the take profit's fill was booked";
  EXPECT_GE(bot->round.get(), 2);
}

TEST(OrderSafety, TakeProfitThatFilledWhileTheProgramWasDownIsBooked) {
  BotHarness h;
  h.prices({{0, 100.0}, {60, 100.0}, {70, kL1Price}});
  auto bot = h.add_bot();
  const std::int64_t bot_id = bot->id;
  bot->run_start_bot();
  h.advance(150);
  ASSERT_EQ(with(h.orders(), "sell", "open").size(), 1u);
  bot.reset();  // the program ends with the round under way

  h.prices({{0, 100.0}, {60, 100.0}, {70, kL1Price}, {160, kL1Price}, {170, 100.4}});
  h.advance(150);
  ASSERT_EQ(with(h.orders(), "sell", "closed").size(), 1u);
  const auto open_entries_before = with(h.orders(), "buy", "open");
  ASSERT_FALSE(open_entries_before.empty());

  bot = h.reload_bot(bot_id);
  h.advance(30);
  EXPECT_NEAR(bot->profit, 0.17, 1e-9);
  EXPECT_NEAR(std::stod(*h.stored_bot(bot_id, "profit")), 0.17, 1e-9);
  for (const Order& o : open_entries_before) {
    for (const Order& now : h.orders()) {
      if (now.id == o.id) {
        EXPECT_EQ(now.status, OrderStatus::canceled) << o.id;
      }
    }
  }
  EXPECT_EQ(std::stod(*h.stored_grid(bot_id, "start_price")), 100.4) << "a new round began";
}

TEST(OrderSafety, EntryThatFillsWhileBeingCancelledIsAFill) {
  BotHarness h;
  auto bot = h.add_bot();
  bot->run_start_bot();
  h.advance(30);
  bool moved = false;
  h.hooks->before_cancel = [&](const std::string&) {
    if (moved) return;
    moved = true;  // the price reaches level 1 just before its cancellation arrives
    const std::int64_t now = h.clock->now_ms();
    h.sim->set_prices("BTC/USDT", {{now, kL1Price}, {now + 100'000, kL1Price}, {now + 110'000, 100.4}});
    h.clock->sleep_for(std::chrono::milliseconds(1));  // the worker's own thread: lets the path act
  };
  bot->run_stop_bot();
  h.advance(100);
  EXPECT_EQ(bot->state.get(), State::STOPPING) << "the filled position is not abandoned";
  const auto sells = with(h.orders(), "sell");
  ASSERT_EQ(sells.size(), 1u);
  EXPECT_EQ(sells[0].amount, kL1Amount);
  h.advance(100);
  EXPECT_EQ(bot->state.get(), State::STOPPED);
  EXPECT_NEAR(bot->profit, 0.17, 1e-9);
  EXPECT_EQ(find_orders(h.orders(), "buy", kL2Price, kL2Amount).at(0).status, OrderStatus::canceled);
}

// The first cancellation finds its order just filled at `price` (the path moves there and holds).
void fill_on_first_cancel(BotHarness& h, double price) {
  auto fired = std::make_shared<bool>(false);
  h.hooks->before_cancel = [&h, fired, price](const std::string&) {
    if (*fired) return;
    *fired = true;
    const std::int64_t now = h.clock->now_ms();
    h.sim->set_prices("BTC/USDT", {{now, price}});
    h.clock->sleep_for(std::chrono::milliseconds(1));  // on the worker's own thread: lets the path act
  };
}

TEST(OrderSafety, EntryFilledDuringReloadBookingOrForcedExitIsKept) {
  {
    SCOPED_TRACE("a reload keeps the grid");
    BotHarness h;
    h.prices({{0, 100.0}, {20, 100.0}, {30, 100.5}});
    fill_on_first_cancel(h, kL1Price);
    auto bot = h.add_bot();
    bot->run_start_bot();
    h.advance(200);
    EXPECT_EQ(std::stod(*h.stored_grid(bot->id, "start_price")), 100.0);
    const auto sells = with(h.orders(), "sell", "open");
    ASSERT_EQ(sells.size(), 1u);
    EXPECT_EQ(sells[0].amount, kL1Amount);
  }
  {
    SCOPED_TRACE("the booking carries it to the next round as remainder");
    BotHarness h;
    h.prices({{0, 100.0}, {60, 100.0}, {70, kL1Price}, {300, kL1Price}, {310, 100.4}});
    auto bot = h.add_bot();
    bot->run_start_bot();
    h.advance(250);
    fill_on_first_cancel(h, kL2Price);
    h.advance(80);
    EXPECT_NEAR(bot->profit, 0.17, 1e-9);
    EXPECT_EQ(find_orders(h.orders(), "buy", kL2Price, kL2Amount).at(0).status, OrderStatus::closed);
    EXPECT_NEAR(std::stod(*h.stored_grid(bot->id, "remainder")), kL2Amount, 1e-12);
  }
  {
    SCOPED_TRACE("the forced exit sells it too");
    BotHarness h;
    h.prices({{0, 100.0}, {60, 100.0}, {70, kL1Price}});
    auto bot = h.add_bot();
    bot->run_start_bot();
    h.advance(150);
    fill_on_first_cancel(h, kL2Price);
    bot->state = State::EXTRA_STOP;
    h.advance(60);
    EXPECT_EQ(bot->state.get(), State::STOPPED);
    const auto all = h.orders();
    const auto market =
        std::find_if(all.begin(), all.end(), [](const Order& o) { return o.type == OrderType::market; });
    ASSERT_NE(market, all.end());
    EXPECT_EQ(market->amount, 0.741);  // both fills, truncated to the market's precision
  }
}

TEST(OrderSafety, PlacedTakeProfitIsStoredBeforeTheNextWait) {
  BotHarness h;
  h.prices({{0, 100.0}, {60, 100.0}, {70, kL1Price}});
  auto bot = h.add_bot();
  bot->run_start_bot();
  ASSERT_TRUE(h.advance_until([&] { return !with(h.orders(), "sell").empty(); }, 200, 0.1));
  EXPECT_EQ(h.stored_grid(bot->id, "take_profit_order_id"), with(h.orders(), "sell")[0].id);
}

TEST(OrderSafety, StoppingKeepsTheRoundWhenTheTakeProfitCouldNotBePlaced) {
  SimConfig config = btc_usdt_market();
  // Entries are creations 1 and 2; the first take-profit placement fails.
  config.faults.push_back(SimFault{"create_order", 3, 0, ClientErrorKind::network, false, ""});
  BotHarness h(config);
  h.prices({{0, 100.0}, {60, 100.0}, {70, kL1Price}, {300, kL1Price}, {310, 100.4}});
  auto bot = h.add_bot();
  bot->run_start_bot();
  h.advance(70);
  bot->run_stop_bot();
  h.advance(200);
  EXPECT_EQ(bot->state.get(), State::STOPPING);
  EXPECT_EQ(with(h.orders(), "sell", "open").size(), 1u);
  h.advance(100);
  EXPECT_EQ(bot->state.get(), State::STOPPED);
  EXPECT_NEAR(bot->profit, 0.17, 1e-9);
}

TEST(OrderSafety, TakeProfitCancelledByHandIsPlacedAgain) {
  BotHarness h;
  h.prices({{0, 100.0}, {60, 100.0}, {70, kL1Price}});
  auto bot = h.add_bot();
  bot->run_start_bot();
  h.advance(150);
  const auto first = with(h.orders(), "sell", "open");
  ASSERT_EQ(first.size(), 1u);
  h.sim->cancel_order(first[0].id);
  h.advance(60);
  const auto again = with(h.orders(), "sell", "open");
  ASSERT_EQ(again.size(), 1u);
  EXPECT_NE(again[0].id, first[0].id);
  EXPECT_EQ(again[0].amount, kL1Amount);
  EXPECT_EQ(h.stored_grid(bot->id, "take_profit_order_id"), again[0].id);
}

TEST(OrderSafety, RestartAtAnyMomentOfTheRoundLosesNothing) {
  // Before the first entry, between entries, right after each fill, with the take profit placed and
  // while it is replaced, and after it filled.
  for (const double restart_at :
       {1.0, 3.0, 9.0, 71.0, 73.0, 77.0, 150.0, 211.0, 213.0, 217.0, 300.0, 411.0}) {
    SCOPED_TRACE(restart_at);
    BotHarness h;
    h.fill_road_prices();
    auto bot = h.add_bot();
    const std::int64_t id = bot->id;
    bot->run_start_bot();
    h.advance(restart_at);
    bot.reset();  // the program ends at once
    bot = h.reload_bot(id);
    h.advance(800 - restart_at);

    EXPECT_NEAR(bot->profit, 0.36997, 1e-9);
    const auto all = h.orders();
    // No level of the first round was ordered twice.
    for (const auto& [price, amount] : {std::pair{kL1Price, kL1Amount}, std::pair{kL2Price, kL2Amount}}) {
      const auto placed = find_orders(all, "buy", price, amount);
      EXPECT_EQ(std::count_if(placed.begin(), placed.end(),
                              [](const Order& o) { return o.status != OrderStatus::canceled; }),
                1)
          << price;
    }
    // Every open order is the bot's own and known to it; no take-profit order is left behind.
    const BotSnapshot snap = bot->snapshot();
    for (const Order& o : all) {
      if (o.status != OrderStatus::open) continue;
      const bool known = std::any_of(snap.rows.begin(), snap.rows.end(),
                                     [&](const RowModel& r) { return r.order && r.order->id == o.id; }) ||
                         (snap.grid && snap.grid->take_profit_order_id == o.id);
      EXPECT_TRUE(known) << o.id << " " << o.side_name() << " " << o.price;
    }
    EXPECT_TRUE(with(all, "sell", "open").empty());
  }
}

TEST(OrderSafety, LongAndShortBotsOnOnePairLeaveEachOthersOrdersAlone) {
  SimConfig config = btc_usdt_market(1000.0);
  config.balances["BTC"] = 10.0;
  BotHarness h(config);
  h.prices({{0, 100.0},
            {60, 100.0},
            {70, kL1Price},
            {150, kL1Price},
            {160, 100.1},
            {300, 100.1},
            {310, 100.4},
            {450, 100.4},
            {470, 99.61}});
  auto long_bot = h.add_bot(Strategies::LONG);
  auto short_bot = h.add_bot(Strategies::SHORT);
  long_bot->run_start_bot();
  short_bot->run_start_bot();

  h.advance(290);
  const auto all = h.orders();
  EXPECT_TRUE(
      std::none_of(all.begin(), all.end(), [](const Order& o) { return o.status == OrderStatus::canceled; }));
  for (const auto* bot : {long_bot.get(), short_bot.get()}) {
    const auto rows = bot->snapshot().rows;
    EXPECT_TRUE(std::none_of(rows.begin(), rows.end(), [](const RowModel& r) { return r.step == 0; }))
        << bot->name << " adopted an order of the other bot";
  }
  const auto long_tp = find_orders(all, "sell", 100.4, kL1Amount);
  ASSERT_EQ(long_tp.size(), 1u);
  EXPECT_EQ(long_tp[0].status, OrderStatus::open);
  const auto short_tp = find_orders(all, "buy", 99.61, 0.341);
  ASSERT_EQ(short_tp.size(), 1u);
  EXPECT_EQ(short_tp[0].status, OrderStatus::open);

  h.advance(300);
  EXPECT_NEAR(long_bot->profit, 0.17, 1e-9);
  // Bought back 0.341 with 33.96701 of the 34.034 received: the unspent stake keeps its share of the
  // 0.34 base it cost.
  EXPECT_NEAR(short_bot->profit, 0.341 - 0.34 * (0.341 * 99.61) / (0.34 * 100.1), 1e-9);
}

}  // namespace
}  // namespace zenvor::testing
