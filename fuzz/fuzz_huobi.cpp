// Huobi answers into every Huobi parser and the error table, under each status it may come with.
#include "exchange/connectors/huobi/huobi_errors.hpp"
#include "exchange/connectors/huobi/huobi_parse.hpp"
#include "parser_fuzz.hpp"

namespace hb = zenvor::connectors::huobi;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const std::vector<zenvor::fuzz::Parser> kParsers{
      [](const auto& j) { hb::parse_time(j); },
      [](const auto& j) { hb::parse_markets(j); },
      [](const auto& j) {
        hb::parse_tickers(j, {{"btcusdt", "BTC/USDT"}});
      },
      [](const auto& j) { hb::parse_spot_account_id(j); },
      [](const auto& j) { hb::parse_balance(j); },
      [](const auto& j) { hb::parse_order(j, "BTC/USDT"); },
      [](const auto& j) { hb::parse_orders(j, "BTC/USDT"); },
      [](const auto& j) {
        hb::parse_any_pair_orders(j, [](const std::string& id) { return id == "btcusdt" ? "BTC/USDT" : id; });
      },
      [](const auto& j) { hb::parse_created_id(j); },
      [](const auto& j) { hb::parse_candles(j); },
      zenvor::fuzz::under_each_status(&hb::failure_of),
  };
  zenvor::fuzz::run_parsers(data, size, kParsers);
  return 0;
}
