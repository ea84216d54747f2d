#include "exchange/stream/stream_client.hpp"

#include <algorithm>
#include <exception>
#include <optional>
#include <utility>

#include "common/clock.hpp"
#include "common/logging.hpp"
#include "exchange/client/curl_transport.hpp"
#include "exchange/stream/inflate.hpp"
#include "exchange/stream/websocket_connection.hpp"

namespace zenvor::stream {

namespace {
using std::chrono::milliseconds;
using Kind = WebsocketConnection::News::Kind;

// What one packed frame may unpack to; a ticker or an order is a few hundred bytes.
constexpr std::size_t kInflatedMaxBytes = std::size_t{4} << 20;

bool has_news(const StreamEvent& e) {
  return !e.orders.empty() || !e.balances.empty() || !e.tickers.empty();
}
}  // namespace

StreamClient::StreamClient(std::shared_ptr<const StreamProtocol> protocol, StreamTarget target,
                           std::shared_ptr<HttpTransport> transport, std::shared_ptr<Clock> clock,
                           StreamClientOptions options)
    : protocol_(std::move(protocol)),
      target_(std::move(target)),
      transport_(transport ? std::move(transport) : std::make_shared<CurlTransport>()),
      clock_(std::move(clock)),
      options_(options) {}

StreamClient::~StreamClient() {
  stop();
}

void StreamClient::start(EventHandler on_event, StateHandler on_state) {
  if (thread_.joinable()) return;
  on_event_ = std::move(on_event);
  on_state_ = std::move(on_state);
  connection_ = std::make_unique<WebsocketConnection>([this] { news_.wake(); }, options_.handshake_timeout);
  thread_ = clock_->start_thread([this](std::stop_token stop) { run(std::move(stop)); });
}

void StreamClient::stop() {
  clock_->join(thread_);
  connection_.reset();
  set_up(false);
}

StreamStats StreamClient::stats() const {
  MutexLock lock(mutex_);
  return stats_;
}

void StreamClient::set_up(bool up) {
  if (up_.exchange(up) != up && on_state_) on_state_(up);
}

void StreamClient::note(const std::string& why) {
  {
    MutexLock lock(mutex_);
    stats_.last_error = why;
  }
  // The address is never logged: a listen key or token sits in it.
  logging::diagnostics()->info("{} stream: {}", protocol_->exchange_id(), why);
}

void StreamClient::drop_message(const std::string& why) {
  {
    MutexLock lock(mutex_);
    ++stats_.dropped;
  }
  logging::diagnostics()->warn("{} stream: a message was dropped: {}", protocol_->exchange_id(), why);
}

HttpResponse StreamClient::send_preparation(const HttpRequest& request) {
  HttpResponse response;
  clock_->blocking([&] { response = transport_->send(request); });
  return response;
}

void StreamClient::run(std::stop_token stop) {
  milliseconds delay = options_.first_delay;
  while (!stop.stop_requested()) {
    const Ending ending = connection(stop);
    set_up(false);
    if (ending == Ending::stopped) break;
    if (ending == Ending::renew) continue;
    if (ending == Ending::dropped) delay = options_.first_delay;
    {
      MutexLock lock(mutex_);
      stats_.next_attempt_ms = clock_->now_ms() + delay.count();
    }
    const bool waited = clock_->sleep_for(delay, stop);
    {
      MutexLock lock(mutex_);
      stats_.next_attempt_ms = 0;
    }
    if (!waited) break;
    delay = std::min(delay * 2, options_.max_delay);
  }
  connection_->close();
}

StreamClient::Ending StreamClient::connection(std::stop_token stop) {
  {
    MutexLock lock(mutex_);
    ++stats_.attempts;
  }
  std::int64_t now = clock_->now_ms();
  std::optional<Preparation> preparation;
  StreamEndpoint endpoint;
  try {
    const bool tickers_only = !target_.symbols.empty();
    preparation =
        tickers_only ? protocol_->ticker_preparation(now) : protocol_->preparation(target_.credentials, now);
    std::optional<HttpResponse> prepared;
    if (preparation) {
      prepared = send_preparation(preparation->request);
      if (stop.stop_requested()) return Ending::stopped;
    }
    if (!tickers_only) {
      endpoint = protocol_->private_endpoint(target_.credentials, now, prepared);
    } else {
      auto tickers = protocol_->prepared_ticker_endpoint(target_.symbols, now, prepared);
      if (!tickers) {
        note("no ticker stream");
        return Ending::failed;
      }
      endpoint = std::move(*tickers);
    }
  } catch (const std::exception& e) {
    note(std::string("preparation failed: ") + e.what());
    return Ending::failed;
  }

  const KeepAlive& keep = endpoint.keep_alive;
  const milliseconds interval = std::max(keep.interval, milliseconds(1));
  connection_->open(endpoint.url);
  bool open = false;
  bool opening_sent = false;
  bool up = false;
  std::int64_t opened_at = now;
  std::int64_t last_heard = now;
  std::int64_t next_ping = now;
  std::int64_t next_refresh = now;
  const auto ended = [&](Ending how, const std::string& why) {
    note(why);
    connection_->close();
    return how == Ending::failed && up ? Ending::dropped : how;
  };
  const auto send_opening = [&] {
    opening_sent = true;
    for (const auto& text : endpoint.on_open) connection_->send_text(text);
    if (endpoint.on_open.empty()) {
      up = true;
      set_up(true);
    }
  };

  while (true) {
    for (auto& news : connection_->take_news()) {
      now = clock_->now_ms();
      switch (news.kind) {
        case Kind::opened: {
          open = true;
          opened_at = last_heard = now;
          next_ping = now + interval.count();
          if (preparation && preparation->refresh_every)
            next_refresh = now + preparation->refresh_every->count();
          {
            MutexLock lock(mutex_);
            ++stats_.connections;
          }
          if (!endpoint.on_open_after_welcome) send_opening();
          break;
        }
        case Kind::message:
        case Kind::binary: {
          last_heard = now;
          {
            MutexLock lock(mutex_);
            ++stats_.messages;
          }
          if (news.kind == Kind::binary && endpoint.gzip_frames) {
            std::string why;
            auto text = inflate_gzip(news.text, kInflatedMaxBytes, why);
            if (!text) {
              drop_message(why);
              break;
            }
            news.text = std::move(*text);
          }
          StreamEvent event = protocol_->parse(news.text);
          for (auto& reply : event.replies) connection_->send_text(std::move(reply));
          if (event.refused) return ended(Ending::failed, "refused: " + *event.refused);
          if (event.welcomed && !opening_sent) send_opening();
          if (event.subscribed && !up) {
            up = true;
            set_up(true);
          }
          if (has_news(event) && on_event_) on_event_(event);
          break;
        }
        case Kind::pong: {
          last_heard = now;
          MutexLock lock(mutex_);
          ++stats_.pongs;
          break;
        }
        case Kind::closed:
          return ended(Ending::failed, news.text);
      }
    }

    now = clock_->now_ms();
    // Before the connection opens the handshake timeout of the connection bounds the wait.
    std::int64_t next = now + Clock::kMaxSleepMs;
    if (open) {
      if (now - last_heard >= keep.silence_limit.count()) {
        return ended(Ending::failed, "no message for " + std::to_string(now - last_heard) + " ms");
      }
      if (endpoint.max_age && now - opened_at >= endpoint.max_age->count()) {
        return ended(Ending::renew, "renewed after " + std::to_string(now - opened_at) + " ms");
      }
      if (now >= next_ping) {
        if (keep.ping_text.empty()) {
          connection_->send_ping();
        } else {
          connection_->send_text(keep.ping_text);
        }
        MutexLock lock(mutex_);
        ++stats_.pings;
        next_ping = now + interval.count();
      }
      if (preparation && preparation->refresh_every && now >= next_refresh) {
        const HttpResponse answer = send_preparation(preparation->request);
        if (answer.status < 200 || answer.status >= 300) {
          note("keep-alive of the stream's key failed: " +
               (answer.status == 0 ? answer.error : "HTTP " + std::to_string(answer.status)));
        }
        now = clock_->now_ms();
        next_refresh = now + std::max<std::int64_t>(preparation->refresh_every->count(), 1);
      }
      next = std::min({last_heard + keep.silence_limit.count(), next_ping,
                       endpoint.max_age ? opened_at + endpoint.max_age->count() : next});
      if (preparation && preparation->refresh_every) next = std::min(next, next_refresh);
    }
    if (!news_.wait(*clock_, milliseconds(next - now), stop)) {
      connection_->close();
      return Ending::stopped;
    }
  }
}

}  // namespace zenvor::stream
