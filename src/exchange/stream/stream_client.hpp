// The websocket client of one exchange account: keeps one stream open through the exchange's
// StreamProtocol (preparation, opening messages, keep-alive, replies, packed frames), hands what the
// stream tells to its owner and opens it again after growing delays when it drops. Delays, pings and
// the silence limit run on the engine's Clock; the socket work runs on a thread of the connection's own.
// Threads: construct, start and stop from one owner thread; handlers run on the client's own clock
// thread, one at a time; up() and stats() are safe from any thread.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "common/thread_annotations.hpp"
#include "exchange/client/exchange_client.hpp"
#include "exchange/client/http_transport.hpp"
#include "exchange/stream/order_stream.hpp"
#include "exchange/stream/stream_protocol.hpp"
#include "exchange/stream/waker.hpp"

namespace zenvor {
class Clock;
}

namespace zenvor::stream {

class WebsocketConnection;

// Which stream of the exchange the client keeps open.
struct StreamTarget {
  Credentials credentials;           // the account's private stream
  std::vector<std::string> symbols;  // not empty: the public ticker stream of these symbols instead
};

struct StreamClientOptions {
  std::chrono::milliseconds first_delay{1'000};  // before opening again after a failure
  std::chrono::milliseconds max_delay{60'000};   // the delay doubles up to this
  // Wall time the connect and the handshakes may take before the attempt counts as failed.
  std::chrono::milliseconds handshake_timeout{10'000};
};

struct StreamStats {
  std::int64_t attempts = 0;     // connections tried
  std::int64_t connections = 0;  // connections opened
  std::int64_t messages = 0;
  std::int64_t dropped = 0;  // messages that could not be read (a packed frame corrupt or too large)
  std::int64_t pings = 0;
  std::int64_t pongs = 0;
  std::string last_error;            // why the last connection ended or failed
  std::int64_t next_attempt_ms = 0;  // while a delay is waited out: when it ends; 0 otherwise
};

// Up means open and, where the endpoint sends opening messages, confirmed by the server
// (StreamEvent::subscribed).
class StreamClient final : public OrderStream {
 public:
  StreamClient(std::shared_ptr<const StreamProtocol> protocol, StreamTarget target,
               std::shared_ptr<HttpTransport> transport, std::shared_ptr<Clock> clock,
               StreamClientOptions options = {});
  ~StreamClient() override;  // stops
  StreamClient(const StreamClient&) = delete;
  StreamClient& operator=(const StreamClient&) = delete;

  void start(EventHandler on_event, StateHandler on_state) override;
  // Ends the connection and the client's thread at once, whatever delay it waits out.
  void stop() override;

  bool up() const override { return up_.load(); }
  StreamStats stats() const;

 private:
  enum class Ending { failed, dropped, renew, stopped };

  void run(std::stop_token stop);
  Ending connection(std::stop_token stop);
  void set_up(bool up);
  void note(const std::string& why);
  void drop_message(const std::string& why);
  HttpResponse send_preparation(const HttpRequest& request);

  // Constant after construction
  const std::shared_ptr<const StreamProtocol> protocol_;
  const StreamTarget target_;
  const std::shared_ptr<HttpTransport> transport_;
  const std::shared_ptr<Clock> clock_;
  const StreamClientOptions options_;
  // Set by start, before the thread that reads them
  EventHandler on_event_;
  StateHandler on_state_;

  std::atomic<bool> up_{false};
  Waker news_;  // the connection has news

  mutable Mutex mutex_;
  // Guarded by mutex_
  StreamStats stats_ GUARDED_BY(mutex_);

  // Built before the thread and ended after it.
  std::unique_ptr<WebsocketConnection> connection_;
  std::jthread thread_;
};

}  // namespace zenvor::stream
