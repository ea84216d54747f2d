#include "exchange/paper/paper_exchange.hpp"

#include <algorithm>
#include <atomic>
#include <limits>
#include <set>
#include <stdexcept>

#include "common/clock.hpp"
#include "common/logging.hpp"
#include "common/shared_value.hpp"
#include "common/thread_annotations.hpp"
#include "exchange/client/curl_transport.hpp"
#include "exchange/paper/paper_markets.hpp"
#include "exchange/paper/random_walk.hpp"
#include "exchange/sim/sim_store.hpp"

namespace zenvor {
namespace {

using std::chrono::milliseconds;

constexpr std::int64_t kKeepPricesMs = 31LL * 24 * 3600 * 1000;  // a month of candles for the filters
constexpr std::int64_t kHistoryStepMs = 15 * 60 * 1000;
constexpr int kHistoryPoints = 30 * 24 * 4;  // 30 days of quarter hours

}  // namespace

std::int64_t PaperExchange::stored_time(const std::filesystem::path& path) {
  std::error_code error;
  if (path.empty() || !std::filesystem::exists(path, error)) return 0;
  SimStore store(path);
  const SimStore::Loaded loaded = store.load();
  std::int64_t latest = 0;
  for (const auto& [pair, t] : loaded.settled) latest = std::max(latest, t);
  for (const auto& [pair, point] : loaded.last_prices) latest = std::max(latest, point.first);
  for (const auto& row : loaded.orders) latest = std::max(latest, row.order.timestamp_ms);
  return latest;
}

std::map<std::string, double> paper_default_wallet() {
  return {{"USDT", 10'000.0}, {"BTC", 0.1}, {"ETH", 1.0}};
}

// ---------------------------------------------------------------------------------------------
// The feed: chooses the price source once, then moves the prices. Shared by the feed thread and
// the clients, so that clients outlive the PaperExchange safely.

struct PaperExchange::Feed {
  // Constant after construction
  PaperConfig config;
  std::shared_ptr<Clock> clock;
  std::shared_ptr<SimExchange> sim;
  std::shared_ptr<spdlog::logger> log;

  // Shared with every thread
  std::atomic<PaperPrices> mode{PaperPrices::starting};
  Shared<std::map<std::string, WalletEntry>> wallet;

  // Guarded by mutex; the mirror client is used outside the lock (clients take calls from any thread)
  Mutex mutex;
  std::shared_ptr<ExchangeClient> mirror GUARDED_BY(mutex);
  std::set<std::string> listed GUARDED_BY(mutex);   // the mirror's markets
  std::set<std::string> watched GUARDED_BY(mutex);  // pairs whose prices are fetched

  // Feed thread only
  std::map<std::string, paper::RandomWalk> walks;
  bool mirror_failing = false;

  std::string mirror_name() const { return sim_display_name(config.mirror); }

  std::shared_ptr<ExchangeClient> make_mirror() const {
    ClientConfig c;
    c.clock = clock;
    if (config.mirror_maker) return config.mirror_maker(config.mirror, c);
    // Short timeouts: without network the program falls back to simulated prices soon.
    CurlTransport::Options options;
    options.connect_timeout_ms = 5'000;
    options.timeout_ms = 20'000;
    c.transport = std::make_shared<CurlTransport>(options);
    return make_rest_client(config.mirror, c);
  }

  void decide() {
    if (!config.mirror.empty()) {
      try {
        auto client = make_mirror();
        const MarketTable table = client->load_markets();
        std::map<std::string, SimMarket> rules;
        for (const auto& [symbol, m] : table) {
          if (!m.active) continue;
          SimMarket sm;
          sm.market = m;
          sm.fill_per_move = paper::kPaperFillPerMove;
          rules.emplace(symbol, std::move(sm));
        }
        if (rules.empty()) throw std::runtime_error("it lists no active market");
        sim->set_markets(rules);
        {
          MutexLock lock(mutex);
          mirror = client;
          for (const auto& [symbol, _] : rules) listed.insert(symbol);
          for (const auto& [symbol, _] : paper::built_in_markets()) {
            if (listed.count(symbol)) watched.insert(symbol);
          }
          for (const Order& o : sim->all_orders()) {
            if (o.status == OrderStatus::open && listed.count(o.symbol)) watched.insert(o.symbol);
          }
        }
        poll_live();
        mode.store(PaperPrices::live);
        log->info("Paper: live prices from {}", mirror_name());
        return;
      } catch (const std::exception& e) {
        log->warn("Paper: no market data from {} ({}); using simulated prices", mirror_name(), e.what());
      }
    }
    start_walks();
    mode.store(PaperPrices::simulated);
    log->info("Paper: simulated prices");
  }

  void start_walks() {
    const std::int64_t now = clock->now_ms();
    const std::uint64_t seed = config.seed ? *config.seed : static_cast<std::uint64_t>(now);
    const std::int64_t step = std::max<std::int64_t>(config.walk_step.count(), 1);
    std::map<std::string, std::int64_t> first_open;
    for (const Order& o : sim->all_orders()) {
      if (o.status != OrderStatus::open) continue;
      auto [it, fresh] = first_open.emplace(o.symbol, o.timestamp_ms);
      if (!fresh) it->second = std::min(it->second, o.timestamp_ms);
    }
    for (const auto& [symbol, b] : paper::built_in_markets()) {
      const auto last = sim->last_price_point(symbol);
      const double start = last ? last->price : b.reference_price;
      // A made-up past for the candles of the entry filters. It ends before anything the state
      // file remembers, so an order that was open stays matched only against prices after it.
      std::int64_t end = last ? std::min(last->time_ms, now) : now;
      if (auto it = first_open.find(symbol); it != first_open.end()) end = std::min(end, it->second);
      std::vector<PricePoint> path = paper::RandomWalk::history(seed, symbol, b.yearly_volatility, start, end,
                                                                kHistoryStepMs, kHistoryPoints);
      path.push_back({end, start});
      // A stored price from the future (the system clock was set back) is left out, so that the
      // walk can go on from now.
      if (last && last->time_ms > end && last->time_ms <= now) path.push_back(*last);
      path.push_back({now, start});
      sim->set_prices(symbol, std::move(path));
      walks.emplace(symbol, paper::RandomWalk(seed, symbol, b.yearly_volatility, start, now, step));
    }
  }

  void poll_live() {
    std::shared_ptr<ExchangeClient> client;
    std::vector<std::string> symbols;
    {
      MutexLock lock(mutex);
      client = mirror;
      symbols.assign(watched.begin(), watched.end());
    }
    if (!client || symbols.empty()) return;
    try {
      append_tickers(client->fetch_tickers(symbols));
      if (mirror_failing) log->info("Paper: prices from {} again", mirror_name());
      mirror_failing = false;
    } catch (const std::exception& e) {
      // The prices hold until the mirror answers again.
      if (!mirror_failing) log->warn("Paper: no prices from {}: {}", mirror_name(), e.what());
      mirror_failing = true;
    }
  }

  void append_tickers(const TickerMap& tickers) {
    const std::int64_t now = clock->now_ms();
    for (const auto& [symbol, t] : tickers) {
      if (t.last && *t.last > 0.0) sim->append_prices(symbol, {{now, *t.last}}, now - kKeepPricesMs);
    }
  }

  void step() {
    if (mode.load() == PaperPrices::live) {
      poll_live();
    } else {
      const std::int64_t now = clock->now_ms();
      for (auto& [symbol, walk] : walks)
        sim->append_prices(symbol, walk.advance_to(now), now - kKeepPricesMs);
    }
    wallet = sim->wallet();
  }

  // A client asked for these pairs: with live prices, a pair met for the first time gets its price
  // at once instead of at the next poll.
  void watch(const std::vector<std::string>& symbols) {
    if (mode.load() != PaperPrices::live) return;
    std::vector<std::string> fresh;
    std::shared_ptr<ExchangeClient> client;
    {
      MutexLock lock(mutex);
      for (const auto& s : symbols) {
        if (listed.count(s) && watched.insert(s).second) fresh.push_back(s);
      }
      client = mirror;
    }
    if (fresh.empty() || !client) return;
    try {
      append_tickers(client->fetch_tickers(fresh));
    } catch (const std::exception& e) {
      log->warn("Paper: no prices from {}: {}", mirror_name(), e.what());
    }
  }

  // Waits until the price source is chosen (the feed thread is running).
  void wait_ready() {
    while (mode.load() == PaperPrices::starting) clock->wait_or_stop(milliseconds(50));
  }

  std::shared_ptr<ExchangeClient> live_mirror() {
    if (mode.load() != PaperPrices::live) return nullptr;
    MutexLock lock(mutex);
    return mirror;
  }
};

namespace {

// The Paper account as an exchange client: the simulated exchange's client, with the feed told
// which pairs are in use and, with live prices, the mirror's candles.
class PaperClient final : public ExchangeClient {
 public:
  PaperClient(std::unique_ptr<ExchangeClient> sim, std::shared_ptr<PaperExchange::Feed> feed)
      : sim_(std::move(sim)), feed_(std::move(feed)) {}

  std::string id() const override { return PaperExchange::kId; }
  std::string name() const override { return PaperExchange::kName; }
  PrecisionMode precision_mode() const override { return sim_->precision_mode(); }
  const ClientOptions& options() const override { return sim_->options(); }

  MarketTable load_markets() override {
    feed_->wait_ready();
    return sim_->load_markets();
  }
  TickerMap fetch_tickers(const std::vector<std::string>& symbols) override {
    feed_->watch(symbols);
    return sim_->fetch_tickers(symbols);
  }
  Balances fetch_balance() override { return sim_->fetch_balance(); }
  std::vector<Order> fetch_open_orders(const std::string& symbol, std::optional<std::int64_t> since_ms,
                                       const RawParams& raw) override {
    return sim_->fetch_open_orders(symbol, since_ms, raw);
  }
  std::vector<Order> fetch_all_open_orders() override { return sim_->fetch_all_open_orders(); }
  std::vector<Order> fetch_closed_orders(const std::string& symbol, std::optional<std::int64_t> since_ms,
                                         const RawParams& raw) override {
    return sim_->fetch_closed_orders(symbol, since_ms, raw);
  }
  std::vector<Order> fetch_orders(const std::string& symbol, std::optional<std::int64_t> since_ms) override {
    return sim_->fetch_orders(symbol, since_ms);
  }
  OrderList fetch_order_list(const std::string& symbol, std::optional<std::int64_t> since_ms) override {
    return sim_->fetch_order_list(symbol, since_ms);
  }
  Order fetch_order(const std::string& id, const std::string& symbol) override {
    return sim_->fetch_order(id, symbol);
  }
  Order create_order(const OrderRequest& request) override {
    feed_->watch({request.symbol});
    return sim_->create_order(request);
  }
  Order cancel_order(const std::string& id, const std::string& symbol) override {
    return sim_->cancel_order(id, symbol);
  }
  std::vector<Candle> fetch_ohlcv(const std::string& symbol, const std::string& timeframe,
                                  std::optional<std::int64_t> since_ms, int limit) override {
    if (auto mirror = feed_->live_mirror()) return mirror->fetch_ohlcv(symbol, timeframe, since_ms, limit);
    return sim_->fetch_ohlcv(symbol, timeframe, since_ms, limit);
  }

 private:
  std::unique_ptr<ExchangeClient> sim_;
  std::shared_ptr<PaperExchange::Feed> feed_;
};

}  // namespace

Paper::Paper(ExchangeEnv env) : Exchange(OwnClient{}, PaperExchange::kId, std::move(env)) {}

PaperExchange::PaperExchange(PaperConfig config, std::shared_ptr<Clock> clock)
    : clock_(std::move(clock)), env_(config.env) {
  if (!clock_) throw std::invalid_argument("the Paper exchange needs a clock");
  SimConfig sim_config;
  sim_config.exchange_id = kId;
  sim_config.precision_mode = PrecisionMode::tick_size;
  sim_config.markets = paper::built_in_rules();
  sim_config.balances = config.start_wallet;
  sim_config.db_path = config.db_path;
  // No exchange limit on requests: the Paper exchange serves only this program's bots.
  sim_config.weight_limit_per_minute = std::numeric_limits<int>::max();
  // Its fills reach its bots as pushed updates, as a real exchange's stream brings them.
  sim_config.stream = true;
  sim_config.stream_latency_ms = 0;
  sim_ = std::make_shared<SimExchange>(std::move(sim_config), clock_);
  feed_ = std::make_shared<Feed>();
  feed_->config = std::move(config);
  feed_->clock = clock_;
  feed_->sim = sim_;
  feed_->log = (env_ ? env_ : Environment::standard())->file_logger(kId);
  feed_->wallet = sim_->wallet();
}

PaperExchange::~PaperExchange() {
  std::jthread thread;
  {
    MutexLock lock(thread_mutex_);
    thread = std::move(thread_);
  }
  if (thread.joinable()) clock_->join(thread);
}

void PaperExchange::start() {
  MutexLock lock(thread_mutex_);
  if (thread_.joinable()) return;
  thread_ = clock_->start_thread([feed = feed_](std::stop_token stop) {
    try {
      feed->decide();
      feed->wallet = feed->sim->wallet();
    } catch (const std::exception& e) {
      // The state file failed us; clients must not wait for a choice that never comes.
      feed->log->error("Paper: the prices cannot start: {}", e.what());
      if (feed->mode.load() == PaperPrices::starting) feed->mode.store(PaperPrices::simulated);
    }
    const auto interval =
        feed->mode.load() == PaperPrices::live ? feed->config.poll_interval : feed->config.walk_step;
    bool failing = false;
    while (feed->clock->sleep_for(std::max(interval, milliseconds(1)), stop)) {
      try {
        feed->step();
        failing = false;
      } catch (const std::exception& e) {
        if (!failing) feed->log->error("Paper: prices not moved: {}", e.what());
        failing = true;
      }
    }
  });
}

std::shared_ptr<Exchange> PaperExchange::adapter() {
  start();
  feed_->wait_ready();
  BlockingLock lock(adapter_mutex_, *clock_);
  if (!adapter_) {
    StreamMaker streams = [sim = sim_](const StreamRequest& r) {
      return r.symbols.empty() ? sim->order_stream() : nullptr;  // its prices come by request
    };
    adapter_ = std::make_shared<Paper>(ExchangeEnv{clock_, maker(), nullptr, env_, std::move(streams)});
  }
  return adapter_;
}

ClientMaker PaperExchange::maker() {
  return [sim = sim_, feed = feed_](const std::string&, const ClientConfig& config) {
    return std::make_unique<PaperClient>(sim->client(config, kId), feed);
  };
}

PaperPrices PaperExchange::prices() const {
  return feed_->mode.load();
}

std::string PaperExchange::price_source() const {
  switch (feed_->mode.load()) {
    case PaperPrices::live:
      return "live prices from " + feed_->mirror_name();
    case PaperPrices::simulated:
      return "simulated prices";
    case PaperPrices::starting:
      break;
  }
  return "starting";
}

std::map<std::string, WalletEntry> PaperExchange::wallet() const {
  return feed_->wallet.get();
}

void PaperExchange::reset_wallet() {
  sim_->reset_wallet(feed_->config.start_wallet);
  feed_->wallet = sim_->wallet();
  feed_->log->info("Paper: wallet reset");
  std::shared_ptr<Exchange> adapter;
  {
    MutexLock lock(adapter_mutex_);
    adapter = adapter_;
  }
  // Bots read balances from the adapter's cache.
  if (adapter) adapter->balance_reload();
}

}  // namespace zenvor
