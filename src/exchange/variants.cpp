#include "exchange/variants.hpp"

#include <stdexcept>

#include "exchange/connectors/common/order_tools.hpp"

namespace zenvor {

Binance::Binance(const std::string& public_key, const std::string& secret_key, const std::string&,
                 ExchangeEnv env)
    : Exchange("binance", public_key, secret_key, "", std::move(env)) {}

Huobi::Huobi(const std::string& public_key, const std::string& secret_key, const std::string&,
             ExchangeEnv env)
    : Exchange("huobi", public_key, secret_key, "", std::move(env)) {}

Gate::Gate(const std::string& public_key, const std::string& secret_key, const std::string&, ExchangeEnv env)
    : MergedHistoryExchange("gate", public_key, secret_key, "", std::move(env)) {}

namespace {
ClientOptions with_key_version(int key_version) {
  ClientOptions options;
  options.api_key_version = std::to_string(key_version);
  return options;
}
}  // namespace

Kucoin::Kucoin(const std::string& public_key, const std::string& secret_key, const std::string& password,
               ExchangeEnv env, int key_version)
    : MergedHistoryExchange("kucoin", public_key, secret_key, password, std::move(env),
                            with_key_version(key_version)) {}

Okx::Okx(const std::string& public_key, const std::string& secret_key, const std::string& password,
         ExchangeEnv env)
    : MergedHistoryExchange("okx", public_key, secret_key, password, std::move(env)) {}

OrderList MergedHistoryExchange::fetch_orders(const std::string& pair, std::int64_t since_ms) {
  auto open = client().fetch_open_orders(pair, since_ms);
  auto closed = client().fetch_closed_orders(pair, since_ms);
  // Settles an order that filled between the two requests.
  return std::make_shared<const std::vector<Order>>(connectors::merge_orders(std::move(open), closed));
}

namespace {
ClientOptions spot_options() {
  ClientOptions options;
  options.default_type = "spot";
  return options;
}
}  // namespace

Bybit::Bybit(const std::string& public_key, const std::string& secret_key, const std::string&,
             ExchangeEnv env)
    : Exchange("bybit", public_key, secret_key, "", std::move(env), spot_options()) {}

RawParams Bybit::history_params(const std::string& pair, std::int64_t since_ms) {
  std::string symbol;
  for (char c : pair) {
    if (c != '/') symbol += c;
  }
  return RawParams{{"limit", "90"}, {"startTime", std::to_string(since_ms)}, {"symbol", symbol}};
}

OrderList Bybit::fetch_orders(const std::string& pair, std::int64_t since_ms) {
  const RawParams params = history_params(pair, since_ms);
  std::vector<Order> open;
  try {
    open = client().fetch_open_orders("", std::nullopt, params);
  } catch (const std::exception& e) {
    throw std::runtime_error("open_orders ERROR: " + redact(e.what()));
  }
  try {
    return std::make_shared<const std::vector<Order>>(
        connectors::merge_orders(std::move(open), client().fetch_closed_orders("", std::nullopt, params)));
  } catch (const std::exception& e) {
    throw std::runtime_error("closed_orders ERROR: " + redact(e.what()));
  }
}

}  // namespace zenvor
