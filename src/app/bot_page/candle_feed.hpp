// The candles the price chart draws, asked of the bot's exchange on a pool thread and kept in one
// cache for the whole program (by exchange, pair and timeframe), so that reopening a page or a second
// bot on the same pair asks nothing new while the candles are fresh.
// GUI thread: request() and the answer callback; the cache is guarded by its own mutex.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QObject>

#include "exchange/client/records.hpp"

namespace zenvor {
class Bot;
}

namespace zenvor::app {

class CandleFeed : public QObject {
  Q_OBJECT

 public:
  // How long fetched candles count as fresh, in the bot's clock.
  static constexpr std::int64_t kFreshMs = 60'000;

  // After a failed ask, how long the feed waits before it asks again.
  static constexpr std::int64_t kRetryMs = 10'000;

  struct Answer {
    std::string timeframe;
    std::vector<Candle> candles;
    std::string error;  // why the last ask failed; the candles are then the ones known before
  };
  using Receiver = std::function<void(const Answer&)>;

  CandleFeed(std::shared_ptr<Bot> bot, Receiver receiver, QObject* parent = nullptr);

  // Answers at once from the cache when it holds the candles; asks the exchange on a pool thread when
  // they are missing or stale and no ask is under way, and answers again when it returns.
  void request(const std::string& timeframe);
  // Forgets every cached candle (tests).
  static void clear_cache();

 private:
  void take(const std::string& key, const std::string& timeframe, std::optional<std::vector<Candle>> got,
            std::string error, std::int64_t at_ms);

  std::shared_ptr<Bot> bot_;
  Receiver receiver_;
  bool asking_ = false;
  std::int64_t next_ask_ms_ = 0;  // after a failure: not before then
};

}  // namespace zenvor::app
