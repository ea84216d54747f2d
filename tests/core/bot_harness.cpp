#include "bot_harness.hpp"

#include <algorithm>
#include <stdexcept>

#include <gtest/gtest.h>
#include <sqlite3.h>

#include "common/environment.hpp"
#include "exchange/exchanges.hpp"
#include "repository/records.hpp"

namespace zenvor::testing {
namespace {

// Forwards to the simulated exchange's client, with the test's hooks around two calls.
class HookedClient final : public ExchangeClient {
 public:
  HookedClient(std::unique_ptr<ExchangeClient> inner, std::shared_ptr<ClientHooks> hooks)
      : inner_(std::move(inner)), hooks_(std::move(hooks)) {}

  std::string id() const override { return inner_->id(); }
  std::string name() const override { return inner_->name(); }
  PrecisionMode precision_mode() const override { return inner_->precision_mode(); }
  const ClientOptions& options() const override { return inner_->options(); }
  MarketTable load_markets() override { return inner_->load_markets(); }
  TickerMap fetch_tickers(const std::vector<std::string>& symbols) override {
    return inner_->fetch_tickers(symbols);
  }
  Balances fetch_balance() override { return inner_->fetch_balance(); }
  std::vector<Order> fetch_open_orders(const std::string& symbol, std::optional<std::int64_t> since_ms,
                                       const RawParams& raw) override {
    return inner_->fetch_open_orders(symbol, since_ms, raw);
  }
  std::vector<Order> fetch_closed_orders(const std::string& symbol, std::optional<std::int64_t> since_ms,
                                         const RawParams& raw) override {
    return inner_->fetch_closed_orders(symbol, since_ms, raw);
  }
  std::vector<Order> fetch_orders(const std::string& symbol, std::optional<std::int64_t> since_ms) override {
    auto list = inner_->fetch_orders(symbol, since_ms);
    for (Order& o : list) hooks_->show_parts(o);
    if (hooks_->after_fetch_orders) hooks_->after_fetch_orders(list);
    return list;
  }
  Order fetch_order(const std::string& id, const std::string& symbol) override {
    Order o = inner_->fetch_order(id, symbol);
    hooks_->show_parts(o);
    return o;
  }
  Order create_order(const OrderRequest& request) override { return inner_->create_order(request); }
  Order cancel_order(const std::string& id, const std::string& symbol) override {
    if (hooks_->before_cancel) hooks_->before_cancel(id);
    Order o = inner_->cancel_order(id, symbol);
    hooks_->show_parts(o);
    return o;
  }
  std::vector<Candle> fetch_ohlcv(const std::string& symbol, const std::string& timeframe,
                                  std::optional<std::int64_t> since_ms, int limit) override {
    return inner_->fetch_ohlcv(symbol, timeframe, since_ms, limit);
  }

 private:
  std::unique_ptr<ExchangeClient> inner_;
  std::shared_ptr<ClientHooks> hooks_;
};

}  // namespace

SimConfig btc_usdt_market(double usdt) {
  SimConfig c;
  c.exchange_id = "binance";
  c.markets["BTC/USDT"] = spot_market("BTC", "USDT", 2, 3, 5.0);
  c.balances["USDT"] = usdt;
  return c;
}

BotHarness::BotHarness(SimConfig config)
    : clock(std::shared_ptr<VirtualClock>(&store.clock, [](VirtualClock*) {})), t0(store.clock.now_ms()) {
  environment = std::make_shared<Environment>(log_dir.path(), false, nullptr);
  if (config.prices.empty()) config.prices["BTC/USDT"] = {{t0, 100.0}};
  sim = std::make_shared<SimExchange>(std::move(config), clock);
  env.clock = clock;
  env.env = environment;
  auto maker = sim->maker();
  env.make_client = [maker, hooks = hooks](const std::string& exchange_id, const ClientConfig& cfg) {
    return std::unique_ptr<ExchangeClient>(std::make_unique<HookedClient>(maker(exchange_id, cfg), hooks));
  };
  settings = std::make_shared<Settings>(store.shared(), log_dir.path());
  settings->set_full_log(false);
  settings->set_send_profit(true);
  adapter = Exchanges::exchange_init("binance", "key", "secret", "", env);
  attach_.emplace(store.clock);
}

void ClientHooks::show_parts(Order& o) const {
  std::lock_guard lock(parts_mutex);
  auto it = parts.find(o.id);
  if (it == parts.end() || o.status == OrderStatus::closed) return;
  o.filled = it->second;
  o.cost = it->second * o.price;
}

void BotHarness::fill_part(const std::string& id, double amount) {
  Order o;
  for (const Order& each : sim->all_orders()) {
    if (each.id == id) o = each;
  }
  if (o.status != OrderStatus::open) throw std::logic_error("fill_part: order " + id + " is not resting");
  // The wallet moves as the fill would move it; the order's reserve comes back whole on its cancel.
  const double quote = amount * o.price;
  if (o.side == OrderSide::buy) {
    sim->withdraw("USDT", quote);
    sim->deposit("BTC", amount);
  } else {
    sim->withdraw("BTC", amount);
    sim->deposit("USDT", quote);
  }
  std::lock_guard lock(hooks->parts_mutex);
  hooks->parts[id] += amount;
}

BotHarness::~BotHarness() {
  attach_.reset();
}

namespace {

// A bot row of `Model` with its settings row (interval 2 s, then `tune`), both committed.
template <typename Model>
std::pair<std::shared_ptr<Model>, std::shared_ptr<BotSettingsModel>> store_records(
    Store& store, const Clock& clock, Strategies strategy, State stored,
    const std::function<void(BotSettingsModel&)>& tune) {
  auto bot = std::make_shared<Model>();
  bot->exchange_name = "binance";
  bot->base_currency = "BTC";
  bot->stake_currency = "USDT";
  bot->strategy = strategy;
  bot->state = stored;
  bot->last_activity = clock.now_s();
  auto s = std::make_shared<BotSettingsModel>();
  s->interval = 2.0;
  if (tune) tune(*s);
  BotModel::create(store, bot, s, /*unique=*/false);
  return {bot, s};
}

}  // namespace

std::shared_ptr<Bot> BotHarness::add_bot(Strategies strategy,
                                         const std::function<void(BotSettingsModel&)>& tune, State stored) {
  auto [bot, s] = store_records<Bot>(store.db(), *clock, strategy, stored, tune);
  bot->set_settings(s);
  prepare(*bot);
  return bot;
}

std::int64_t BotHarness::store_bot(Strategies strategy, State stored) {
  return store_records<BotModel>(store.db(), *clock, strategy, stored, nullptr).first->id;
}

void BotHarness::fill_road_prices() {
  prices({{0, 100.0},
          {60, 100.0},
          {70, kL1Price},
          {200, kL1Price},
          {210, kL2Price},
          {400, kL2Price},
          {410, 100.08}});
}

std::shared_ptr<Bot> BotHarness::reload_bot(std::int64_t bot_id) {
  auto record = BotModel::get(store.db(), bot_id,
                              [] { return std::static_pointer_cast<BotModel>(std::make_shared<Bot>()); });
  auto bot = std::dynamic_pointer_cast<Bot>(record);
  if (!bot) throw std::runtime_error("bot not stored");
  prepare(*bot);
  return bot;
}

void BotHarness::prepare(Bot& bot) {
  bot.exchange = adapter;
  bot.set(BotDeps{clock, nullptr, settings, [this](const ProfitReport& r) { reports.push_back(r); },
                  [this](const Bot&, const RoundEvent& e) { events.push_back(e); }, environment});
}

void BotHarness::advance(double seconds) {
  store.clock.advance(std::chrono::milliseconds(static_cast<std::int64_t>(seconds * 1000.0)));
}

bool BotHarness::advance_until(const std::function<bool()>& done, double limit, double step) {
  for (double t = 0.0; t < limit; t += step) {
    if (done()) return true;
    advance(step);
  }
  return done();
}

void BotHarness::prices(const std::vector<std::pair<double, double>>& points, const std::string& pair) {
  std::vector<PricePoint> path;
  for (const auto& [s, price] : points) path.push_back({t0 + static_cast<std::int64_t>(s * 1000.0), price});
  sim->set_prices(pair, std::move(path));
}

std::optional<std::string> BotHarness::query(const std::string& sql, std::int64_t bot_id) const {
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(store.db_path().c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
    sqlite3_close(db);
    throw std::runtime_error("cannot open the store file");
  }
  sqlite3_stmt* st = nullptr;
  std::optional<std::string> out;
  if (sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr) == SQLITE_OK) {
    sqlite3_bind_int64(st, 1, bot_id);
    if (sqlite3_step(st) == SQLITE_ROW && sqlite3_column_type(st, 0) != SQLITE_NULL) {
      out = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
    }
  }
  sqlite3_finalize(st);
  sqlite3_close(db);
  return out;
}

std::optional<std::string> BotHarness::stored_grid(std::int64_t bot_id, const std::string& column) const {
  return query("SELECT " + column + " FROM grids WHERE bot_id = ? ORDER BY id LIMIT 1", bot_id);
}

std::optional<std::string> BotHarness::stored_bot(std::int64_t bot_id, const std::string& column) const {
  return query("SELECT " + column + " FROM bots WHERE id = ?", bot_id);
}

std::vector<int> BotHarness::stored_rows(std::int64_t bot_id) const {
  std::vector<int> counts;
  for (const char* sql :
       {"SELECT COUNT(*) FROM bots WHERE id = ?", "SELECT COUNT(*) FROM bot_settings WHERE bot_id = ?",
        "SELECT COUNT(*) FROM grids WHERE bot_id = ?", "SELECT COUNT(*) FROM orders WHERE bot_id = ?"}) {
    counts.push_back(std::stoi(query(sql, bot_id).value_or("-1")));
  }
  return counts;
}

std::vector<Order> with(const std::vector<Order>& all, const std::string& side, const std::string& status) {
  std::vector<Order> out;
  for (const Order& o : all) {
    if (o.side_name() == side && (status.empty() || to_name(o.status) == status)) out.push_back(o);
  }
  return out;
}

std::vector<Order> find_orders(const std::vector<Order>& all, const std::string& side, double price,
                               double amount) {
  std::vector<Order> out;
  for (const Order& o : all) {
    if (o.side_name() == side && o.price == price && o.amount == amount) out.push_back(o);
  }
  return out;
}

void expect_books_balance(const BotHarness& h, const Bot& bot) {
  expect_books_balance(h.orders(), bot);
}

}  // namespace zenvor::testing
