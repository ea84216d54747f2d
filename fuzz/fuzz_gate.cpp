// Gate answers into every Gate parser and the error table, under each status it may come with.
#include "exchange/connectors/gate/gate_errors.hpp"
#include "exchange/connectors/gate/gate_parse.hpp"
#include "parser_fuzz.hpp"

namespace gt = zenvor::connectors::gate;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const std::vector<zenvor::fuzz::Parser> kParsers{
      [](const auto& j) { gt::parse_time(j); },
      [](const auto& j) { gt::parse_markets(j); },
      [](const auto& j) {
        gt::parse_tickers(j, {{"BTC_USDT", "BTC/USDT"}});
      },
      [](const auto& j) { gt::parse_balance(j); },
      [](const auto& j) { gt::parse_order(j); },
      [](const auto& j) { gt::parse_orders(j); },
      [](const auto& j) { gt::parse_open_order_groups(j); },
      [](const auto& j) { gt::parse_candles(j); },
      [](const auto& j) { gt::parse_is_unified(j); },
      zenvor::fuzz::under_each_status(&gt::failure_of),
  };
  zenvor::fuzz::run_parsers(data, size, kParsers);
  return 0;
}
