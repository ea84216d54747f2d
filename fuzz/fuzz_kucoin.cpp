// KuCoin answers into every KuCoin parser and the error table, under each status it may come with.
#include "exchange/connectors/kucoin/kucoin_errors.hpp"
#include "exchange/connectors/kucoin/kucoin_parse.hpp"
#include "parser_fuzz.hpp"

namespace kc = zenvor::connectors::kucoin;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const std::vector<zenvor::fuzz::Parser> kParsers{
      [](const auto& j) { kc::parse_time(j); },
      [](const auto& j) { kc::parse_markets(j); },
      [](const auto& j) {
        kc::parse_tickers(j, {{"BTC-USDT", "BTC/USDT"}});
      },
      [](const auto& j) { kc::parse_hf_opened(j); },
      [](const auto& j) { kc::parse_balance(j); },
      [](const auto& j) { kc::parse_order(j); },
      [](const auto& j) { kc::parse_orders(j); },
      [](const auto& j) { kc::parse_symbols_with_open_orders(j); },
      [](const auto& j) { kc::parse_created_id(j); },
      [](const auto& j) { kc::parse_candles(j); },
      zenvor::fuzz::under_each_status(&kc::failure_of),
  };
  zenvor::fuzz::run_parsers(data, size, kParsers);
  return 0;
}
