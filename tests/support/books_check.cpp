#include "books_check.hpp"

#include <algorithm>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "repository/ledger_order.hpp"
#include "repository/round_model.hpp"

namespace zenvor::testing {

void expect_books_balance(const std::vector<Order>& exchange_orders, const Bot& bot) {
  std::vector<std::string> ids;
  for (const LedgerOrder& row : LedgerOrder::of_bot(*bot.store(), bot.id)) {
    if (!row.handed_over && !row.exchange_id.empty()) ids.push_back(row.exchange_id);
  }
  double base_in = 0.0, base_out = 0.0, quote_in = 0.0, quote_out = 0.0;
  for (const Order& o : exchange_orders) {
    if (std::find(ids.begin(), ids.end(), o.id) == ids.end()) continue;
    const FilledPart p = filled_part(o);
    const double base_fee = p.fee && p.fee->currency == "BTC" ? p.fee->cost : 0.0;
    const double quote_fee = p.fee && p.fee->currency == "USDT" ? p.fee->cost : 0.0;
    if (o.side == OrderSide::buy) {
      base_in += p.filled - base_fee;
      quote_out += p.cost + quote_fee;
    } else {
      base_out += p.filled + base_fee;
      quote_in += p.cost - quote_fee;
    }
  }
  Position released;
  for (const RoundModel& r : RoundModel::of_bot(*bot.store(), bot.id))
    released += Position{r.released_amount, r.released_cost};
  const Position holding = bot.holding;
  const double booked = bot.profit;
  if (bot.direction().is_long()) {
    EXPECT_NEAR(quote_in - quote_out, booked - holding.cost - released.cost, 1e-9) << bot.name << ": quote";
    EXPECT_NEAR(base_in - base_out, holding.amount + released.amount, 1e-9) << bot.name << ": base";
  } else {
    EXPECT_NEAR(base_in - base_out, booked - holding.cost - released.cost, 1e-9) << bot.name << ": base";
    EXPECT_NEAR(quote_in - quote_out, holding.amount + released.amount, 1e-9) << bot.name << ": quote";
  }
}

// The report balances as it stands, for every bot of it: over the orders the bot placed in
// `exchange.orders` (those whose client order id carries its id), less those a forced stop left to
// the user (still open in `left_open`, or named in the log when they filled afterwards), each fee in
// the asset it was charged in. For a long bot, quote received minus quote paid is the booked profit
// less `holding` and `released`, and the base bought and not sold is what it holds and released; a
// short bot the same with base and quote trading places.
void expect_report_balances(const nlohmann::ordered_json& report) {
  using ojson = nlohmann::ordered_json;
  const std::set<std::string> booking = {"take_profit", "trailing_take_profit", "stop_loss",
                                         "timeout",     "extra_stop",           "resumed_take_profit_closed"};
  const ojson& bots = report["bots"];
  for (std::size_t i = 0; i < bots.size(); ++i) {
    const ojson& bot = bots[i];
    const std::string name = bot["name"].get<std::string>();
    SCOPED_TRACE(name + " (bot " + std::to_string(i + 1) + ")");
    const std::string quote_currency =
        name.substr(name.find('_') + 1, name.find('_', name.find('_') + 1) - name.find('_') - 1);
    const bool is_long = name.find("_LONG_") != std::string::npos;
    std::set<std::string> users;
    for (const ojson& o : bot["left_open"]) users.insert(o["id"].get<std::string>());
    for (const ojson& line : bot["log"]) {
      const std::string text = line.get<std::string>();
      const auto at = text.find('#');
      if (text.rfind("Order left to the user:", 0) == 0 && at != std::string::npos) {
        users.insert(text.substr(at + 1, text.find(' ', at) - at - 1));
      }
    }
    const std::string tag = "zv" + std::to_string(i + 1) + "x";
    double quote = 0.0;
    double base = 0.0;
    int placed = 0;
    for (const ojson& o : report["exchange"]["orders"]) {
      if (o["client_order_id"].get<std::string>().rfind(tag, 0) != 0) continue;
      ++placed;
      if (users.count(o["id"].get<std::string>())) continue;
      const bool buy = o["side"] == "buy";
      const double filled = o["filled"].get<double>();
      const double cost = o["cost"].get<double>();
      quote += buy ? -cost : cost;
      base += buy ? filled : -filled;
      if (o["fee"].is_null()) continue;
      const double fee = o["fee"]["cost"].get<double>();
      (o["fee"]["currency"] == quote_currency ? quote : base) -= fee;
    }
    EXPECT_GT(placed, 0);
    double booked = 0.0;
    for (const ojson& r : bot["rounds"]) {
      if (booking.count(r["end"].get<std::string>())) booked += r["last_profit"].get<double>();
    }
    const auto figure = [&](const char* what, const char* asset) {
      return bot.at(what).at(asset).get<double>();
    };
    const double made = is_long ? quote : base;
    const double held = is_long ? base : quote;
    const char* made_in = is_long ? "quote" : "base";
    const char* held_in = is_long ? "base" : "quote";
    EXPECT_NEAR(made, booked - figure("holding", made_in) - figure("released", made_in), 1e-9);
    EXPECT_NEAR(held, figure("holding", held_in) + figure("released", held_in), 1e-9);
  }
}

}  // namespace zenvor::testing
