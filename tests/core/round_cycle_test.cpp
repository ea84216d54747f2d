// Rounds of a bot against the simulated exchange in virtual time: fills, the take-profit order,
// foreign orders, reloads and the stop states.
#include <gtest/gtest.h>

#include <algorithm>

#include "bot_harness.hpp"

namespace zenvor::testing {
namespace {

std::vector<Order> of_side(const std::vector<Order>& all, const std::string& side) {
  std::vector<Order> out;
  std::copy_if(all.begin(), all.end(), std::back_inserter(out),
               [&](const Order& o) { return o.side_name() == side; });
  return out;
}

int count_status(const std::vector<Order>& all, const std::string& status) {
  return static_cast<int>(
      std::count_if(all.begin(), all.end(), [&](const Order& o) { return to_name(o.status) == status; }));
}

bool has_log(const Bot& bot, const std::string& line) {
  auto logs = bot.logs();
  return std::find(logs.begin(), logs.end(), line) != logs.end();
}

TEST(RoundCycle, FillRoadPlacesReplacesAndBooksTheTakeProfit) {
  BotHarness h;
  h.fill_road_prices();
  auto bot = h.add_bot();
  bot->run_start_bot();

  h.advance(300);
  auto all = h.orders();
  ASSERT_GE(all.size(), 6u);
  struct Expected {
    const char* side;
    double price;
    double amount;
  };
  const Expected road[] = {{"buy", kL1Price, kL1Amount}, {"buy", kL2Price, kL2Amount}, {"sell", 100.4, 0.34},
                           {"buy", kL3Price, kL3Amount}, {"sell", 100.08, 0.741},      {"buy", 96.95, 0.558}};
  for (std::size_t i = 0; i < std::size(road); ++i) {
    EXPECT_EQ(all[i].side_name(), road[i].side) << i;
    EXPECT_EQ(all[i].price, road[i].price) << i;
    EXPECT_EQ(all[i].amount, road[i].amount) << i;
  }
  EXPECT_EQ(all[2].status, OrderStatus::canceled);
  EXPECT_EQ(all[4].status, OrderStatus::open);
  EXPECT_EQ(all.size(), std::size(road)) << "nothing else placed while the two fills are worked";
  EXPECT_EQ(h.stored_grid(bot->id, "take_profit_order_id"), all[4].id);

  h.advance(200);
  all = h.orders();
  EXPECT_EQ(all[4].status, OrderStatus::closed);
  EXPECT_NEAR(bot->last_profit, 0.36997, 1e-9);
  EXPECT_NEAR(bot->profit, 0.36997, 1e-9);
  EXPECT_NEAR(std::stod(*h.stored_bot(bot->id, "profit")), 0.36997, 1e-9);
  EXPECT_EQ(all[3].status, OrderStatus::canceled) << "the booking cancels the round's open entries";
  EXPECT_EQ(all[5].status, OrderStatus::canceled);
  ASSERT_EQ(h.reports.size(), 1u);
  EXPECT_EQ(h.reports[0].amount, 0.741);
  EXPECT_EQ(h.reports[0].price, 100.08);
  EXPECT_EQ(h.reports[0].exchange, "binance");
  EXPECT_EQ(h.reports[0].pair, "BTC/USDT");
  EXPECT_EQ(h.reports[0].strategy, "LONG");
  EXPECT_EQ(h.reports[0].start_price, 100.0);
  // What the round told its observer.
  using K = RoundEvent::Kind;
  std::vector<RoundEvent> first;
  for (const RoundEvent& e : h.events) {
    if (e.round == 1) first.push_back(e);
  }
  ASSERT_EQ(first.size(), 6u);
  EXPECT_EQ(first[0].kind, K::started);
  EXPECT_EQ(first[0].start_price, 100.0);
  EXPECT_EQ(first[0].balance_limit, 1000.0);
  EXPECT_EQ(first[0].levels, 11u);
  const std::pair<K, std::string> expected[] = {{K::fill, all[0].id},
                                                {K::take_profit_placed, all[2].id},
                                                {K::fill, all[1].id},
                                                {K::take_profit_placed, all[4].id}};
  for (std::size_t i = 0; i < std::size(expected); ++i) {
    EXPECT_EQ(first[i + 1].kind, expected[i].first) << i;
    ASSERT_TRUE(first[i + 1].order.has_value());
    EXPECT_EQ(first[i + 1].order->id, expected[i].second) << i;
  }
  EXPECT_EQ(first[1].step, 1);
  EXPECT_EQ(first[3].step, 2);
  EXPECT_EQ(first[5].kind, K::ended);
  EXPECT_EQ(first[5].end, RoundEnd::take_profit);
  EXPECT_NEAR(first[5].last_profit, 0.36997, 1e-9);
  // The next round is under way with a grid at the new price.
  EXPECT_EQ(bot->round.get(), 2);
  EXPECT_EQ(h.stored_grid(bot->id, "start_price"), "100.08");
}

TEST(RoundCycle, TakeProfitAmountFollowsFeesAndMarketMinimum) {
  struct Case {
    const char* name;
    std::string fee_currency;  // "" charges the received asset: base on a buy
    std::optional<double> min_amount;
    std::optional<double> take_profit_amount;  // none: no take-profit order
    double take_profit_price;
  };
  // A base fee also lifts the price: the same cost plus profit is spread over less base.
  const Case cases[] = {
      {"fee in base lowers the amount", "", std::nullopt, 0.339, 100.5},
      // The quote fee is part of the cost: the price covers it.
      {"fee in quote leaves the amount", "quote", std::nullopt, 0.34, 100.5},
      {"below the minimum amount: none", "", 0.34, std::nullopt, 0.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SimConfig config = btc_usdt_market();
    SimMarket& m = config.markets["BTC/USDT"];
    m.market.maker = 0.001;
    m.market.taker = 0.001;
    m.fee_currency = c.fee_currency;
    m.market.limits.amount.min = c.min_amount;
    BotHarness h(config);
    h.prices({{0, 100.0}, {60, 100.0}, {70, kL1Price}});
    auto bot = h.add_bot();
    bot->run_start_bot();
    h.advance(200);
    const auto sells = of_side(h.orders(), "sell");
    if (c.take_profit_amount) {
      ASSERT_EQ(sells.size(), 1u);
      EXPECT_EQ(sells[0].amount, *c.take_profit_amount);
      EXPECT_EQ(sells[0].price, c.take_profit_price);
    } else {
      EXPECT_TRUE(sells.empty());
      EXPECT_EQ(find_orders(h.orders(), "buy", kL3Price, kL3Amount).size(), 1u) << "entries go on";
    }
  }
}

TEST(RoundCycle, CarriedPositionJoinsTheTakeProfitWhileTheWalletCoversIt) {
  struct Case {
    const char* name;
    double carried;      // carried in from the round before, at 99 USDT a coin
    double btc_deposit;  // what the wallet holds of it
    bool legacy;         // carried by an older program without its cost, in the grid's remainder
    double take_profit_amount;
    double stored_remainder;
    double released;
  };
  // Level 1 fills with a 0.1 % fee in base: 0.33966 bought, 0.339 sold without the carried part.
  const Case cases[] = {
      {"added when covered", 0.002, 0.002, false, 0.341, 0.002, 0.0},
      {"released when not covered", 0.002, 0.0, false, 0.339, 0.0, 0.002},
      {"dust of two rounds sells together", 0.0005, 0.0005, false, 0.34, 0.0005, 0.0},
      {"an older program's remainder has no cost: released", 0.002, 0.002, true, 0.339, 0.0, 0.002},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SimConfig config = btc_usdt_market();
    config.markets["BTC/USDT"].market.maker = 0.001;
    config.markets["BTC/USDT"].market.taker = 0.001;
    BotHarness h(config);
    h.prices({{0, kL1Price}, {5, kL1Price}, {10, 99.95}});
    if (c.btc_deposit > 0.0) h.sim->deposit("BTC", c.btc_deposit);
    // A round that was under way when the program stopped: level 1 filled.
    auto bot = h.add_bot(Strategies::LONG, {}, State::RUNNING);
    auto grid = GridModel::get_or_create(h.store.db(), *bot->settings());
    grid->start_price = 100.0;
    grid->balance_limit = 1000.0;
    grid->initial_balance_limit = 1000.0;
    grid->start_at = h.clock->now_ms() - 1000;
    grid->remainder = c.carried;
    Record::commit(h.store.db());
    if (!c.legacy) {
      RoundModel before;
      before.bot_id = bot->id;
      before.end_at_ms = 1;
      before.end_reason = "take_profit";
      before.carried_amount = c.carried;
      before.carried_cost = c.carried * 99.0;
      RoundModel::insert(h.store.db(), before);
    }
    h.sim->place_order("BTC/USDT", "buy", "limit", kL1Amount, kL1Price);

    h.advance(120);
    const auto sells = of_side(h.orders(), "sell");
    ASSERT_EQ(sells.size(), 1u);
    EXPECT_EQ(sells[0].amount, c.take_profit_amount);
    EXPECT_NEAR(std::stod(*h.stored_grid(bot->id, "remainder")), c.stored_remainder, 1e-12);
    EXPECT_NEAR(bot->snapshot().released.amount, c.released, 1e-12);
    // Held: level 1 at its cost, and the carried part at its own while it is kept.
    const Position holding = bot->snapshot().holding;
    EXPECT_NEAR(holding.amount, 0.33966 + c.stored_remainder, 1e-12);
    EXPECT_NEAR(holding.cost, kL1Price * kL1Amount + c.stored_remainder * 99.0, 1e-9);
  }
}

TEST(RoundCycle, ForeignEntryOrdersAreAdoptedForeignExitOrdersCancelled) {
  BotHarness h;
  h.sim->deposit("BTC", 1.0);
  h.prices({{0, 100.0}, {100, 100.0}, {110, 99.5}});
  auto bot = h.add_bot();
  bot->run_start_bot();
  h.advance(30);
  const Order a = h.sim->place_order("BTC/USDT", "buy", "limit", 0.2, 99.5);
  const Order b = h.sim->place_order("BTC/USDT", "buy", "limit", 0.1, 99.6);
  const Order sell = h.sim->place_order("BTC/USDT", "sell", "limit", 0.1, 101.0);

  h.advance(30);
  auto rows = bot->snapshot().rows;
  ASSERT_GE(rows.size(), 4u);
  const double expected_prices[] = {kL1Price, 99.6, 99.5, kL2Price};
  for (std::size_t i = 0; i < std::size(expected_prices); ++i)
    EXPECT_EQ(rows[i].price, expected_prices[i]) << i;
  EXPECT_EQ(rows[1].step, 0);
  EXPECT_FALSE(rows[1].order_from_bot);
  auto by_id = [&](const std::string& id) {
    for (const Order& o : h.orders())
      if (o.id == id) return o;
    return Order{};
  };
  EXPECT_EQ(by_id(sell.id).status, OrderStatus::canceled) << "a foreign sell is cancelled";

  // Cancelled by hand: the adopted row goes, the bot's own level is placed again.
  const auto own = find_orders(h.orders(), "buy", kL1Price, kL1Amount);
  ASSERT_EQ(own.size(), 1u);
  h.sim->cancel_order(b.id);
  h.sim->cancel_order(own[0].id);
  h.advance(40);
  rows = bot->snapshot().rows;
  EXPECT_TRUE(std::none_of(rows.begin(), rows.end(), [](const RowModel& r) { return r.price == 99.6; }));
  const auto again = find_orders(h.orders(), "buy", kL1Price, kL1Amount);
  ASSERT_EQ(again.size(), 2u);
  EXPECT_EQ(again[1].status, OrderStatus::open);

  // Level 1 and the adopted 0.2 fill: one take-profit order for both.
  h.advance(100);
  const auto sells = of_side(h.orders(), "sell");
  ASSERT_GE(sells.size(), 2u);
  EXPECT_EQ(sells.back().amount, 0.54);
  EXPECT_EQ(sells.back().price, 100.26);
  EXPECT_EQ(sells.back().status, OrderStatus::open);
  EXPECT_EQ(count_status(sells, "open"), 1);
  EXPECT_EQ(by_id(a.id).status, OrderStatus::closed);
}

TEST(RoundCycle, EntryWhoseConfirmationFailedIsFoundAgainNotPlacedTwice) {
  SimConfig config = btc_usdt_market();
  config.faults.push_back(SimFault{"fetch_order", 1, 0, ClientErrorKind::network, false, ""});
  BotHarness h(config);
  auto bot = h.add_bot();
  bot->run_start_bot();
  h.advance(60);
  EXPECT_EQ(find_orders(h.orders(), "buy", kL1Price, kL1Amount).size(), 1u);
  EXPECT_EQ(find_orders(h.orders(), "buy", kL2Price, kL2Amount).size(), 1u);
  const auto rows = bot->snapshot().rows;
  ASSERT_GE(rows.size(), 2u);
  ASSERT_TRUE(rows[0].order.has_value());
  EXPECT_EQ(rows[0].order->status, OrderStatus::open);
}

TEST(RoundCycle, ReloadFollowsThePriceAwayFromAGridWithoutFills) {
  struct Case {
    const char* name;
    std::vector<std::pair<double, double>> path;
    std::optional<double> reload_setting;  // changed at 10 s
    double profit;
    bool reloads;
    double new_start;
  };
  const Case cases[] = {
      {"100.49 keeps the grid", {{0, 100.0}, {20, 100.0}, {30, 100.49}}, std::nullopt, 0.5, false, 100.0},
      {"100.5 rebuilds it", {{0, 100.0}, {20, 100.0}, {30, 100.5}}, std::nullopt, 0.5, true, 100.5},
      {"reload 1.0: 100.5 keeps", {{0, 100.0}, {20, 100.0}, {30, 100.5}}, 1.0, 0.5, false, 100.0},
      {"reload 1.0: 101.0 rebuilds", {{0, 100.0}, {20, 100.0}, {30, 101.0}}, 1.0, 0.5, true, 101.0},
      {"a fill keeps the grid",
       {{0, 100.0}, {5, 100.0}, {10, kL1Price}, {20, kL1Price}, {30, 101.0}},
       std::nullopt,
       2.0,
       false,
       100.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BotHarness h;
    h.prices(c.path);
    auto bot = h.add_bot(Strategies::LONG, [&](BotSettingsModel& s) { s.profit = c.profit; });
    bot->run_start_bot();
    h.advance(10);
    if (c.reload_setting) bot->settings()->reload = *c.reload_setting;
    h.advance(190);
    const auto level2 = find_orders(h.orders(), "buy", kL2Price, kL2Amount);
    ASSERT_FALSE(level2.empty());
    EXPECT_EQ(level2[0].status, c.reloads ? OrderStatus::canceled : OrderStatus::open);
    EXPECT_EQ(std::stod(*h.stored_grid(bot->id, "start_price")), c.new_start);
  }
}

TEST(RoundCycle, StoppingWithoutFillsCancelsTheEntriesAndEnds) {
  BotHarness h;
  auto bot = h.add_bot();
  bot->run_start_bot();
  h.advance(30);
  bot->run_stop_bot();
  h.advance(60);
  EXPECT_EQ(bot->state.get(), State::STOPPED);
  EXPECT_EQ(h.stored_bot(bot->id, "state"), "STOPPED");
  const auto all = h.orders();
  ASSERT_EQ(all.size(), 2u);
  EXPECT_EQ(count_status(all, "canceled"), 2);
  EXPECT_TRUE(has_log(*bot, "Bot STOPPING END"));
}

TEST(RoundCycle, StoppingWithFillsRunsUntilTheTakeProfitBooks) {
  BotHarness h;
  h.prices({{0, 100.0}, {60, 100.0}, {70, kL1Price}, {300, kL1Price}, {310, 100.4}});
  auto bot = h.add_bot();
  bot->run_start_bot();
  h.advance(100);
  bot->run_stop_bot();
  h.advance(150);
  EXPECT_EQ(bot->state.get(), State::STOPPING);
  EXPECT_EQ(of_side(h.orders(), "sell").at(0).status, OrderStatus::open);
  h.advance(150);
  EXPECT_EQ(bot->state.get(), State::STOPPED);
  EXPECT_NEAR(bot->profit, 0.17, 1e-9);
  EXPECT_EQ(count_status(h.orders(), "open"), 0);
}

TEST(RoundCycle, ForcedStopEndsAtTheNextCheckLeavingOrdersOpen) {
  for (const bool failing_cancels : {false, true}) {
    SCOPED_TRACE(failing_cancels ? "during temporary cancel failures" : "plain");
    SimConfig config = btc_usdt_market();
    if (failing_cancels)
      config.faults.push_back(SimFault{"cancel_order", 0, 1, ClientErrorKind::network, false, ""});
    BotHarness h(config);
    auto bot = h.add_bot();
    bot->run_start_bot();
    h.advance(30);
    if (failing_cancels) {
      bot->run_stop_bot();
      h.advance(60);
      const auto logs = bot->logs();
      EXPECT_TRUE(std::any_of(logs.begin(), logs.end(), [](const std::string& l) {
        return l.rfind("Could not cancel order. NetworkError(3): ", 0) == 0;
      }));
      EXPECT_EQ(bot->state.get(), State::STOPPING);
    }
    bot->state = State::FORCED_STOP;
    h.advance(failing_cancels ? 30 : 10);
    EXPECT_EQ(bot->state.get(), State::STOPPED);
    EXPECT_EQ(h.stored_bot(bot->id, "state"), "STOPPED");
    EXPECT_EQ(count_status(h.orders(), "open"), 2);
    if (failing_cancels) continue;
    // The bot keeps what it left open for the user, and a new start forgets it (it closes them).
    std::vector<std::string> left;
    for (const Order& o : bot->left_open_orders()) left.push_back(o.id);
    std::vector<std::string> open;
    for (const Order& o : h.orders()) {
      if (o.status == OrderStatus::open) open.push_back(o.id);
    }
    std::sort(left.begin(), left.end());
    std::sort(open.begin(), open.end());
    EXPECT_EQ(left, open);
    bot->run_start_bot();
    EXPECT_TRUE(bot->left_open_orders().empty());
    bot->state = State::FORCED_STOP;
    h.advance(10);
  }
}

TEST(RoundCycle, SellAllSellsTheFillsAtMarketAndBooks) {
  BotHarness h;
  const double exit_price = 74.0 / 0.741;
  h.prices({{0, 100.0},
            {60, 100.0},
            {70, kL1Price},
            {200, kL1Price},
            {210, kL2Price},
            {300, kL2Price},
            {310, exit_price}});
  auto bot = h.add_bot();
  bot->run_start_bot();
  h.advance(400);
  bot->state = State::EXTRA_STOP;
  h.advance(60);
  EXPECT_EQ(bot->state.get(), State::STOPPED);
  EXPECT_NEAR(bot->last_profit, 0.21069, 1e-9);
  EXPECT_NEAR(bot->profit, 0.21069, 1e-9);
  const auto all = h.orders();
  EXPECT_EQ(count_status(all, "open"), 0);
  const auto market =
      std::find_if(all.begin(), all.end(), [](const Order& o) { return o.type == OrderType::market; });
  ASSERT_NE(market, all.end());
  EXPECT_EQ(market->side, OrderSide::sell);
  EXPECT_EQ(market->amount, 0.741);
  EXPECT_TRUE(h.reports.empty()) << "the forced exit sends no report";
}

TEST(RoundCycle, AbsoluteLimitChangesAddOrRemoveLevels) {
  struct Case {
    double new_limit;
    std::size_t rows;
    bool deleted_logged;
  };
  for (const Case& c : {Case{1200.0, 13, false}, Case{500.0, 8, true}, Case{900.0, 11, false}}) {
    SCOPED_TRACE(c.new_limit);
    BotHarness h(btc_usdt_market(5000.0));
    auto bot = h.add_bot(Strategies::LONG, [](BotSettingsModel& s) {
      s.limit_in_percent = 0;
      s.balance_limit_n = 1000.0;
    });
    bot->run_start_bot();
    h.advance(30);
    ASSERT_EQ(bot->snapshot().rows.size(), 11u);
    bot->settings()->balance_limit_n = c.new_limit;
    h.advance(30);
    const auto rows = bot->snapshot().rows;
    ASSERT_EQ(rows.size(), c.rows);
    if (c.rows == 13) {
      EXPECT_EQ(rows[11].price, 74.74);
      EXPECT_EQ(rows[11].amount, 2.09);
      EXPECT_EQ(rows[12].price, 71.01);
      EXPECT_EQ(rows[12].amount, 2.466);
      EXPECT_NEAR(rows[12].cost, 175.11066, 1e-9);
    }
    EXPECT_EQ(has_log(*bot, "Extra rows deleted"), c.deleted_logged);
  }
}

double fee_in(const Order& o, const std::string& currency) {
  return o.fee && o.fee->currency == currency ? o.fee->cost : 0.0;
}

TEST(RoundCycle, TakeProfitFilledWithANewerLevelBooksOnlyWhatItClosed) {
  // Level 1 filled and its take-profit order rests; then level 2 fills too, and the take-profit order
  // fills before the bot has placed the order for both levels. The booking is the first level's round;
  // the second level's position (base for long, stake for short, net of its fee in that currency) is
  // carried to the next round.
  enum class When { same_look, while_replacing };
  struct Case {
    const char* name;
    Strategies strategy;
    When when;
    double fee;  // charged in the asset received
  };
  const Case cases[] = {
      {"long, both fills seen in one look", Strategies::LONG, When::same_look, 0.0},
      {"long, filled while being replaced", Strategies::LONG, When::while_replacing, 0.0},
      {"long with fees", Strategies::LONG, When::same_look, 0.001},
      {"short, both fills seen in one look", Strategies::SHORT, When::same_look, 0.0},
      {"short, filled while being replaced", Strategies::SHORT, When::while_replacing, 0.0},
      {"short with fees", Strategies::SHORT, When::while_replacing, 0.001},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const bool long_bot = c.strategy == Strategies::LONG;
    const std::string entry = long_bot ? "buy" : "sell";
    const std::string exit = long_bot ? "sell" : "buy";
    const std::string carried_in = long_bot ? "BTC" : "USDT";
    SimConfig config = btc_usdt_market();
    config.markets["BTC/USDT"].market.maker = c.fee;
    config.markets["BTC/USDT"].market.taker = c.fee;
    BotHarness h(config);
    if (!long_bot) h.sim->deposit("BTC", 10.0);
    auto bot = h.add_bot(c.strategy);
    bot->run_start_bot();
    h.advance(30);
    auto now = h.clock->now_ms();
    const double level1_price = bot->snapshot().rows.at(0).price;
    h.sim->set_prices("BTC/USDT", {{now, 100.0}, {now + 10'000, level1_price}});
    std::optional<Order> tp;
    ASSERT_TRUE(h.advance_until(
        [&] {
          for (const Order& o : h.orders())
            if (o.side_name() == exit && o.status == OrderStatus::open) tp = o;
          return tp.has_value();
        },
        200));
    const auto rows = bot->snapshot().rows;
    ASSERT_GE(rows.size(), 3u);
    const RowModel level1 = rows[0];
    const RowModel level2 = rows[1];
    ASSERT_EQ(tp->price, level1.profit_price) << "placed for level 1 alone";

    now = h.clock->now_ms();
    if (c.when == When::same_look) {
      // Through level 2 and back to the take-profit price within a fraction of one polling interval.
      h.sim->set_prices("BTC/USDT", {{now, level1.price},
                                     {now + 20'000, level1.price},
                                     {now + 20'200, level2.price},
                                     {now + 20'400, tp->price}});
    } else {
      h.sim->set_prices("BTC/USDT", {{now, level1.price}, {now + 20'000, level2.price}});
      // The price reaches the take-profit order just before its replacement cancels it.
      h.hooks->before_cancel = [&h, tp_id = tp->id, price = tp->price](const std::string& id) {
        if (id != tp_id) return;
        h.sim->set_prices("BTC/USDT", {{h.clock->now_ms(), price}});
        h.clock->sleep_for(std::chrono::milliseconds(1));  // on the worker's own thread: lets the path act
      };
    }
    ASSERT_TRUE(h.advance_until([&] { return bot->round.get() >= 2; }, 300));

    const auto all = h.orders();
    const auto level1_orders = find_orders(all, entry, level1.price, level1.amount);
    const auto level2_orders = find_orders(all, entry, level2.price, level2.amount);
    ASSERT_EQ(level1_orders.size(), 1u);
    ASSERT_EQ(level2_orders.size(), 1u);
    ASSERT_EQ(level2_orders[0].status, OrderStatus::closed);
    const auto exits = of_side(all, exit);
    ASSERT_EQ(exits.size(), 1u) << "no order for both levels was placed";
    const Order& closed_tp = exits[0];
    ASSERT_EQ(closed_tp.status, OrderStatus::closed);
    const Order& filled1 = level1_orders[0];
    const Order& filled2 = level2_orders[0];

    // Level 1's round alone: the take-profit order closed (part of) that level, and the round books its
    // proceeds less the cost of the part it sold. What it left unsold keeps its share of the cost.
    const double lot1 =
        long_bot ? filled1.amount - fee_in(filled1, "BTC") : filled1.cost - fee_in(filled1, "USDT");
    const double lot1_cost =
        long_bot ? filled1.cost + fee_in(filled1, "USDT") : filled1.amount + fee_in(filled1, "BTC");
    const double used =
        long_bot ? closed_tp.amount + fee_in(closed_tp, "BTC") : closed_tp.cost + fee_in(closed_tp, "USDT");
    const double proceeds =
        long_bot ? closed_tp.cost - fee_in(closed_tp, "USDT") : closed_tp.amount - fee_in(closed_tp, "BTC");
    const double expected = proceeds - lot1_cost * used / lot1;
    EXPECT_GT(expected, 0.0);
    EXPECT_NEAR(bot->last_profit, expected, 1e-9);
    EXPECT_NEAR(bot->profit, expected, 1e-9);
    EXPECT_EQ(h.reports.size(), 1u);
    if (!h.reports.empty()) {
      EXPECT_NEAR(h.reports.back().profit, expected, 1e-9);
    }
    // What level 1 left over (truncation, and a short bot spends less stake buying back than it
    // received) and all of level 2, each at its cost: never at zero.
    const double leftover = lot1 - used;
    const double carried = (long_bot ? filled2.amount : filled2.cost) - fee_in(filled2, carried_in);
    const double lot2_cost = long_bot ? filled2.cost : filled2.amount;
    const auto books = RoundModel::last(h.store.db(), bot->id);
    ASSERT_TRUE(books);
    const auto first_round = RoundModel::before(h.store.db(), bot->id, books->round);
    ASSERT_TRUE(first_round);
    EXPECT_NEAR(first_round->carried_amount, leftover + carried, 1e-9);
    EXPECT_NEAR(first_round->carried_cost, lot1_cost * leftover / lot1 + lot2_cost, 1e-9);
    EXPECT_NEAR(first_round->profit, expected, 1e-9);
    expect_books_balance(h, *bot);
    EXPECT_NEAR(std::stod(*h.stored_grid(bot->id, "remainder")), leftover + carried, 1e-9);
  }
}

}  // namespace
}  // namespace zenvor::testing
