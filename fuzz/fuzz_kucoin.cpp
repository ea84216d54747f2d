// Fuzzes the KuCoin parsers and error mapping: any input either parses or fails as a ClientError.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "exchange/connectors/common/json_read.hpp"
#include "exchange/connectors/kucoin/kucoin_errors.hpp"
#include "exchange/connectors/kucoin/kucoin_parse.hpp"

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
    kucoin::failure_of(response, body);
  }
  guarded([&] { kucoin::parse_markets(body); });
  guarded([&] { kucoin::parse_tickers(body, {{"BTC-USDT", "BTC/USDT"}}); });
  guarded([&] { kucoin::parse_balance(body); });
  guarded([&] { kucoin::parse_order(body); });
  guarded([&] { kucoin::parse_orders(body); });
  guarded([&] { kucoin::parse_candles(body); });
  guarded([&] { kucoin::parse_time(body); });
  guarded([&] { kucoin::parse_hf_opened(body); });
  guarded([&] { kucoin::parse_created_id(body); });
  return 0;
}
