// The six exchange variants of the adapter. Each differs from `Exchange` only in its client options,
// whether the API passphrase reaches the client, and how a pair's order history is fetched.
// Thread safety as for `Exchange`.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/exchange_key.hpp"
#include "exchange/exchange.hpp"

namespace zenvor {

class Binance : public Exchange {
 public:
  Binance(const std::string& public_key, const std::string& secret_key, const std::string& password = "",
          ExchangeEnv env = {});
};

class Huobi : public Exchange {
 public:
  Huobi(const std::string& public_key, const std::string& secret_key, const std::string& password = "",
        ExchangeEnv env = {});
};

// Open plus closed orders of the pair since the time, merged. Client failures reach the caller
// unchanged, without translation or retries.
class MergedHistoryExchange : public Exchange {
 public:
  using Exchange::Exchange;
  OrderList fetch_orders(const std::string& pair, std::int64_t since_ms) override;
};

class Gate : public MergedHistoryExchange {
 public:
  Gate(const std::string& public_key, const std::string& secret_key, const std::string& password = "",
       ExchangeEnv env = {});
};

class Kucoin : public MergedHistoryExchange {
 public:
  // `key_version`: the version the API key was made with, as KuCoin's key management shows it.
  Kucoin(const std::string& public_key, const std::string& secret_key, const std::string& password = "",
         ExchangeEnv env = {}, int key_version = kNewKeyVersion);
};

class Okx : public MergedHistoryExchange {
 public:
  Okx(const std::string& public_key, const std::string& secret_key, const std::string& password = "",
      ExchangeEnv env = {});
};

// Spot account; the history is asked for with the exchange's raw parameters (limit 90, startTime,
// the symbol without slash). Failures raise std::runtime_error "open_orders ERROR: ..." or
// "closed_orders ERROR: ...".
class Bybit : public Exchange {
 public:
  Bybit(const std::string& public_key, const std::string& secret_key, const std::string& password = "",
        ExchangeEnv env = {});
  OrderList fetch_orders(const std::string& pair, std::int64_t since_ms) override;

  static RawParams history_params(const std::string& pair, std::int64_t since_ms);
};

}  // namespace zenvor
