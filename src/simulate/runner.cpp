#include "simulate/runner.hpp"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <map>
#include <mutex>
#include <set>

#include "common/environment.hpp"
#include "common/fiber_clock.hpp"
#include "core/bot.hpp"
#include "core/bots.hpp"
#include "gateway/gateway.hpp"
#include "repository/records.hpp"
#include "settings/settings.hpp"
#include "simulate/round_book.hpp"
#include "simulate/work_dir.hpp"

namespace zenvor {
namespace {

using ojson = nlohmann::ordered_json;

constexpr std::int64_t kDayMs = 86'400'000;
constexpr std::int64_t kPositionLookMs = 60'000;

std::string days_text(std::int64_t ms) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.1f", static_cast<double>(ms) / static_cast<double>(kDayMs));
  return buf;
}

struct PositionFigures {
  double max_drawdown = 0.0;
  double max_capital = 0.0;
  std::int64_t time_in_position_ms = 0;
};

// An object with room for `keys` members. A member added to a full ordered object moves the
// others, and their keys are const, so each of them is copied whole with all it holds: a report's
// bots with all their logs.
ojson object_with_room(std::size_t keys) {
  ojson o = ojson::object();
  o.get_ref<ojson::object_t&>().reserve(keys);
  return o;
}

// --- the run ------------------------------------------------------------------------------

class Run {
 public:
  Run(const Scenario& scenario, const SimulateOptions& options)
      : sc_(scenario),
        options_(options),
        dir_(options.db_dir, options.on_temporary_dir),
        clock_(std::make_shared<FiberClock>(scenario.epoch_ms)),
        book_(std::make_shared<RoundBook>()) {}

  ~Run() {
    // Whatever happened, no engine thread outlives the clock or the store.
    stop_program();
    close_store();
  }
  Run(const Run&) = delete;
  Run& operator=(const Run&) = delete;

  ojson run() {
    ojson report;
    try {
      sim_ = std::make_shared<SimExchange>(sc_.market, clock_);
      prepare_store();
      start_program();
      for (const ScenarioEvent& e : sc_.events) {
        come_back_by(e.at_ms);
        advance_to(e.at_ms);
        apply(e);
      }
      come_back_by(sc_.until_ms);
      advance_to(sc_.until_ms);
      // The market does not stop with the bots' last calls: what the path filled since counts.
      sim_->settle();
      if (options_.inspect) {
        std::vector<std::shared_ptr<Bot>> bots;
        for (std::int64_t id : bot_ids_) bots.push_back(bots_->get_bot(id));
        options_.inspect(bots, *sim_);
      }
      report = collect();
    } catch (...) {
      stop_program();
      close_store();
      throw;
    }
    stop_program();
    close_store();
    if (progress_shown_ && options_.progress) *options_.progress << "simulate: done\n" << std::flush;
    return report;
  }

 private:
  std::string db_url() const { return "sqlite:///" + (dir_.path() / "trade.db").string(); }

  // Opens trade.db as a program start does: a store of its own, closing the one before.
  void open_store() {
    close_store();
    store_ = init_db(db_url(), clock_.get(), env_);
    skip_db_flushes(*store_);
  }
  void close_store() {
    if (store_) close_db(*store_);
  }

  // What a program start begins with, as a new process would: the log files in the working folder
  // and not on stdout, printed lines dropped (stdout carries the report), a fresh order-tag serial.
  std::shared_ptr<Environment> new_environment() const {
    return std::make_shared<Environment>(dir_.path(), false, nullptr);
  }

  // What the window would have stored before the first start: the settings, the exchange's key row
  // and the bots with their settings.
  void prepare_store() {
    env_ = new_environment();
    open_store();
    for (const auto& [name, value] : sc_.settings) SettingsModel::save(*store_, name, value);
    // The profit report names the installation; a fixed id keeps the run's output the same.
    char account[64];
    std::snprintf(account, sizeof account, "00000000-0000-4000-8000-%012" PRIu64,
                  static_cast<std::uint64_t>(sc_.seed) % std::uint64_t{1'000'000'000'000});
    SettingsModel::save(*store_, "account_id", account);

    auto key = std::make_shared<ExchangeModel>();
    key->name = sc_.market.exchange_id;
    key->public_key = "simulation";
    key->good_key = true;
    Record::add(*store_, key);
    Record::commit(*store_);

    for (const ScenarioBot& b : sc_.bots) {
      auto bot = std::make_shared<BotModel>();
      const auto slash = b.pair.find('/');
      bot->exchange_name = sc_.market.exchange_id;
      bot->trading_mode = TradingMode::SPOT;
      bot->base_currency = b.pair.substr(0, slash);
      bot->stake_currency = slash == std::string::npos ? std::string() : b.pair.substr(slash + 1);
      bot->strategy = b.strategy;
      bot->state = State::STOPPED;
      bot->last_activity = clock_->now_s();
      auto settings = std::make_shared<BotSettingsModel>();
      for (const auto& [column, value] : b.settings.items())
        apply_bot_setting(*settings, column, value, column);
      // A scenario may run two bots on one pair, which the window does not offer.
      BotModel::create(*store_, bot, settings, /*unique=*/false);
      bot_ids_.push_back(bot->id.get());
    }
  }

  // The program's start: the store, the settings with the exchange keys, the registries, the bots.
  void start_program() {
    env_ = new_environment();
    open_store();
    settings_ = std::make_shared<Settings>(store_, dir_.path());
    for (const auto& row : ExchangeModel::get_keys(*store_)) settings_->set_exchange(*row);
    auto settings = settings_;
    auto reports = &reports_;
    auto mutex = &reports_mutex_;
    ProfitReporter reporter = [settings, reports, mutex](const ProfitReport& r) {
      // Kept instead of sent, under the same conditions the gateway posts on.
      std::string why;
      if (!settings->send_profit() || !(r.profit > 0.0) || !profit_report_url(settings->service_url(), why))
        return;
      const std::string body = profit_report_body(settings->account_id(), r);
      std::lock_guard lock(*mutex);
      reports->push_back(body);
    };
    auto book = book_;
    RoundObserver observe = [book](const Bot& bot, const RoundEvent& e) { book->on_event(bot, e); };
    auto sim = sim_;
    StreamMaker streams = [sim](const StreamRequest& r) {
      return r.symbols.empty() ? sim->order_stream() : nullptr;  // its prices come by request
    };
    bots_ = std::make_unique<Bots>(settings_, ExchangeEnv{clock_, sim_->maker(), nullptr, env_, streams},
                                   reporter, observe);
    bots_->load_bots();
  }

  // The program ends at once: workers and refreshers stop where they wait, nothing is stored on the
  // way out, and changes not yet committed are lost with the store's connection.
  void stop_program() {
    if (!bots_) return;
    const auto bots = bots_->bots();
    for (const auto& bot : bots) bot->shutdown();
    for (const auto& bot : bots) {
      auto& carried = logs_[bot->id.get()];
      for (std::string& line : bot->take_logs()) carried.push_back(std::move(line));
    }
    bots_.reset();
    settings_.reset();
    close_store();
  }

  void note(const ScenarioEvent& e, const std::string& what) {
    if (options_.progress) {
      *options_.progress << "simulate: events[" << e.index << "] (" << e.action << " at " << e.at_ms
                         << " ms): " << what << "\n"
                         << std::flush;
    }
  }

  std::int64_t scenario_now() const { return clock_->now_ms() - sc_.epoch_ms; }

  // Looks at the bots' open positions at the present price (the driver reads only, so the engine's
  // order of work is the same as without it).
  void look_at_positions() {
    if (!bots_) return;
    double drawdown = 0.0;
    double capital = 0.0;
    bool holding = false;
    std::set<std::string> quotes;
    for (std::size_t i = 0; i < bot_ids_.size(); ++i) {
      const ScenarioBot& b = sc_.bots[i];
      const RoundBook::Position p = book_->open_position(bot_ids_[i]);
      if (p.amount <= 0.0) continue;
      holding = true;
      const double value = p.amount * sim_->price(b.pair);
      drawdown += std::max(0.0, b.strategy == Strategies::SHORT ? value - p.cost : p.cost - value);
      capital += p.cost;
      quotes.insert(b.pair.substr(b.pair.find('/') + 1));
    }
    const auto wallet = sim_->wallet();
    for (const std::string& q : quotes) {
      if (auto it = wallet.find(q); it != wallet.end()) capital += it->second.used;
    }
    positions_.max_drawdown = std::max(positions_.max_drawdown, drawdown);
    positions_.max_capital = std::max(positions_.max_capital, capital);
    if (holding) positions_.time_in_position_ms += kPositionLookMs;
  }

  void advance_to(std::int64_t target) {
    const bool long_run = sc_.until_ms >= kDayMs;
    const std::int64_t tenth = std::max<std::int64_t>(1, sc_.until_ms / 10);
    while (scenario_now() < target) {
      std::int64_t step = target - scenario_now();
      if (long_run) {
        const std::int64_t next_mark = (scenario_now() / tenth + 1) * tenth;
        step = std::min(step, next_mark - scenario_now());
      }
      if (options_.track_positions) {
        step = std::min(step, (scenario_now() / kPositionLookMs + 1) * kPositionLookMs - scenario_now());
      }
      clock_->advance(std::chrono::milliseconds(step));
      if (options_.track_positions && scenario_now() % kPositionLookMs == 0) look_at_positions();
      if (long_run && options_.progress && scenario_now() % tenth == 0 && scenario_now() < sc_.until_ms) {
        *options_.progress << "simulate: " << (scenario_now() * 100 / sc_.until_ms) << "% ("
                           << days_text(scenario_now()) << " of " << days_text(sc_.until_ms) << " days)\n"
                           << std::flush;
        progress_shown_ = true;
      }
    }
    // Lets every thread that is due now run before the event.
    clock_->advance(std::chrono::milliseconds(0));
  }

  std::shared_ptr<Bot> bot_of(const ScenarioEvent& e) {
    return bots_->get_bot(bot_ids_.at(static_cast<std::size_t>(e.bot)));
  }

  // Starts the program again when its downtime ends at or before `at_ms`.
  void come_back_by(std::int64_t at_ms) {
    if (!back_at_ || *back_at_ > at_ms) return;
    advance_to(*back_at_);
    back_at_.reset();
    start_program();
  }

  void apply(const ScenarioEvent& e) {
    const std::string& a = e.action;
    if (a == "restart") {
      if (back_at_) return note(e, "ignored: the program is down");
      stop_program();
      // While it is down the market goes on, and so do hands on the exchange.
      back_at_ = e.at_ms + e.down_ms;
      come_back_by(e.at_ms);
      return;
    }
    try {
      if (a == "deposit") {
        sim_->deposit(e.currency, e.amount);
      } else if (a == "withdraw") {
        sim_->withdraw(e.currency, e.amount);
      } else if (a == "place_order") {
        sim_->place_order(e.pair, e.side, e.type, e.amount, e.price);
      } else if (a == "cancel_order") {
        sim_->cancel_order(e.order_id);
      } else if (a == "fill") {
        sim_->fill_order(e.order_id, e.amount);
      } else if (a == "stream_down") {
        if (!sc_.market.stream) return note(e, "ignored: the scenario has no stream");
        sim_->stream_down(e.down_ms);
      } else {
        apply_to_bot(e);
      }
    } catch (const std::exception& ex) {
      note(e, std::string("not carried out: ") + ex.what());
    }
  }

  // The bot page's commands, offered in the states the page offers them in.
  void apply_to_bot(const ScenarioEvent& e) {
    if (!bots_) return note(e, "ignored: the program is down");
    auto bot = bot_of(e);
    if (!bot) {
      note(e, "the bot is not in the store");
      return;
    }
    const State s = bot->state;
    const std::string& a = e.action;
    bool done = true;
    if (a == "start") {
      done = bot->start();
    } else if (a == "stop") {
      done = bot->stop();
    } else if (a == "resume") {
      done = bot->resume();
    } else if (a == "forced_stop") {
      done = bot->forced_stop();
    } else if (a == "extra_stop") {
      done = bot->sell_all_and_stop();
    } else if (a == "reset_profit") {
      bot->reset_profit();
    } else if (a == "set") {
      auto settings = bot->settings();
      if (!settings) {
        note(e, "the bot has no settings row");
        return;
      }
      for (const auto& [column, value] : e.settings.items())
        apply_bot_setting(*settings, column, value, column);
      bot->save_settings();
    }
    if (!done) note(e, "ignored: the bot is " + std::string(to_name(s)));
  }

  // --- the report ---------------------------------------------------------------------------

  static ojson order_json(const Order& o) {
    return ojson{{"id", o.id}, {"price", o.price}, {"amount", o.amount}};
  }

  // What the bot's books hold, carry and gave up, and the orders it left to the user still open.
  void add_books(ojson& b, std::int64_t id, const std::shared_ptr<Bot>& bot, const std::vector<Order>& all) {
    const Direction dir = bot ? bot->direction() : Direction(Strategies::LONG);
    auto sides = [&](const Position& p) {
      return dir.is_long() ? ojson{{"base", p.amount}, {"quote", p.cost}}
                           : ojson{{"base", p.cost}, {"quote", p.amount}};
    };
    double remainder = 0.0;
    Position released;
    for (const RoundModel& r : RoundModel::of_bot(*store_, id)) {
      if (r.end_at_ms != 0) remainder = r.carried_amount;
      released += Position{r.released_amount, r.released_cost};
    }
    b["remainder"] = remainder;
    b["holding"] = sides(bot ? bot->holding.get() : Position{});
    b["released"] = sides(released);
    ojson left_open = ojson::array();
    for (const LedgerOrder& row : LedgerOrder::handed_over_rows(*store_, id)) {
      for (const Order& o : all) {
        if (o.id == row.exchange_id && o.status == OrderStatus::open) left_open.push_back(order_json(o));
      }
    }
    b["left_open"] = std::move(left_open);
  }

  // For each fill of the round: from its last fill on the exchange to the first take-profit order
  // placed at or after it (a fill no take-profit order followed has none).
  ojson take_profit_latencies(const RoundSeen& r) const {
    ojson out = ojson::array();
    for (const FillSeen& f : r.fills) {
      const auto filled_at = sim_->last_fill_ms(f.id);
      if (!filled_at) continue;
      for (const Order& tp : r.take_profits) {
        if (tp.timestamp_ms < *filled_at) continue;
        out.push_back(tp.timestamp_ms - *filled_at);
        break;
      }
    }
    return out;
  }

  ojson collect() {
    const std::vector<Order> all = sim_->all_orders();
    ojson bots = ojson::array();
    for (std::int64_t id : bot_ids_) {
      auto bot = bots_ ? bots_->get_bot(id) : nullptr;
      ojson b = object_with_room(12);
      b["name"] = bot ? bot->name : std::string();
      b["state"] = bot ? std::string(to_name(bot->state.get())) : std::string("STOPPED");
      b["profit"] = bot ? bot->profit.get() : 0.0;
      add_books(b, id, bot, all);
      ojson rounds = ojson::array();
      int number = 0;
      for (const RoundSeen& r : book_->rounds(id)) {
        ojson fills = ojson::array();
        for (const FillSeen& f : r.fills) {
          fills.push_back({{"id", f.id}, {"step", f.step}, {"price", f.price}, {"amount", f.amount}});
        }
        rounds.push_back({{"round", ++number},
                          {"start_price", r.start_price},
                          {"balance_limit", r.balance_limit},
                          {"levels", r.levels},
                          {"fills", std::move(fills)},
                          {"take_profit", r.take_profit ? order_json(*r.take_profit) : ojson()},
                          {"end", RoundBook::end_name(r)},
                          {"last_profit", r.last_profit}});
        // The stream's figures; a run without it reports as it always has.
        if (sc_.market.stream) rounds.back()["take_profit_latency_ms"] = take_profit_latencies(r);
      }
      b["rounds"] = std::move(rounds);
      // Moved, not copied: a long replay's logs are most of what the report holds.
      ojson log = ojson::array();
      for (std::string& line : logs_[id]) log.push_back(std::move(line));
      if (bot) {
        for (std::string& line : bot->take_logs()) log.push_back(std::move(line));
      }
      b["log"] = std::move(log);
      bots.push_back(std::move(b));
    }

    ojson balances = ojson::object();
    for (const auto& [currency, w] : sim_->wallet())
      balances[currency] = {{"free", w.free}, {"used", w.used}};
    ojson open = ojson::array();
    for (const Order& o : all) {
      if (o.status != OrderStatus::open) continue;
      open.push_back({{"id", o.id},
                      {"pair", o.symbol},
                      {"side", o.side_name()},
                      {"type", o.type_name()},
                      {"price", o.price},
                      {"amount", o.amount},
                      {"client_order_id", o.client_order_id}});
    }
    ojson orders = ojson::array();
    for (const Order& o : all) {
      orders.push_back(
          {{"id", o.id},
           {"client_order_id", o.client_order_id},
           {"pair", o.symbol},
           {"side", o.side_name()},
           {"type", o.type_name()},
           {"price", o.price},
           {"amount", o.amount},
           {"filled", o.filled},
           {"cost", o.cost},
           {"status", to_name(o.status)},
           {"fee", o.fee ? ojson{{"currency", o.fee->currency}, {"cost", o.fee->cost}} : ojson()}});
    }
    ojson requests = ojson::object();
    for (const auto& [op, n] : sim_->request_counts()) requests[op] = n;

    ojson report = object_with_room(8);
    report["until_ms"] = sc_.until_ms;
    report["bots"] = std::move(bots);
    report["exchange"] = {{"balances", std::move(balances)},
                          {"open_orders", std::move(open)},
                          {"orders_created", sim_->orders_created()},
                          {"orders_canceled", sim_->orders_canceled()},
                          {"orders", std::move(orders)},
                          {"requests", std::move(requests)},
                          {"max_weight_per_minute", sim_->max_weight_per_minute()}};
    if (sc_.market.stream && !sc_.bots.empty() && sc_.until_ms > 0) {
      report["exchange"]["weight_per_bot_hour"] = static_cast<double>(sim_->total_weight()) * 3'600'000.0 /
                                                  static_cast<double>(sc_.until_ms) /
                                                  static_cast<double>(sc_.bots.size());
    }
    std::lock_guard lock(reports_mutex_);
    report["reports"] = reports_;
    if (options_.track_positions) {
      report["positions"] = {{"max_drawdown", positions_.max_drawdown},
                             {"max_capital", positions_.max_capital},
                             {"time_in_position_ms", positions_.time_in_position_ms}};
    }
    return report;
  }

  const Scenario& sc_;
  SimulateOptions options_;
  WorkDir dir_;
  std::shared_ptr<Environment> env_;  // the running program's
  std::shared_ptr<FiberClock> clock_;
  std::shared_ptr<Store> store_;  // the running program's trade.db, on clock_
  std::shared_ptr<RoundBook> book_;
  std::shared_ptr<SimExchange> sim_;
  std::vector<std::int64_t> bot_ids_;
  std::map<std::int64_t, std::vector<std::string>> logs_;  // lines of earlier program runs
  std::mutex reports_mutex_;
  std::vector<std::string> reports_;  // guarded by reports_mutex_
  std::shared_ptr<Settings> settings_;
  std::unique_ptr<Bots> bots_;
  bool progress_shown_ = false;
  PositionFigures positions_;
  std::optional<std::int64_t> back_at_;  // while the program is down: when it starts again
};

}  // namespace

ojson run_scenario(const Scenario& scenario, const SimulateOptions& options) {
  Run run(scenario, options);
  return run.run();
}

}  // namespace zenvor
