// Bybit answers into every Bybit parser and the error table.
#include "exchange/connectors/bybit/bybit_errors.hpp"
#include "exchange/connectors/bybit/bybit_parse.hpp"
#include "parser_fuzz.hpp"

namespace bb = zenvor::connectors::bybit;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const bb::SymbolOf kSymbol = [](const std::string& id) { return id; };
  static const std::vector<zenvor::fuzz::Parser> kParsers{
      [](const auto& j) { bb::parse_server_time(j); },
      [](const auto& j) { bb::parse_markets(j); },
      [](const auto& j) { bb::parse_tickers(j, kSymbol); },
      [](const auto& j) { bb::parse_balance(j); },
      [](const auto& j) { bb::parse_order(j, kSymbol); },
      [](const auto& j) { bb::parse_orders(j, kSymbol); },
      [](const auto& j) { bb::parse_ack(j); },
      [](const auto& j) { bb::parse_candles(j); },
      [](const auto& j) {
        zenvor::HttpResponse r;
        r.status = 200;
        r.headers = {{"X-Bapi-Limit-Reset-Timestamp", "1700000001500"}};
        bb::failure_of(r, j);
      },
  };
  zenvor::fuzz::run_parsers(data, size, kParsers);
  return 0;
}
