#include "exchange/exchange_table.hpp"

#include <array>

#include "exchange/connectors/connectors.hpp"
#include "exchange/variants.hpp"

namespace zenvor {
namespace {

template <typename Variant>
std::shared_ptr<Exchange> make(const std::string& public_key, const std::string& secret_key,
                               const std::string& password, const ExchangeEnv& env, int /*key_version*/) {
  return std::make_shared<Variant>(public_key, secret_key, password, env);
}

// KuCoin signs with the version its key was made with.
std::shared_ptr<Exchange> make_kucoin(const std::string& public_key, const std::string& secret_key,
                                      const std::string& password, const ExchangeEnv& env, int key_version) {
  return std::make_shared<Kucoin>(public_key, secret_key, password, env, key_version);
}

constexpr std::array<ExchangeMakers, kExchangeInfo.size()> kMakers{{
    {"binance", &connectors::make_binance_client, &make<Binance>},
    {"okx", &connectors::make_okx_client, &make<Okx>},
    {"bybit", &connectors::make_bybit_client, &make<Bybit>},
    {"gate", &connectors::make_gate_client, &make<Gate>},
    {"huobi", &connectors::make_huobi_client, &make<Huobi>},
    {"kucoin", &connectors::make_kucoin_client, &make_kucoin},
}};

constexpr bool rows_match() {
  for (std::size_t i = 0; i < kMakers.size(); ++i) {
    if (kMakers[i].id != kExchangeInfo[i].id) return false;
  }
  return true;
}
static_assert(rows_match(), "kMakers follows kExchangeInfo row for row");

}  // namespace

const ExchangeMakers* exchange_makers(std::string_view id) {
  for (const ExchangeMakers& m : kMakers) {
    if (m.id == id) return &m;
  }
  return nullptr;
}

}  // namespace zenvor
