#include "recorded_transport.hpp"

#include <cctype>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "common/clock.hpp"
#include "exchange/client/url.hpp"

namespace zenvor::testkit {

HttpResponse json_response(const nlohmann::json& body, int status, HttpHeaders headers) {
  HttpResponse r;
  r.status = status;
  r.body = body.dump();
  r.headers = std::move(headers);
  r.headers.emplace_back("Content-Type", "application/json");
  return r;
}

void RecordedTransport::on(const std::string& method, const std::string& path, HttpResponse response) {
  std::lock_guard lock(mutex_);
  standing_[{method, path}] = std::move(response);
}

void RecordedTransport::once(const std::string& method, const std::string& path, HttpResponse response) {
  std::lock_guard lock(mutex_);
  once_[{method, path}].push_back(std::move(response));
}

void RecordedTransport::answer_all(HttpResponse response, std::string except_path) {
  std::lock_guard lock(mutex_);
  all_ = std::move(response);
  all_except_ = std::move(except_path);
}

HttpResponse RecordedTransport::send(const HttpRequest& request) {
  const std::string path = path_of(request.url);
  std::lock_guard lock(mutex_);
  sent_.push_back({request, clock_ ? clock_->now_ms() : 0});
  if (all_ && path != all_except_) return *all_;
  const auto key = std::make_pair(request.method, path);
  if (auto it = once_.find(key); it != once_.end() && !it->second.empty()) {
    HttpResponse r = std::move(it->second.front());
    it->second.pop_front();
    return r;
  }
  if (auto it = standing_.find(key); it != standing_.end()) return it->second;
  HttpResponse none;
  none.error = "no recorded answer for " + request.method + " " + path;
  return none;
}

std::vector<SentRequest> RecordedTransport::sent() const {
  std::lock_guard lock(mutex_);
  return sent_;
}

std::vector<SentRequest> RecordedTransport::sent_to(const std::string& path) const {
  std::lock_guard lock(mutex_);
  std::vector<SentRequest> out;
  for (const auto& s : sent_) {
    if (path_of(s.request.url) == path) out.push_back(s);
  }
  return out;
}

void RecordedTransport::clear_sent() {
  std::lock_guard lock(mutex_);
  sent_.clear();
}

void FaultyTransport::fail_next(int n, int status, std::string body, HttpHeaders headers) {
  std::lock_guard lock(mutex_);
  left_ = n;
  failure_ = HttpResponse{};
  failure_.status = status;
  failure_.body = std::move(body);
  failure_.headers = std::move(headers);
  if (status == 0) failure_.error = "connection reset (injected)";
}

int FaultyTransport::failures_left() const {
  std::lock_guard lock(mutex_);
  return left_;
}

int FaultyTransport::failed() const {
  std::lock_guard lock(mutex_);
  return failed_;
}

HttpResponse FaultyTransport::send(const HttpRequest& request) {
  {
    std::lock_guard lock(mutex_);
    if (left_ > 0) {
      --left_;
      ++failed_;
      return failure_;
    }
  }
  return inner_->send(request);
}

std::string path_of(const std::string& u) {
  std::string path = url::split(u).path;
  if (auto q = path.find('?'); q != std::string::npos) path.resize(q);
  return path;
}

std::string query_of(const std::string& u) {
  auto q = u.find('?');
  return q == std::string::npos ? std::string() : u.substr(q + 1);
}

std::vector<std::pair<std::string, std::string>> params_of(const std::string& text) {
  std::vector<std::pair<std::string, std::string>> out;
  std::size_t start = 0;
  while (start < text.size()) {
    auto end = text.find('&', start);
    if (end == std::string::npos) end = text.size();
    const std::string item = text.substr(start, end - start);
    const auto eq = item.find('=');
    if (!item.empty()) {
      out.emplace_back(url::decode(item.substr(0, eq)),
                       eq == std::string::npos ? "" : url::decode(item.substr(eq + 1)));
    }
    start = end + 1;
  }
  return out;
}

std::string header_of(const HttpRequest& request, const std::string& name) {
  auto lower = [](std::string s) {
    for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
  };
  for (const auto& [k, v] : request.headers) {
    if (lower(k) == lower(name)) return v;
  }
  return {};
}

nlohmann::json load_exchange_fixture(const std::string& relative) {
  const std::string path = std::string(ZENVOR_FIXTURES_DIR) + "/exchanges/" + relative;
  std::ifstream in(path);
  if (!in) throw std::runtime_error("fixture not found: " + path);
  std::stringstream text;
  text << in.rdbuf();
  return nlohmann::json::parse(text.str());
}

}  // namespace zenvor::testkit
