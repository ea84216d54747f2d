// Test transports. RecordedTransport answers from recorded bodies by method and path and keeps every
// request; FaultyTransport wraps another one and makes the next requests fail. Both are safe from
// several threads.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "exchange/client/http_transport.hpp"

namespace zenvor {
class Clock;
}

namespace zenvor::testkit {

// A request as it was sent, with the time of the transport's clock (0 without one).
struct SentRequest {
  HttpRequest request;
  std::int64_t at_ms = 0;
};

HttpResponse json_response(const nlohmann::json& body, int status = 200, HttpHeaders headers = {});

class RecordedTransport final : public HttpTransport {
 public:
  explicit RecordedTransport(const Clock* clock = nullptr) : clock_(clock) {}

  // The standing answer for `method` `path` (the URL's path, no query).
  void on(const std::string& method, const std::string& path, HttpResponse response);
  void on_json(const std::string& method, const std::string& path, const nlohmann::json& body) {
    on(method, path, json_response(body));
  }
  // A one-time answer served before the standing one (several queue up in order).
  void once(const std::string& method, const std::string& path, HttpResponse response);
  // Every request except those to `except_path` gets this answer (malformed-answer sweeps).
  void answer_all(HttpResponse response, std::string except_path = {});

  // Requests without an answer get status 0 and an error naming them.
  HttpResponse send(const HttpRequest& request) override;

  std::vector<SentRequest> sent() const;
  std::vector<SentRequest> sent_to(const std::string& path) const;
  void clear_sent();

 private:
  const Clock* clock_;
  mutable std::mutex mutex_;
  std::map<std::pair<std::string, std::string>, HttpResponse> standing_;
  std::map<std::pair<std::string, std::string>, std::deque<HttpResponse>> once_;
  std::optional<HttpResponse> all_;
  std::string all_except_;
  std::vector<SentRequest> sent_;
};

class FaultyTransport final : public HttpTransport {
 public:
  explicit FaultyTransport(std::shared_ptr<HttpTransport> inner) : inner_(std::move(inner)) {}

  // The next `n` requests fail without reaching the inner transport: status 0 (no answer) or the
  // given HTTP status with `body` and `headers`.
  void fail_next(int n, int status = 0, std::string body = {}, HttpHeaders headers = {});
  int failures_left() const;
  int failed() const;  // failures served so far

  HttpResponse send(const HttpRequest& request) override;

 private:
  std::shared_ptr<HttpTransport> inner_;
  mutable std::mutex mutex_;
  int left_ = 0;
  int failed_ = 0;
  HttpResponse failure_;
};

// The path of a URL without its query ("/api/v3/order").
std::string path_of(const std::string& url);
// Query or form parameters, decoded, in order.
std::vector<std::pair<std::string, std::string>> params_of(const std::string& query_or_form);
// The query part of a URL ("" when none).
std::string query_of(const std::string& url);
// A header's value ("" when absent), names compared without case.
std::string header_of(const HttpRequest& request, const std::string& name);

// tests/fixtures/exchanges/<relative> as JSON.
nlohmann::json load_exchange_fixture(const std::string& relative);

}  // namespace zenvor::testkit
