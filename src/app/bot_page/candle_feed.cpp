#include "app/bot_page/candle_feed.hpp"

#include <map>
#include <mutex>

#include <QCoreApplication>
#include <QPointer>
#include <QThreadPool>

#include "common/clock.hpp"
#include "core/bot.hpp"
#include "exchange/exchange.hpp"

namespace zenvor::app {

namespace {
struct Cached {
  std::vector<Candle> candles;
  std::int64_t fetched_at_ms = 0;
};

std::mutex cache_mutex;
std::map<std::string, Cached> cache;  // guarded by cache_mutex

std::optional<Cached> cached(const std::string& key) {
  std::lock_guard lock(cache_mutex);
  auto it = cache.find(key);
  if (it == cache.end()) return std::nullopt;
  return it->second;
}
}  // namespace

CandleFeed::CandleFeed(std::shared_ptr<Bot> bot, Receiver receiver, QObject* parent)
    : QObject(parent), bot_(std::move(bot)), receiver_(std::move(receiver)) {}

void CandleFeed::clear_cache() {
  std::lock_guard lock(cache_mutex);
  cache.clear();
}

void CandleFeed::request(const std::string& timeframe) {
  auto adapter = bot_->exchange.get();
  if (!adapter) return;  // the bot has not found its exchange yet: the next tick asks again
  const std::string key = adapter->id() + " " + bot_->pair + " " + timeframe;
  const std::int64_t now = bot_->clock()->now_ms();
  const std::optional<Cached> known = cached(key);
  if (known) receiver_({timeframe, known->candles, {}});
  if ((known && now - known->fetched_at_ms < kFreshMs) || asking_ || now < next_ask_ms_) return;
  asking_ = true;
  QPointer<CandleFeed> self(this);
  auto job = [self, adapter, key, timeframe, pair = bot_->pair, clock = bot_->clock()] {
    std::optional<std::vector<Candle>> got;
    std::string error;
    try {
      got = adapter->ohlcv(pair, timeframe);
      if (!got) error = "the exchange refused the keys";
    } catch (const std::exception& e) {
      error = e.what();
    }
    const std::int64_t at = clock->now_ms();
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [self, key, timeframe, got = std::move(got), error = std::move(error), at]() mutable {
          if (self) self->take(key, timeframe, std::move(got), std::move(error), at);
        },
        Qt::QueuedConnection);
  };
  QThreadPool::globalInstance()->start(std::move(job));
}

void CandleFeed::take(const std::string& key, const std::string& timeframe,
                      std::optional<std::vector<Candle>> got, std::string error, std::int64_t at_ms) {
  asking_ = false;
  Answer answer;
  answer.timeframe = timeframe;
  answer.error = std::move(error);
  if (!got) next_ask_ms_ = at_ms + kRetryMs;
  if (got) {
    std::lock_guard lock(cache_mutex);
    cache[key] = Cached{*got, at_ms};
    answer.candles = std::move(*got);
  } else if (auto known = cached(key)) {
    answer.candles = known->candles;
  }
  receiver_(answer);
}

}  // namespace zenvor::app
