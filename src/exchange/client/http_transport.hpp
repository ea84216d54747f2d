// One HTTP exchange with a server. A transport never throws: no answer is status 0 with an error text.
// Implementations are safe to call from several threads unless they say otherwise.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace zenvor {

using HttpHeaders = std::vector<std::pair<std::string, std::string>>;

struct HttpRequest {
  std::string method;  // "GET", "POST", "DELETE", ...
  std::string url;     // full URL, query included
  HttpHeaders headers;
  std::string body;
  bool operator==(const HttpRequest&) const = default;
};

struct HttpResponse {
  int status = 0;  // 0: no answer arrived (see `error`)
  HttpHeaders headers;
  std::string body;
  std::string error;
};

class HttpTransport {
 public:
  virtual ~HttpTransport() = default;
  virtual HttpResponse send(const HttpRequest& request) = 0;
};

}  // namespace zenvor
