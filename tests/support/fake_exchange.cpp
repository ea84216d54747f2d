#include "fake_exchange.hpp"

#include <httplib.h>

namespace zenvor::testkit {

FakeExchange::FakeExchange() : FakeExchange(nullptr) {}

FakeExchange::FakeExchange(std::shared_ptr<HttpTransport> backend)
    : backend_(std::move(backend)), server_(std::make_unique<httplib::Server>()) {
  auto handler = [this](const httplib::Request& req, httplib::Response& res) {
    Seen s;
    s.method = req.method;
    s.path = req.path;
    const auto q = req.target.find('?');
    s.query = q == std::string::npos ? std::string() : req.target.substr(q + 1);
    s.body = req.body;
    s.remote_port = req.remote_port;
    for (const auto& [k, v] : req.headers) s.headers.emplace_back(k, v);
    HttpRequest forwarded{s.method, base_url() + req.target, s.headers, s.body};
    std::unique_lock lock(mutex_);
    seen_.push_back(std::move(s));
    if (backend_) {
      lock.unlock();
      const HttpResponse r = backend_->send(forwarded);
      res.status = r.status == 0 ? 599 : r.status;
      std::string type = "application/json";
      for (const auto& [k, v] : r.headers) {
        if (k == "Content-Type") {
          type = v;
        } else {
          res.set_header(k, v);
        }
      }
      res.set_content(r.body, type);
      return;
    }
    auto it = answers_.find({req.method, req.path});
    if (it == answers_.end()) {
      res.status = 404;
      res.set_content("{\"error\":\"no such route\"}", "application/json");
      return;
    }
    res.status = it->second.status;
    std::string type = "application/json";
    for (const auto& [k, v] : it->second.headers) {
      if (k == "Content-Type") {
        type = v;  // an answer that is not JSON (a raw gzip stream) is not compressed again
      } else {
        res.set_header(k, v);
      }
    }
    res.set_content(it->second.body, type);
  };
  server_->Get(".*", handler);
  server_->Post(".*", handler);
  server_->Delete(".*", handler);
  server_->Put(".*", handler);
  port_ = server_->bind_to_any_port("127.0.0.1");
  thread_ = std::thread([this] { server_->listen_after_bind(); });
  // stop() only reaches a running loop: wait until it runs (microseconds; the socket already listens).
  while (!server_->is_running()) std::this_thread::yield();
}

FakeExchange::~FakeExchange() {
  server_->stop();
  if (thread_.joinable()) thread_.join();
}

std::string FakeExchange::base_url() const {
  return "http://127.0.0.1:" + std::to_string(port_);
}

void FakeExchange::on(const std::string& method, const std::string& path, int status, std::string body,
                      HttpHeaders headers) {
  HttpResponse r;
  r.status = status;
  r.body = std::move(body);
  r.headers = std::move(headers);
  std::lock_guard lock(mutex_);
  answers_[{method, path}] = std::move(r);
}

std::vector<FakeExchange::Seen> FakeExchange::seen() const {
  std::lock_guard lock(mutex_);
  return seen_;
}

}  // namespace zenvor::testkit
