// The connector test kit: what the shared connector suite needs to know about one exchange. Each
// connector's test file fills one in and registers it with
//   INSTANTIATE_TEST_SUITE_P(Name, ConnectorContract, ::testing::Values(name_kit()), kit_name);
// (and the same for ConnectorConcurrency), so a new connector joins the suite without editing it.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <span>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/clock.hpp"
#include "exchange/client/exchange_client.hpp"
#include "exchange/connectors/common/failure.hpp"
#include "exchange/connectors/common/json_read.hpp"
#include "exchange/connectors/common/order_tools.hpp"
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

  HttpResponse timestamp_rejected;                       // the exchange's answer to a stale timestamp
  HttpResponse throttled;                                // its answer to too many requests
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

// A client of exchange `id` with the kit's keys, on `clock`, over `transport`.
inline std::unique_ptr<ExchangeClient> kit_client(const std::string& id, std::shared_ptr<Clock> clock,
                                                  std::shared_ptr<HttpTransport> transport,
                                                  ClientOptions options = {}) {
  ClientConfig config;
  config.credentials = kit_credentials();
  config.options = std::move(options);
  config.clock = std::move(clock);
  config.transport = std::move(transport);
  return make_rest_client(id, config);
}

// A sent request's query parameters by name.
inline std::map<std::string, std::string> params(const SentRequest& sent) {
  std::map<std::string, std::string> out;
  for (const auto& [k, v] : params_of(query_of(sent.request.url))) out[k] = v;
  return out;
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
    return kit_client(GetParam().id, clock, transport ? std::move(transport) : recorded, std::move(options));
  }

  std::shared_ptr<VirtualClock> clock = std::make_shared<VirtualClock>(1'700'000'000'000);
  std::shared_ptr<RecordedTransport> recorded;
};

class ConnectorContract : public ConnectorKitFixture {};
class ConnectorConcurrency : public ConnectorKitFixture {};

// The base of one exchange's own client tests: a client over its kit's recorded answers, on a
// virtual clock, with `defaults` unless a test gives its own options.
class KitClientTest : public ::testing::Test {
 protected:
  explicit KitClientTest(const ConnectorTestKit& kit, ClientOptions defaults = {})
      : id_(kit.id), defaults_(std::move(defaults)) {
    kit.record(*recorded);
  }

  std::unique_ptr<ExchangeClient> make() { return make(defaults_); }
  std::unique_ptr<ExchangeClient> make(ClientOptions options) {
    return kit_client(id_, clock, recorded, std::move(options));
  }

  std::shared_ptr<VirtualClock> clock = std::make_shared<VirtualClock>(1'700'000'000'000);
  std::shared_ptr<RecordedTransport> recorded = std::make_shared<RecordedTransport>(clock.get());

 private:
  std::string id_;
  ClientOptions defaults_;
};

// One answer and what an error table must make of it.
struct FailureCase {
  HttpResponse response;
  std::optional<ClientErrorKind> kind;  // none: a success
  std::optional<std::int64_t> retry_after_ms = std::nullopt;
  bool timestamp_rejected = false;
};

// Checks each case against an exchange's failure_of(response, body).
template <typename FailureOf>
void expect_failures(FailureOf failure_of, std::span<const FailureCase> cases) {
  for (const auto& c : cases) {
    const auto f = failure_of(c.response, connectors::parse_json(c.response.body));
    ASSERT_EQ(f.has_value(), c.kind.has_value()) << c.response.body;
    if (!f) continue;
    EXPECT_EQ(f->kind, *c.kind) << c.response.body << " " << f->message;
    EXPECT_EQ(f->retry_after_ms, c.retry_after_ms) << c.response.body;
    EXPECT_EQ(f->timestamp_rejected, c.timestamp_rejected) << c.response.body;
  }
}

// Every row of an error table, put into the answer `answer_for(row)` builds, maps to the row's kind.
template <typename FailureOf, typename Row, typename AnswerFor>
void expect_table_rows(FailureOf failure_of, std::span<const Row> rows, AnswerFor answer_for) {
  for (const Row& row : rows) {
    const HttpResponse r = answer_for(row);
    const auto f = failure_of(r, connectors::parse_json(r.body));
    ASSERT_TRUE(f) << r.body;
    EXPECT_EQ(f->kind, row.kind) << r.body;
  }
}

// A read of the account's open orders whose pages never end (the standing answer for `path` always
// asks for more) fails as an exchange error after exactly the page bound of requests: never a list
// cut short.
inline void expect_fails_at_page_bound(ExchangeClient& client, RecordedTransport& recorded,
                                       const std::string& path) {
  recorded.clear_sent();
  try {
    client.fetch_all_open_orders();
    ADD_FAILURE() << "an endless list passed";
  } catch (const ClientError& e) {
    EXPECT_EQ(e.kind(), ClientErrorKind::exchange) << e.what();
  }
  EXPECT_EQ(recorded.sent_to(path).size(), static_cast<std::size_t>(connectors::kOpenOrderPages));
}

// Feeds every body (text that may not be JSON) to every parser: each either copes or fails with
// ClientError(exchange), never another kind or another exception.
inline void expect_malformed_fail_as_exchange(
    std::span<const char* const> bodies,
    std::span<const std::function<void(const nlohmann::json&)>> parsers) {
  for (const char* body : bodies) {
    for (const auto& parse : parsers) {
      try {
        parse(nlohmann::json::parse(body, nullptr, false));
      } catch (const ClientError& e) {
        EXPECT_EQ(e.kind(), ClientErrorKind::exchange) << body;
      }
    }
  }
}

// The exchange's own market rows ("info") of a stored markets table, as its market list answer holds them.
inline nlohmann::json market_infos(const std::string& exchange) {
  const nlohmann::json stored = load_exchange_fixture(exchange + "/markets.json");
  nlohmann::json rows = nlohmann::json::array();
  for (const auto& [symbol, m] : stored.items()) {
    if (m.is_object() && m.contains("info")) rows.push_back(m["info"]);
  }
  return rows;
}

}  // namespace zenvor::testkit
