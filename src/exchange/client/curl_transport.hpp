// The production HTTP transport: libcurl with TLS peer and host verification always on, a 10 s
// connect and 30 s whole-request timeout, gzip, a cap on the decoded answer, and kept-alive connections. One
// instance serves one connector; send() is safe from several threads (each call borrows an easy handle from a
// small pool).
#pragma once

#include <cstddef>
#include <mutex>
#include <vector>

#include "common/thread_annotations.hpp"
#include "exchange/client/http_transport.hpp"

namespace zenvor {

class CurlTransport final : public HttpTransport {
 public:
  struct Options {
    long connect_timeout_ms = 10'000;
    long timeout_ms = 30'000;
    std::size_t max_idle_handles = 4;  // kept-alive connections parked between requests
    // The largest answer taken, counted after decompression: the biggest real one (a full market
    // list) is a few megabytes; a hostile server could otherwise fill the memory.
    std::size_t max_body_bytes = 64u << 20;
  };

  CurlTransport();
  explicit CurlTransport(Options options);
  ~CurlTransport() override;
  CurlTransport(const CurlTransport&) = delete;
  CurlTransport& operator=(const CurlTransport&) = delete;

  // Plain http is refused except towards this machine (local fake exchanges, tunnels); https always
  // verifies the peer's certificate and host name.
  HttpResponse send(const HttpRequest& request) override;

 private:
  void* take_handle();
  void give_back(void* handle);

  // Constant after construction
  Options options_;

  // Guarded by mutex_
  Mutex mutex_;
  std::vector<void*> idle_ GUARDED_BY(mutex_);
};

}  // namespace zenvor
