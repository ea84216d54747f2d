// Fuzzes the Huobi parsers and error mapping: any input either parses or fails as a ClientError.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "exchange/connectors/common/json_read.hpp"
#include "exchange/connectors/huobi/huobi_errors.hpp"
#include "exchange/connectors/huobi/huobi_parse.hpp"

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
    huobi::failure_of(response, body);
  }
  guarded([&] { huobi::parse_markets(body); });
  guarded([&] { huobi::parse_tickers(body, {{"btcusdt", "BTC/USDT"}}); });
  guarded([&] { huobi::parse_balance(body); });
  guarded([&] { huobi::parse_order(body, "BTC/USDT"); });
  guarded([&] { huobi::parse_orders(body, "BTC/USDT"); });
  guarded([&] { huobi::parse_candles(body); });
  guarded([&] { huobi::parse_time(body); });
  guarded([&] { huobi::parse_spot_account_id(body); });
  guarded([&] { huobi::parse_created_id(body); });
  return 0;
}
