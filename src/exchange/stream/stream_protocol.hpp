// What an exchange's websocket streams speak: where to connect, what to send once connected, how to
// keep the connection alive, and how a message reads as order, balance and ticker updates. One
// protocol per exchange; the websocket client drives it and knows nothing of any exchange. Every
// function is pure over its arguments (the time is passed in), so log-in signatures and parsers are
// tested like the REST signers and parsers.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "exchange/client/exchange_client.hpp"
#include "exchange/client/http_transport.hpp"
#include "exchange/client/records.hpp"

namespace zenvor::stream {

// What one message said. Order updates carry what the message tells of the order in the unified
// record (status, filled, cost, fee, client order id); a field the message does not carry keeps its
// default, and `complete` says whether the record can replace the stored one as it stands.
struct OrderUpdate {
  Order order;
  bool complete = true;
};

struct StreamEvent {
  std::vector<OrderUpdate> orders;
  Balances balances;                   // currency -> entry, only the currencies the message names
  std::vector<Ticker> tickers;         // public ticker streams
  std::vector<std::string> replies;    // to send back at once (an answer to the server's own ping)
  bool welcomed = false;               // the server's greeting (KuCoin's "welcome")
  bool subscribed = false;             // the log-in or subscription was confirmed
  std::optional<std::string> refused;  // the server refused the log-in or subscription: its words
};

// How to keep a connection alive.
struct KeepAlive {
  std::chrono::milliseconds interval{20'000};  // send a ping this often
  std::string ping_text;                       // empty: websocket ping frames; else this text message
  // No message or pong for this long: the connection is dead and is opened again.
  std::chrono::milliseconds silence_limit{60'000};
};

// Where to connect and what to send once the connection is open, in order.
struct StreamEndpoint {
  std::string url;  // wss://host[:port]/path?query
  std::vector<std::string> on_open;
  KeepAlive keep_alive;
  // Some exchanges end a connection after a fixed time (a day); it is opened again before then.
  std::optional<std::chrono::milliseconds> max_age;
  // The opening messages wait for the server's greeting (StreamEvent::welcomed): KuCoin takes no
  // request before it.
  bool on_open_after_welcome = false;
  // The server sends its messages as gzip-packed binary frames (Huobi's market feed): the client
  // inflates each one and hands `parse` the text.
  bool gzip_frames = false;
};

// A REST call that must come before the connection (a listen key, a connection token). The client
// sends it through the connector's transport and hands the answer to `endpoint`.
struct Preparation {
  HttpRequest request;
  // Sent again this often while connected (a listen key's keep-alive), when set.
  std::optional<std::chrono::milliseconds> refresh_every;
};

class StreamProtocol {
 public:
  virtual ~StreamProtocol() = default;

  virtual std::string exchange_id() const = 0;  // "binance"

  // The private stream of the account (orders and balances). `credentials` sign the log-in.
  // When `preparation` returns a request, its answer is passed to `private_endpoint`.
  virtual std::optional<Preparation> preparation(const Credentials& credentials,
                                                 std::int64_t now_ms) const = 0;
  // Throws ClientError (client_error.hpp) when the preparation's answer is a refusal.
  virtual StreamEndpoint private_endpoint(const Credentials& credentials, std::int64_t now_ms,
                                          const std::optional<HttpResponse>& prepared) const = 0;

  // The public ticker stream of `symbols` (the exchange's own spelling), where the exchange has one.
  virtual std::optional<StreamEndpoint> ticker_endpoint(const std::vector<std::string>& symbols,
                                                        std::int64_t now_ms) const = 0;
  // Where the public stream also needs a REST call first (KuCoin's public connection token): the
  // call, and the endpoint built from its answer. Other exchanges need none and answer as above.
  virtual std::optional<Preparation> ticker_preparation(std::int64_t /*now_ms*/) const {
    return std::nullopt;
  }
  virtual std::optional<StreamEndpoint> prepared_ticker_endpoint(
      const std::vector<std::string>& symbols, std::int64_t now_ms,
      const std::optional<HttpResponse>& /*prepared*/) const {
    return ticker_endpoint(symbols, now_ms);
  }

  // Reads one text message of either stream. Never throws on bad input: a message that cannot be
  // read gives an empty event.
  virtual StreamEvent parse(std::string_view message) const = 0;
};

// The protocol of an exchange id, or nullptr for an exchange without streams (Paper). `options`
// choose the live or test addresses (`testnet`) and the REST base of the preparation (`base_url`);
// a non-empty `stream_base_url` (ws://127.0.0.1:port in tests) replaces the websocket host.
std::unique_ptr<StreamProtocol> make_stream_protocol(const std::string& exchange_id,
                                                     const ClientOptions& options,
                                                     const std::string& stream_base_url = {});

// The unified symbol (BTC/USDT) of an exchange market id (BTCUSDT, btcusdt); the id itself when
// the exchange does not list it.
using SymbolOf = std::function<std::string(const std::string& market_id)>;

// As above, with the market table's names for the exchanges whose messages spell a pair without a
// separator (Binance, Bybit, Huobi); without `symbol_of` their updates keep the exchange's spelling.
std::unique_ptr<StreamProtocol> make_stream_protocol(const std::string& exchange_id,
                                                     const ClientOptions& options,
                                                     const std::string& stream_base_url, SymbolOf symbol_of);

}  // namespace zenvor::stream
