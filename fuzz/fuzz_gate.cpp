// Fuzzes the Gate parsers and error mapping: any input either parses or fails as a ClientError.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "exchange/connectors/common/json_read.hpp"
#include "exchange/connectors/gate/gate_errors.hpp"
#include "exchange/connectors/gate/gate_parse.hpp"

namespace {

template <typename F>
void guarded(F&& f) {
  try {
    f();
  } catch (const zenvor::ClientError&) {
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace zenvor::connectors;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const Json body = parse_json(text);
  for (int status : {200, 400, 429, 503}) {
    const zenvor::HttpResponse response{status, {{"Retry-After", "1"}}, std::string(text), ""};
    gate::failure_of(response, body);
  }
  guarded([&] { gate::parse_markets(body); });
  guarded([&] { gate::parse_tickers(body, {{"BTC_USDT", "BTC/USDT"}}); });
  guarded([&] { gate::parse_balance(body); });
  guarded([&] { gate::parse_order(body); });
  guarded([&] { gate::parse_orders(body); });
  guarded([&] { gate::parse_candles(body); });
  guarded([&] { gate::parse_time(body); });
  return 0;
}
