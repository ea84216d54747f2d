// OKX answers into every OKX parser and the error table.
#include "exchange/connectors/okx/okx_errors.hpp"
#include "exchange/connectors/okx/okx_parse.hpp"
#include "parser_fuzz.hpp"

namespace ok = zenvor::connectors::okx;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const std::vector<zenvor::fuzz::Parser> kParsers{
      [](const auto& j) { ok::parse_server_time(j); },
      [](const auto& j) { ok::parse_markets(j); },
      [](const auto& j) { ok::parse_tickers(j); },
      [](const auto& j) { ok::parse_balance(j); },
      [](const auto& j) { ok::parse_td_mode(j); },
      [](const auto& j) { ok::parse_order(j); },
      [](const auto& j) { ok::parse_orders(j); },
      [](const auto& j) { ok::parse_ack(j); },
      [](const auto& j) { ok::parse_candles(j); },
      [](const auto& j) {
        zenvor::HttpResponse r;
        r.status = 200;
        ok::failure_of(r, j);
      },
  };
  zenvor::fuzz::run_parsers(data, size, kParsers);
  return 0;
}
