// A local HTTP server on 127.0.0.1 that plays an exchange for wire-level tests: it answers by
// method and path and keeps every request it saw. Started by the test, stopped on destruction.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "exchange/client/http_transport.hpp"

namespace httplib {
class Server;
}

namespace zenvor::testkit {

class FakeExchange {
 public:
  struct Seen {
    std::string method;
    std::string path;
    std::string query;  // raw, as sent
    std::string body;
    HttpHeaders headers;
    int remote_port = -1;  // the same port for requests over one kept-alive connection
  };

  FakeExchange();
  // Answers every request from `backend` (a RecordedTransport filled with an exchange's answers).
  explicit FakeExchange(std::shared_ptr<HttpTransport> backend);
  ~FakeExchange();
  FakeExchange(const FakeExchange&) = delete;
  FakeExchange& operator=(const FakeExchange&) = delete;

  std::string base_url() const;  // http://127.0.0.1:<port>

  void on(const std::string& method, const std::string& path, int status, std::string body,
          HttpHeaders headers = {});

  std::vector<Seen> seen() const;

 private:
  std::shared_ptr<HttpTransport> backend_;
  std::unique_ptr<httplib::Server> server_;
  int port_ = 0;
  std::thread thread_;
  mutable std::mutex mutex_;
  std::map<std::pair<std::string, std::string>, HttpResponse> answers_;
  std::vector<Seen> seen_;
};

}  // namespace zenvor::testkit
