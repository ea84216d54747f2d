// Binance answers into every Binance parser and the error table.
#include "exchange/connectors/binance/binance_errors.hpp"
#include "exchange/connectors/binance/binance_parse.hpp"
#include "parser_fuzz.hpp"

namespace bn = zenvor::connectors::binance;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const bn::SymbolOf kSymbol = [](const std::string& id) { return id; };
  static const std::vector<zenvor::fuzz::Parser> kParsers{
      [](const auto& j) { bn::parse_server_time(j); },
      [](const auto& j) { bn::parse_markets(j); },
      [](const auto& j) { bn::parse_rate_limits(j); },
      [](const auto& j) { bn::parse_tickers(j, kSymbol); },
      [](const auto& j) { bn::parse_balance(j); },
      [](const auto& j) { bn::parse_order(j, kSymbol); },
      [](const auto& j) { bn::parse_orders(j, kSymbol); },
      [](const auto& j) { bn::parse_commission(j); },
      [](const auto& j) { bn::parse_candles(j); },
      [](const auto& j) {
        zenvor::HttpResponse r;
        r.status = 400;
        bn::failure_of(r, j);
      },
  };
  zenvor::fuzz::run_parsers(data, size, kParsers);
  return 0;
}
