// The connector test kit: what the shared connector suite needs to know about one exchange. Each
// connector's test file fills one in and registers it with
//   INSTANTIATE_TEST_SUITE_P(Name, ConnectorContract, ::testing::Values(name_kit()), kit_name);
// (and the same for ConnectorConcurrency), so a new connector joins the suite without editing it.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string>

#include <gtest/gtest.h>

#include "common/clock.hpp"
#include "exchange/client/exchange_client.hpp"
#include "recorded_transport.hpp"

namespace zenvor::testkit {

struct ConnectorTestKit {
  std::string id;      // the factory's name: "binance"
  std::string symbol;  // the pair the recorded answers are about: "BTC/USDT"
  bool uses_password = false;
  // How the connector's market precision reads; tick sizes unless the exchange counts decimals.
  PrecisionMode precision_mode = PrecisionMode::tick_size;
  // Exchanges without a testnet refuse the switch instead of trading live.
  bool has_testnet = true;

  // Installs a success answer for every operation and for the time endpoint.
  std::function<void(RecordedTransport&)> record;
  std::string time_path;
  std::function<HttpResponse(std::int64_t server_ms)> time_answer;

  // A signed GET the suite uses for fault injection (the balance).
  std::string balance_path;
  int balance_per_window = 0;  // balance requests the exchange allows per window
  std::int64_t window_ms = 0;
  // The timestamp a signed request carries (ms).
  std::function<std::optional<std::int64_t>(const HttpRequest&)> timestamp_of;

  HttpResponse timestamp_rejected;  // the exchange's answer to a stale timestamp
  HttpResponse throttled;           // its answer to too many requests
  std::optional<std::int64_t> throttled_retry_after_ms;  // the hint it gives, if any
  // An error answer whose message is `text`.
  std::function<HttpResponse(const std::string& text)> error_saying;
  // Whether a request went to the exchange's testnet or demo trading.
  std::function<bool(const HttpRequest&)> is_testnet;
};

// gtest prints a parameter with this instead of its bytes.
inline void PrintTo(const ConnectorTestKit& kit, std::ostream* os) {
  *os << kit.id;
}

inline std::string kit_name(const ::testing::TestParamInfo<ConnectorTestKit>& info) {
  return info.param.id;
}

inline Credentials kit_credentials() {
  return {"kit-api-key-4711", "kit-secret-0815-xyz", "kit-pass-phrase-42"};
}

// A client of the kit's exchange over a RecordedTransport filled by the kit, on a virtual clock.
class ConnectorKitFixture : public ::testing::TestWithParam<ConnectorTestKit> {
 protected:
  void SetUp() override {
    recorded = std::make_shared<RecordedTransport>(clock.get());
    GetParam().record(*recorded);
  }

  std::unique_ptr<ExchangeClient> make(std::shared_ptr<HttpTransport> transport = nullptr,
                                       ClientOptions options = {}) {
    ClientConfig config;
    config.credentials = kit_credentials();
    config.options = std::move(options);
    config.clock = clock;
    config.transport = transport ? std::move(transport) : recorded;
    return make_rest_client(GetParam().id, config);
  }

  std::shared_ptr<VirtualClock> clock = std::make_shared<VirtualClock>(1'700'000'000'000);
  std::shared_ptr<RecordedTransport> recorded;
};

class ConnectorContract : public ConnectorKitFixture {};
class ConnectorConcurrency : public ConnectorKitFixture {};

}  // namespace zenvor::testkit
