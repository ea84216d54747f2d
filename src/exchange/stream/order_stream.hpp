// A source of pushed account updates (orders, balances): the websocket client of a real exchange, or
// the simulated exchange's own feed. The adapter's order feed reads either through this.
// Threads: start and stop from one owner thread; handlers run on the stream's own clock thread, one
// at a time; up() is safe from any thread.
#pragma once

#include <functional>

#include "exchange/stream/stream_protocol.hpp"

namespace zenvor::stream {

class OrderStream {
 public:
  using EventHandler = std::function<void(const StreamEvent&)>;
  // The stream came up (true) or went down (false). While it is down updates are lost: whoever reads
  // the stream asks the exchange for what happened meanwhile once it is up again.
  using StateHandler = std::function<void(bool up)>;

  virtual ~OrderStream() = default;
  virtual void start(EventHandler on_event, StateHandler on_state) = 0;
  // Ends the stream's thread at once, whatever it waits for; no handler runs after it returns.
  virtual void stop() = 0;
  virtual bool up() const = 0;
};

}  // namespace zenvor::stream
