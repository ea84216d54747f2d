#include "exchange/exchange.hpp"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <iostream>
#include <map>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "common/clock.hpp"
#include "common/logging.hpp"
#include "common/number_format.hpp"
#include "common/thread_annotations.hpp"
#include "exceptions/exceptions.hpp"
#include "exchange/market_rules.hpp"
#include "exchange/order_feed.hpp"
#include "exchange/retrier.hpp"
#include "exchange/snapshot_cell.hpp"
#include "exchange/stream/order_stream.hpp"

namespace zenvor {
namespace {

std::shared_ptr<Clock> system_clock() {
  static const std::shared_ptr<Clock> kClock = std::make_shared<SystemClock>();
  return kClock;
}

std::string lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return s;
}

// The name of a failure's kind, as the messages quote it.
std::string kind_name(const std::exception& e) {
  if (const auto* c = dynamic_cast<const ClientError*>(&e)) return std::string(c->kind_name());
  if (const auto* z = dynamic_cast<const ZenvorException*>(&e)) return z->kind();
  return "Exception";
}

std::string number(double v) {
  return shortest_decimal(v);
}

// How old a balance may be while the stream is down: one read serves every bot of the account.
constexpr std::int64_t kPolledBalanceSeconds = 3;
// A ticker stream that pushed nothing for this long (a quiet market, or a silent connection) leaves
// the prices to the REST refresher again.
constexpr std::int64_t kPushedTickersMs = 10'000;

// Market id -> unified symbol over the adapter's table, indexed again whenever the table is replaced.
std::function<std::string(const std::string&)> symbol_lookup(const SnapshotCell<MarketTable>& markets) {
  struct Index {
    Mutex mutex;
    std::shared_ptr<const MarketTable> table GUARDED_BY(mutex);
    std::map<std::string, std::string> by_id GUARDED_BY(mutex);
  };
  auto index = std::make_shared<Index>();
  return [index, &markets](const std::string& market_id) -> std::string {
    auto table = markets.load();
    MutexLock lock(index->mutex);
    if (table != index->table) {
      index->table = table;
      index->by_id.clear();
      if (table) {
        for (const auto& [symbol, market] : *table) index->by_id.emplace(market.exchange_symbol, symbol);
      }
    }
    auto it = index->by_id.find(market_id);
    return it == index->by_id.end() ? std::string() : it->second;
  };
}

}  // namespace

struct Exchange::Impl {
  // Constant after construction
  std::string name;
  std::shared_ptr<Clock> clock;
  std::shared_ptr<Environment> env;
  std::shared_ptr<spdlog::logger> log;
  std::string secret;    // kept only to blank it out of messages
  std::string password;  // likewise
  std::unique_ptr<ExchangeClient> client;
  PrecisionMode precision_mode = PrecisionMode::decimal_places;
  std::string display_name;
  std::string client_id;

  // Snapshots replaced whole; read from any thread without a lock
  SnapshotCell<MarketTable> markets{std::make_shared<const MarketTable>()};
  SnapshotCell<TickerMap> tickers{std::make_shared<const TickerMap>()};
  SnapshotCell<Balances> balances{std::make_shared<const Balances>()};
  std::atomic<std::int64_t> last_ticker_s{0};
  std::atomic<std::int64_t> last_balance_s{0};
  std::atomic<std::uint64_t> balance_epoch{0};  // the order feed's epoch when the balance was read
  std::atomic<bool> good{true};

  // Guarded by pairs_mutex: only ever appended to; readers take a copy
  Mutex pairs_mutex;
  std::vector<std::string> pairs GUARDED_BY(pairs_mutex);
  std::stop_source idle_wake GUARDED_BY(pairs_mutex);  // wakes an idle refresher when the first pair is added

  // The account's pushed orders; null without a stream. Set up by the constructor.
  std::unique_ptr<OrderFeed> feed;
  // What the streams are opened with; make_stream null: none.
  StreamMaker make_stream;
  StreamRequest stream_request;

  // The public ticker stream of the pairs it was opened for (every pair listened to then); replaced
  // by the refresher when pairs were added. Its handlers write only the ticker cell and the atomics.
  Mutex ticker_mutex;
  std::unique_ptr<stream::OrderStream> ticker_stream GUARDED_BY(ticker_mutex);
  std::vector<std::string> ticker_pairs GUARDED_BY(ticker_mutex);
  std::atomic<std::size_t> ticker_pair_count{0};  // of the listened pairs the stream covers
  std::atomic<bool> ticker_up{false};
  std::atomic<std::int64_t> ticker_pushed_ms{0};

  // Guarded by refresher_mutex
  Mutex refresher_mutex;
  std::jthread refresher GUARDED_BY(refresher_mutex);
  // Stops the refresher and its retries; a stop_source may be used from any thread.
  std::stop_source stop;

  std::string redact(std::string text) const {
    return blank_out_secrets(std::move(text), {secret, password});
  }

  // The cause an error of the tree carries: the client failure with the secrets blanked out.
  std::exception_ptr cause(const ClientError& e) const {
    return std::make_exception_ptr(ClientError(e.kind(), redact(e.what()), e.retry_after_ms()));
  }
  std::exception_ptr cause(const std::exception&) const { return std::current_exception(); }

  // Writes a failure at error level with its kind, message and origin on the following lines.
  void log_details(const std::string& headline, const std::exception& e, const char* origin) const {
    log->error("{}\n  {}: {}\n  raised by {}", redact(headline), kind_name(e), redact(e.what()), origin);
  }

  // The rows most operations end with: throttling as DDosProtection, network or exchange trouble as
  // TemporaryError "{trouble} due to {kind}. Message: {error}", any other client failure as
  // OperationalException `other` (the client's message when empty).
  [[noreturn]] void raise_translated(const ClientError& e, const std::string& trouble,
                                     const std::string& other = "") const {
    const std::string msg = redact(e.what());
    if (e.is(ClientErrorKind::throttling)) throw DDosProtection(msg, cause(e));
    if (e.is(ClientErrorKind::network) || e.is(ClientErrorKind::exchange)) {
      throw TemporaryError(trouble + " due to " + std::string(e.kind_name()) + ". Message: " + msg, cause(e));
    }
    throw OperationalException(other.empty() ? msg : other, cause(e));
  }

  void authentication_failed(const ClientError& e, const char* origin) {
    good.store(false);
    log_details("AuthenticationError. Message: " + std::string(e.what()), e, origin);
  }

  std::vector<std::string> listened() {
    MutexLock lock(pairs_mutex);
    return pairs;
  }
};

Exchange::Exchange(const std::string& name, const std::string& public_key, const std::string& secret_key,
                   const std::string& password, ExchangeEnv env, ClientOptions options)
    : Exchange(name, public_key, secret_key, password, std::move(env), std::move(options), true) {}

Exchange::Exchange(OwnClient, const std::string& name, ExchangeEnv env)
    : Exchange(name, "", "", "", std::move(env), ClientOptions{}, false) {}

Exchange::Exchange(const std::string& name, const std::string& public_key, const std::string& secret_key,
                   const std::string& password, ExchangeEnv env, ClientOptions options, bool rest_known)
    : impl_(std::make_unique<Impl>()) {
  Impl& m = *impl_;
  m.name = name;
  m.clock = env.clock ? env.clock : system_clock();
  m.secret = secret_key;
  m.password = password;
  m.env = env.environment();
  m.log = m.env->file_logger(name);

  const std::string id = lower(name);
  if (rest_known ? !client_knows(id) : !env.make_client)
    throw OperationalException("Exchange " + name + " is not supported by the exchange client");
  ClientConfig config;
  config.credentials = Credentials{public_key, secret_key, password};
  config.options = std::move(options);
  config.clock = m.clock;
  try {
    m.client = env.make_client ? env.make_client(id, config) : make_rest_client(id, config);
  } catch (const ClientError& e) {
    if (e.kind() == ClientErrorKind::not_supported) {
      throw OperationalException("Exchange " + name + " is not supported", m.cause(e));
    }
    throw OperationalException("Initialization of the exchange client failed. Reason: " + m.redact(e.what()),
                               m.cause(e));
  } catch (const std::exception& e) {
    throw OperationalException("Initialization of the exchange client failed. Reason: " + m.redact(e.what()),
                               m.cause(e));
  }
  if (!m.client) throw OperationalException("Exchange " + name + " is not supported");
  m.precision_mode = m.client->precision_mode();
  m.display_name = m.client->name();
  m.client_id = m.client->id();
  _load_markets();
  if (env.make_stream) {
    m.make_stream = env.make_stream;
    m.stream_request =
        StreamRequest{m.client_id, config.credentials, config.options, m.clock, symbol_lookup(m.markets)};
    if (auto stream = env.make_stream(m.stream_request)) {
      AccountPoll poll;
      poll.all_open = [&m] { return m.client->fetch_all_open_orders(); };
      // Straight from the exchange: the feed asks because what it holds may be behind.
      poll.one = [&m](const std::string& id, const std::string& pair) -> std::optional<Order> {
        try {
          return m.client->fetch_order(id, pair);
        } catch (const std::exception&) {
          return std::nullopt;
        }
      };
      auto on_balances = [&m](const Balances& pushed) {
        m.balances.update([&](const std::shared_ptr<const Balances>& current) {
          auto next = std::make_shared<Balances>(current ? *current : Balances{});
          for (const auto& [currency, entry] : pushed) (*next)[currency] = entry;
          return std::shared_ptr<const Balances>(std::move(next));
        });
      };
      m.feed = std::make_unique<OrderFeed>(std::move(stream), m.clock, on_balances, std::move(poll));
      m.feed->start();
    }
  }
}

Exchange::~Exchange() {
  // Their handlers write the caches.
  {
    MutexLock lock(impl_->ticker_mutex);
    if (impl_->ticker_stream) impl_->ticker_stream->stop();
    impl_->ticker_stream.reset();
  }
  impl_->feed.reset();
  std::jthread refresher;
  {
    MutexLock lock(impl_->refresher_mutex);
    impl_->stop.request_stop();
    refresher = std::move(impl_->refresher);
  }
  if (refresher.joinable()) impl_->clock->join(refresher);
}

std::string Exchange::name() const {
  return impl_->display_name;
}
std::string Exchange::id() const {
  return impl_->client_id;
}
bool Exchange::good() const {
  return impl_->good.load();
}
std::vector<RateUsage> Exchange::rate_usage() const {
  return impl_->client->rate_usage();
}

const std::shared_ptr<Clock>& Exchange::clock() const {
  return impl_->clock;
}
ExchangeClient& Exchange::client() {
  return *impl_->client;
}
std::string Exchange::redact(const std::string& text) const {
  return impl_->redact(text);
}
PrecisionMode Exchange::precisionMode() const {
  return impl_->precision_mode;
}

void Exchange::_load_markets() {
  Impl& m = *impl_;
  try {
    auto table = std::make_shared<const MarketTable>(m.client->load_markets());
    // Once a table is loaded it stays, also when two threads raced to load it.
    m.markets.update([&](const std::shared_ptr<const MarketTable>& current) {
      return current && !current->empty() ? current : table;
    });
  } catch (const ClientError& e) {
    if (e.is(ClientErrorKind::authentication)) {
      m.authentication_failed(e, "_load_markets");
    } else {
      m.log_details("Unable to initialize markets.", e, "_load_markets");
    }
  } catch (const std::exception& e) {
    m.log_details("Unable to initialize markets.", e, "_load_markets");
  }
}

std::shared_ptr<const MarketTable> Exchange::markets() {
  auto table = impl_->markets.load();
  if (table && !table->empty()) return table;
  impl_->log->info("Markets were not loaded. Loading them now..");
  _load_markets();
  return impl_->markets.load();
}

Market Exchange::market(const std::string& pair) {
  const MarketTable* table = impl_->markets.peek();
  if (!table || table->empty()) {
    markets();
    table = impl_->markets.peek();
  }
  auto it = table->find(pair);
  if (it == table->end()) throw std::out_of_range("market " + pair + " is not known on " + impl_->name);
  return it->second;
}

double Exchange::amount_to_precision(const std::string& pair, double amount) {
  return zenvor::amount_to_precision(market(pair), impl_->precision_mode, amount);
}

double Exchange::price_to_precision(const std::string& pair, double price) {
  return zenvor::price_to_precision(market(pair), impl_->precision_mode, price);
}

// ---------------------------------------------------------------------------------------------
// Caches and the refresher

void Exchange::run_refresher() {
  MutexLock lock(impl_->refresher_mutex);
  if (impl_->refresher.joinable() || impl_->stop.stop_requested()) return;
  impl_->refresher = impl_->clock->start_thread([this](std::stop_token own) {
    Impl& m = *impl_;
    const std::stop_token stop = m.stop.get_token();
    while (m.good.load() && !stop.stop_requested() && !own.stop_requested()) {
      bool any;
      {
        MutexLock pairs_lock(m.pairs_mutex);
        any = !m.pairs.empty();
      }
      if (any) {
        try {
          follow_ticker_stream();
          tickers_refresh(false);
          balance_refresh(false);
        } catch (const std::exception& e) {
          m.log->info("_refresher error:{}", m.redact(e.what()));
        }
      }
      // Wakes at the next whole second at which a cache is due rather than every second: the same
      // refreshes at the same moments, without the idle wake-ups that dominate a month replayed in
      // virtual time. A refresh that failed leaves its cache due, so it is tried again a second later.
      // With no pair to refresh it sleeps until one is added.
      if (!any) {
        std::stop_source wake;
        {
          MutexLock pairs_lock(m.pairs_mutex);
          if (!m.pairs.empty()) continue;
          m.idle_wake = wake;
        }
        std::stop_callback forward(stop, [&wake] { wake.request_stop(); });
        std::stop_callback forward_own(own, [&wake] { wake.request_stop(); });
        m.clock->sleep_for(std::chrono::hours(1), wake.get_token());
        continue;
      }
      const std::int64_t due_s = std::min(m.last_ticker_s.load() + 31, m.last_balance_s.load() + 61);
      const std::int64_t seconds = std::max<std::int64_t>(1, (due_s * 1000 - m.clock->now_ms() + 999) / 1000);
      if (!m.clock->sleep_for(std::chrono::seconds(seconds), stop)) break;
    }
  });
}

void Exchange::follow_ticker_stream() {
  Impl& m = *impl_;
  if (!m.make_stream) return;
  const std::vector<std::string> pairs = m.listened();
  MutexLock lock(m.ticker_mutex);
  if (pairs == m.ticker_pairs) return;
  std::vector<std::string> ids;
  for (const auto& pair : pairs) {
    try {
      const std::string id = market(pair).exchange_symbol;
      if (!id.empty()) ids.push_back(id);
    } catch (const std::out_of_range&) {
      // not listed: its price keeps coming from the REST refresher
    }
  }
  if (m.ticker_stream) m.ticker_stream->stop();
  m.ticker_stream.reset();
  m.ticker_up.store(false);
  m.ticker_pairs = pairs;  // also when there is no stream: asked again only once pairs are added
  m.ticker_pair_count.store(ids.size() == pairs.size() ? pairs.size() : 0);
  if (ids.empty()) return;
  StreamRequest request = m.stream_request;
  request.symbols = std::move(ids);
  m.ticker_stream = m.make_stream(request);
  if (!m.ticker_stream) return;
  m.ticker_stream->start(
      [&m](const stream::StreamEvent& e) {
        if (e.tickers.empty()) return;
        m.tickers.update([&](const std::shared_ptr<const TickerMap>& current) {
          auto next = std::make_shared<TickerMap>(current ? *current : TickerMap{});
          for (const Ticker& t : e.tickers) (*next)[t.symbol] = t;
          return std::shared_ptr<const TickerMap>(std::move(next));
        });
        m.ticker_pushed_ms.store(m.clock->now_ms());
        m.last_ticker_s.store(m.clock->now_s());
      },
      [&m](bool up) { m.ticker_up.store(up); });
}

bool Exchange::tickers_pushed() const {
  Impl& m = *impl_;
  if (!m.ticker_up.load() || m.clock->now_ms() - m.ticker_pushed_ms.load() > kPushedTickersMs) return false;
  MutexLock lock(m.pairs_mutex);
  return m.ticker_pair_count.load() == m.pairs.size() && !m.pairs.empty();
}

void Exchange::add_pair_listen(const std::string& pair) {
  MutexLock lock(impl_->pairs_mutex);
  auto& pairs = impl_->pairs;
  if (std::find(pairs.begin(), pairs.end(), pair) == pairs.end()) {
    pairs.push_back(pair);
    impl_->idle_wake.request_stop();
  }
}

std::vector<std::string> Exchange::listened_pairs() const {
  return impl_->listened();
}

std::shared_ptr<const TickerMap> Exchange::_fetch_tickers(const std::vector<std::string>& pairs) {
  Impl& m = *impl_;
  auto attempt = [&]() -> std::shared_ptr<const TickerMap> {
    try {
      return std::make_shared<const TickerMap>(m.client->fetch_tickers(pairs));
    } catch (const ClientError& e) {
      if (e.is(ClientErrorKind::authentication)) {
        m.authentication_failed(e, "_fetch_tickers");
        return nullptr;
      }
      if (e.is(ClientErrorKind::not_supported)) {
        throw OperationalException(
            "Exchange " + m.display_name +
                " does not support fetching bids/asks in batch. Message: " + m.redact(e.what()),
            m.cause(e));
      }
      m.raise_translated(e, "Could not load bids/asks");
    }
  };
  return retrier("_fetch_tickers", *m.clock, attempt, API_RETRY_COUNT, m.stop.get_token())();
}

std::shared_ptr<const Balances> Exchange::_fetch_balance() {
  Impl& m = *impl_;
  auto attempt = [&]() -> std::shared_ptr<const Balances> {
    try {
      Balances answer = m.client->fetch_balance();
      for (const char* aggregate : {"info", "free", "total", "used"}) answer.erase(aggregate);
      return std::make_shared<const Balances>(std::move(answer));
    } catch (const ClientError& e) {
      const std::string msg = m.redact(e.what());
      const std::string kind(e.kind_name());
      if (e.is(ClientErrorKind::bad_request)) throw TemporaryError("BadRequest:" + msg, m.cause(e));
      if (e.is(ClientErrorKind::authentication)) {
        m.good.store(false);
        throw TemporaryError("AuthenticationError. Message: " + msg, m.cause(e));
      }
      if (e.is(ClientErrorKind::throttling)) throw DDosProtection(msg, m.cause(e));
      if (e.is(ClientErrorKind::network)) {
        throw TemporaryError("NetworkError " + kind + ". Message: " + msg, m.cause(e));
      }
      if (e.is(ClientErrorKind::exchange)) {
        throw TemporaryError("ExchangeError " + kind + ". Message: " + msg, m.cause(e));
      }
      throw OperationalException(msg, m.cause(e));
    }
  };
  return retrier("_fetch_balance", *m.clock, attempt, API_RETRY_COUNT, m.stop.get_token())();
}

void Exchange::tickers_refresh(bool require_update) {
  Impl& m = *impl_;
  if (!require_update && m.last_ticker_s.load() + 30 >= m.clock->now_s()) return;
  if (tickers_pushed()) return;
  // The bots of an account with an order feed share one ticker request a second.
  if (m.feed && m.last_ticker_s.load() + 1 >= m.clock->now_s()) return;
  try {
    auto answer = _fetch_tickers(m.listened());
    m.tickers.store(std::move(answer));
    m.last_ticker_s.store(m.clock->now_s());
  } catch (const std::exception& e) {
    m.log->info("Tickers refresh error:{}", m.redact(e.what()));
  }
}

void Exchange::balance_refresh(bool require_update) {
  Impl& m = *impl_;
  // While the stream is up and has been since the last read, it pushes every change of the wallet.
  const std::uint64_t epoch = m.feed && m.feed->up() ? m.feed->epoch() : 0;
  if (epoch != 0 && epoch == m.balance_epoch.load()) require_update = false;
  // While the shared poll stands in for the stream, so does one balance read every few seconds.
  if (m.feed && m.feed->polling() && m.last_balance_s.load() + kPolledBalanceSeconds >= m.clock->now_s())
    return;
  if (!require_update && m.last_balance_s.load() + 60 >= m.clock->now_s()) return;
  read_balance(epoch);
}

void Exchange::balance_reload() {
  Impl& m = *impl_;
  read_balance(m.feed && m.feed->up() ? m.feed->epoch() : 0);
}

void Exchange::read_balance(std::uint64_t epoch) {
  Impl& m = *impl_;
  try {
    auto answer = _fetch_balance();
    m.balances.store(std::move(answer));
    m.last_balance_s.store(m.clock->now_s());
    m.balance_epoch.store(epoch);
  } catch (const std::exception& e) {
    m.log->info("Balance refresh error:{}", m.redact(e.what()));
  }
}

namespace {
std::optional<double> cached_last(const TickerMap& cache, const std::string& pair, bool& found) {
  auto it = cache.find(pair);
  found = it != cache.end();
  if (!found) return std::nullopt;
  return it->second.last;
}
}  // namespace

double Exchange::get_price(const std::string& pair) {
  Impl& m = *impl_;
  bool found = false;
  const TickerMap* cache = m.tickers.peek();
  if (!cache) return 0.0;
  if (auto last = cached_last(*cache, pair, found); found) return last.value_or(0.0);

  add_pair_listen(pair);
  tickers_refresh(true);
  cache = m.tickers.peek();
  if (!cache) return 0.0;
  if (auto last = cached_last(*cache, pair, found); found) return last.value_or(0.0);
  // A placeholder spares later calls a forced fetch until the next refresh replaces the cache.
  m.tickers.update([&](const std::shared_ptr<const TickerMap>& current) -> std::shared_ptr<const TickerMap> {
    if (!current || current->count(pair)) return current;
    auto next = std::make_shared<TickerMap>(*current);
    next->emplace(pair, Ticker{pair, 0.0});
    return next;
  });
  return 0.0;
}

double Exchange::cached_price(const std::string& pair) {
  bool found = false;
  if (const TickerMap* cache = impl_->tickers.peek()) {
    if (auto last = cached_last(*cache, pair, found); found) return last.value_or(0.0);
  }
  add_pair_listen(pair);
  return 0.0;
}

double Exchange::get_balance(const std::string& currency) {
  const Balances* cache = impl_->balances.peek();
  if (!cache) return 0.0;
  auto it = cache->find(currency);
  if (it == cache->end()) return 0.0;
  return it->second.free.value_or(0.0);
}

// ---------------------------------------------------------------------------------------------
// Order operations

std::optional<std::vector<Order>> Exchange::open_orders(const std::string& pair) {
  Impl& m = *impl_;
  auto attempt = [&]() -> std::optional<std::vector<Order>> {
    try {
      return m.client->fetch_open_orders(pair);
    } catch (const ClientError& e) {
      if (e.is(ClientErrorKind::authentication)) {
        m.authentication_failed(e, "open_orders");
        return std::nullopt;
      }
      m.raise_translated(e, "Could not load orders");
    }
  };
  return retrier("open_orders", *m.clock, attempt)();
}

OrderList Exchange::fetch_orders(const std::string& pair, std::int64_t since_ms) {
  Impl& m = *impl_;
  try {
    return m.client->fetch_order_list(pair, since_ms);
  } catch (const ClientError& e) {
    if (e.is(ClientErrorKind::authentication)) {
      m.authentication_failed(e, "fetch_orders");
      return nullptr;
    }
    m.raise_translated(
        e, "Could not load orders",
        "fetch_orders ERROR " + std::string(e.kind_name()) + ". Message: " + m.redact(e.what()));
  } catch (const std::exception& e) {
    throw OperationalException("fetch_orders ERROR " + kind_name(e) + ". Message: " + m.redact(e.what()),
                               m.cause(e));
  }
}

OrderList Exchange::orders_since(const std::string& pair, std::int64_t since_ms) {
  OrderFeed* feed = impl_->feed.get();
  if (!feed) return fetch_orders(pair, since_ms);
  if (auto held = feed->orders(pair, since_ms))
    return std::make_shared<const std::vector<Order>>(std::move(*held));
  const std::uint64_t epoch = feed->epoch();
  auto answer = fetch_orders(pair, since_ms);
  if (answer) feed->seed(pair, since_ms, *answer, epoch);
  return answer;
}

PauseEnd Exchange::wait_order_update(const std::string& pair, std::int64_t owner, double seconds,
                                     std::stop_token stop, std::uint64_t seen) {
  OrderFeed* feed = impl_->feed.get();
  if (!feed || !feed->live(pair)) {
    return impl_->clock->sleep_for_seconds(seconds, std::move(stop)) ? PauseEnd::elapsed : PauseEnd::stopped;
  }
  return feed->wait_update(pair, owner, Clock::pause_of_seconds(seconds), stop, seen);
}

bool Exchange::holds_orders(const std::string& pair) const {
  return impl_->feed && impl_->feed->live(pair);
}

std::uint64_t Exchange::order_news(const std::string& pair, std::int64_t owner) const {
  return impl_->feed ? impl_->feed->news(pair, owner) : 0;
}

std::optional<Order> Exchange::fetch_order(const std::string& order_id, const std::string& pair) {
  Impl& m = *impl_;
  if (m.feed) {
    if (auto held = m.feed->order(pair, order_id)) return held;
  }
  auto attempt = [&]() -> std::optional<Order> {
    try {
      Order answer = m.client->fetch_order(order_id, pair);
      if (m.feed) m.feed->note(answer);
      return answer;
    } catch (const ClientError& e) {
      if (e.is(ClientErrorKind::authentication)) {
        m.authentication_failed(e, "fetch_order");
        return std::nullopt;
      }
      if (e.is(ClientErrorKind::throttling)) throw DDosProtection(m.redact(e.what()), m.cause(e));
      m.log_details("fetch_order ERROR: " + std::string(e.what()), e, "fetch_order");
      return std::nullopt;
    } catch (const std::exception& e) {
      m.log_details("fetch_order ERROR: " + std::string(e.what()), e, "fetch_order");
      return std::nullopt;
    }
  };
  return retrier("fetch_order", *m.clock, attempt)();
}

std::optional<Order> Exchange::create_order(const std::string& pair, const std::string& order_type,
                                            const std::string& side, double amount, double rate,
                                            double leverage, const std::string& client_order_id) {
  (void)leverage;  // spot trading only
  Impl& m = *impl_;
  const double truncated = amount_to_precision(pair, amount);
  const bool send_price =
      order_type != "market" || m.client->options().create_market_buy_order_requires_price;
  OrderRequest request;
  request.symbol = pair;
  request.type = order_type;
  request.side = side;
  request.amount = truncated;
  if (send_price) request.price = rate;
  request.client_order_id = client_order_id;

  const std::string line = "try create order: " + pair + " " + order_type + " " + side +
                           " amount=" + number(truncated) + " rate=" + number(rate) +
                           " price=" + (send_price ? number(rate) : std::string("None")) + " params={}\n";
  m.env->print(line);

  try {
    Order placed = m.client->create_order(request);
    if (m.feed) m.feed->note(placed);
    return placed;
  } catch (const ClientError& e) {
    const std::string msg = m.redact(e.what());
    const std::string tried =
        "Tried to " + side + " amount " + number(truncated) + " at rate " + number(rate);
    if (e.is(ClientErrorKind::authentication)) {
      m.authentication_failed(e, "create_order");
      return std::nullopt;
    }
    if (e.is(ClientErrorKind::insufficient_funds)) {
      throw InsufficientFundsError("Insufficient funds to create " + order_type + " " + side +
                                       " order on market " + pair + ". " + tried + ".Message: " + msg,
                                   m.cause(e));
    }
    if (e.is(ClientErrorKind::invalid_order)) {
      throw ExchangeError("Could not create " + order_type + " " + side + " order on market " + pair + ". " +
                              tried + ". Message: " + msg,
                          m.cause(e));
    }
    m.raise_translated(e, "Could not place " + side + " order");
  }
}

std::optional<Order> Exchange::cancel_order(const std::string& order_id, const std::string& pair) {
  Impl& m = *impl_;
  try {
    Order answer = m.client->cancel_order(order_id, pair);
    // An answer that is no whole record sends the pair to the exchange again before it is served.
    if (m.feed && !m.feed->note(answer)) m.feed->read_again(pair);
    return answer;
  } catch (const ClientError& e) {
    if (e.is(ClientErrorKind::authentication)) {
      m.authentication_failed(e, "cancel_order");
      return std::nullopt;
    }
    if (e.is(ClientErrorKind::invalid_order)) {
      throw InvalidOrderException("Could not cancel order. Message: " + m.redact(e.what()), m.cause(e));
    }
    m.raise_translated(e, "Could not cancel order");
  }
}

std::optional<std::vector<Candle>> Exchange::ohlcv(const std::string& pair, const std::string& timeframe) {
  Impl& m = *impl_;
  try {
    return m.client->fetch_ohlcv(pair, timeframe, std::nullopt, 500);
  } catch (const ClientError& e) {
    if (e.is(ClientErrorKind::authentication)) {
      m.authentication_failed(e, "ohlcv");
      return std::nullopt;
    }
    m.raise_translated(e, "Could not fetch historical candle (OHLCV) data for pair " + pair);
  }
}

Balances Exchange::balances_t() {
  return impl_->client->fetch_balance();
}

}  // namespace zenvor
