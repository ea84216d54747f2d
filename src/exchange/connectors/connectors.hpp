// Entry points of the six REST connectors, one per exchange folder beside this file.
#pragma once

#include <memory>

#include "exchange/client/exchange_client.hpp"

namespace zenvor::connectors {

std::unique_ptr<ExchangeClient> make_binance_client(const ClientConfig& config);
std::unique_ptr<ExchangeClient> make_okx_client(const ClientConfig& config);
std::unique_ptr<ExchangeClient> make_bybit_client(const ClientConfig& config);
std::unique_ptr<ExchangeClient> make_gate_client(const ClientConfig& config);
std::unique_ptr<ExchangeClient> make_huobi_client(const ClientConfig& config);
std::unique_ptr<ExchangeClient> make_kucoin_client(const ClientConfig& config);

}  // namespace zenvor::connectors
