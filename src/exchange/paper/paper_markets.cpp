#include "exchange/paper/paper_markets.hpp"

namespace zenvor::paper {
namespace {

BuiltInMarket make(const std::string& symbol, double tick, double step, double min_cost, double price,
                   double volatility) {
  BuiltInMarket m;
  Market& r = m.rules.market;
  r.symbol = symbol;
  const auto slash = symbol.find('/');
  r.base = symbol.substr(0, slash);
  r.quote = symbol.substr(slash + 1);
  r.exchange_symbol = r.base + r.quote;
  r.precision.price = tick;
  r.precision.amount = step;
  r.limits.amount.min = step;
  r.limits.amount.max = 9'000'000.0;
  r.limits.price.min = tick;
  r.limits.price.max = 1'000'000.0;
  r.limits.cost.min = min_cost;
  // The usual spot rate of 0.1 % for makers and takers, charged in the asset received.
  r.maker = 0.001;
  r.taker = 0.001;
  m.rules.fill_per_move = kPaperFillPerMove;
  m.reference_price = price;
  m.yearly_volatility = volatility;
  return m;
}

}  // namespace

const std::map<std::string, BuiltInMarket>& built_in_markets() {
  static const std::map<std::string, BuiltInMarket> kMarkets = [] {
    std::map<std::string, BuiltInMarket> m;
    for (const BuiltInMarket& b : {
             make("BTC/USDT", 0.01, 0.00001, 5.0, 90'000.0, 0.55),
             make("ETH/USDT", 0.01, 0.0001, 5.0, 3'000.0, 0.70),
             make("BNB/USDT", 0.01, 0.001, 5.0, 600.0, 0.60),
             make("SOL/USDT", 0.01, 0.001, 5.0, 150.0, 0.90),
             make("XRP/USDT", 0.0001, 0.1, 5.0, 2.0, 0.85),
             make("ADA/USDT", 0.0001, 0.1, 5.0, 0.6, 0.85),
             make("DOGE/USDT", 0.00001, 1.0, 5.0, 0.15, 1.00),
             make("ETH/BTC", 0.00001, 0.0001, 0.0001, 0.034, 0.50),
             make("BNB/BTC", 0.000001, 0.001, 0.0001, 0.0067, 0.50),
         }) {
      m.emplace(b.rules.market.symbol, b);
    }
    return m;
  }();
  return kMarkets;
}

std::map<std::string, SimMarket> built_in_rules() {
  std::map<std::string, SimMarket> rules;
  for (const auto& [symbol, m] : built_in_markets()) rules.emplace(symbol, m.rules);
  return rules;
}

}  // namespace zenvor::paper
