// Pieces the six stream protocols share: what each is built with, its addresses, JSON messages and
// the guard that keeps a parser from throwing. Internal to exchange/stream. Pure, safe from any
// thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <exception>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "exchange/connectors/common/json_read.hpp"
#include "exchange/stream/stream_protocol.hpp"

namespace zenvor::stream {

using Json = nlohmann::json;

struct StreamSettings {
  ClientOptions options;
  std::string stream_base_url;  // replaces the websocket host when set
  SymbolOf symbol_of;           // may be empty
};

// The live or the test address, on the replacement host when one is set. Throws
// ClientError(not_supported) for a testnet the exchange does not have (`test` empty).
std::string address(const StreamSettings& settings, std::string_view live, std::string_view test,
                    std::string_view exchange_name);
// `url` with its scheme, host and port replaced by `base` (ws://127.0.0.1:port) when `base` is set.
std::string on_host(const std::string& url, const std::string& base);

// The unified symbol of a market id spelt without a separator: the lookup's answer, else the id.
std::string unified(const StreamSettings& settings, const std::string& market_id);

// The message as one line of JSON (bytes that are not UTF-8 replaced rather than thrown on).
inline std::string text_of(const Json& message) {
  return message.dump(-1, ' ', false, Json::error_handler_t::replace);
}

// `items` in groups of at most `size`, in order.
std::vector<std::vector<std::string>> in_groups(const std::vector<std::string>& items, std::size_t size);

// Runs `read` over the message's JSON; a message that is not JSON, or that `read` cannot make sense
// of (whatever it throws), gives an empty event.
template <typename Read>
StreamEvent read_guarded(std::string_view message, Read&& read) noexcept {
  try {
    const Json doc = connectors::parse_json(message);
    if (doc.is_discarded()) return {};
    return read(doc);
  } catch (const std::exception&) {
    return {};
  }
}

// What every exchange's protocol shares: its settings, no REST call before the private stream
// (unless it says otherwise), and a parser that reads each message with `read` and never throws.
class StreamBase : public StreamProtocol {
 public:
  using Read = StreamEvent (*)(const Json& message, const StreamSettings& settings);

  StreamBase(std::string exchange_id, StreamSettings settings, Read read)
      : exchange_id_(std::move(exchange_id)), settings_(std::move(settings)), read_(read) {}

  std::string exchange_id() const override { return exchange_id_; }
  std::optional<Preparation> preparation(const Credentials&, std::int64_t) const override {
    return std::nullopt;
  }
  StreamEvent parse(std::string_view message) const override {
    return read_guarded(message, [this](const Json& doc) { return read_(doc, settings_); });
  }

 protected:
  const StreamSettings& settings() const { return settings_; }

 private:
  // Constant after construction
  const std::string exchange_id_;
  const StreamSettings settings_;
  const Read read_;
};

std::unique_ptr<StreamProtocol> make_binance_stream(StreamSettings settings);
std::unique_ptr<StreamProtocol> make_okx_stream(StreamSettings settings);
std::unique_ptr<StreamProtocol> make_bybit_stream(StreamSettings settings);
std::unique_ptr<StreamProtocol> make_gate_stream(StreamSettings settings);
std::unique_ptr<StreamProtocol> make_huobi_stream(StreamSettings settings);
std::unique_ptr<StreamProtocol> make_kucoin_stream(StreamSettings settings);

}  // namespace zenvor::stream
