// Websocket messages into the six exchanges' stream parsers (as they come, and unpacked where they
// are gzip-packed frames), and token answers into KuCoin's endpoint. A parser never throws and gives
// only sane records: an order has an id and one of our three statuses, and no number is infinite or
// NaN. Unpacking never gives more than its cap. A token answer ends in an endpoint or a ClientError.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "exchange/client/client_error.hpp"
#include "exchange/stream/inflate.hpp"
#include "exchange/stream/stream_protocol.hpp"

namespace {

using zenvor::stream::StreamProtocol;

bool finite(double v) {
  return std::isfinite(v);
}
bool finite(const std::optional<double>& v) {
  return !v || std::isfinite(*v);
}

void check(const zenvor::stream::StreamEvent& ev) {
  for (const auto& u : ev.orders) {
    const auto& o = u.order;
    if (o.id.empty() || !finite(o.price) || !finite(o.amount) || !finite(o.filled) || !finite(o.cost) ||
        (o.fee && !finite(o.fee->cost))) {
      __builtin_trap();
    }
  }
  for (const auto& [currency, entry] : ev.balances) {
    if (currency.empty() || !finite(entry.free) || !finite(entry.used) || !finite(entry.total))
      __builtin_trap();
  }
  for (const auto& t : ev.tickers) {
    if (!finite(t.last)) __builtin_trap();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const std::vector<std::unique_ptr<StreamProtocol>> kProtocols = [] {
    std::vector<std::unique_ptr<StreamProtocol>> all;
    for (const char* id : {"binance", "okx", "bybit", "gate", "huobi", "kucoin"}) {
      all.push_back(
          zenvor::stream::make_stream_protocol(id, {}, {}, [](const std::string& id) { return id; }));
    }
    return all;
  }();
  const std::string_view message(reinterpret_cast<const char*>(data), size);
  for (const auto& protocol : kProtocols) check(protocol->parse(message));

  constexpr std::size_t kCap = std::size_t{1} << 16;
  std::string why;
  if (const auto text = zenvor::stream::inflate_gzip(message, kCap, why)) {
    if (text->size() > kCap) __builtin_trap();
    for (const auto& protocol : kProtocols) check(protocol->parse(*text));
  }

  zenvor::HttpResponse answer;
  answer.status = 200;
  answer.body = std::string(message);
  for (const auto& protocol : kProtocols) {
    if (protocol->exchange_id() != "kucoin") continue;
    try {
      protocol->private_endpoint({}, 0, answer);
      protocol->prepared_ticker_endpoint({"BTC-USDT"}, 0, answer);
    } catch (const zenvor::ClientError&) {
      // A refusal or an answer without a token.
    }
  }
  return 0;
}
