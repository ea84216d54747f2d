#include "exchange/client/exchange_client.hpp"

#include <algorithm>
#include <map>

#include "exchange/connectors/connectors.hpp"

namespace zenvor {
namespace {

using Maker = std::unique_ptr<ExchangeClient> (*)(const ClientConfig&);

const std::map<std::string, Maker>& makers() {
  static const std::map<std::string, Maker> kMakers{
      {"binance", &connectors::make_binance_client}, {"okx", &connectors::make_okx_client},
      {"bybit", &connectors::make_bybit_client},     {"gate", &connectors::make_gate_client},
      {"huobi", &connectors::make_huobi_client},     {"kucoin", &connectors::make_kucoin_client},
  };
  return kMakers;
}

}  // namespace

const std::vector<std::string>& client_exchanges() {
  static const std::vector<std::string> kIds{"binance", "okx", "bybit", "gate", "huobi", "kucoin"};
  return kIds;
}

bool client_knows(const std::string& exchange_id) {
  const auto& ids = client_exchanges();
  return std::find(ids.begin(), ids.end(), exchange_id) != ids.end();
}

std::unique_ptr<ExchangeClient> make_rest_client(const std::string& exchange_id, const ClientConfig& config) {
  auto it = makers().find(exchange_id);
  if (it == makers().end()) {
    throw ClientError(ClientErrorKind::not_supported, "exchange " + exchange_id + " is not known");
  }
  return it->second(config);
}

}  // namespace zenvor
