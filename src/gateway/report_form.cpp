#include "gateway/gateway.hpp"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <memory>
#include <mutex>
#include <vector>

#include <curl/curl.h>

#include "common/number_format.hpp"

namespace zenvor {
namespace {

constexpr const char* kPath = "/bot-profit";

struct CurlFree {
  void operator()(CURL* h) const { curl_easy_cleanup(h); }
  void operator()(CURLU* u) const { curl_url_cleanup(u); }
  void operator()(curl_slist* l) const { curl_slist_free_all(l); }
  void operator()(char* s) const { curl_free(s); }
};
using CurlHandle = std::unique_ptr<CURL, CurlFree>;
using CurlUrl = std::unique_ptr<CURLU, CurlFree>;
using CurlText = std::unique_ptr<char, CurlFree>;

void init_curl() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

std::string escape(const std::string& text) {
  CurlText out(curl_easy_escape(nullptr, text.data(), static_cast<int>(text.size())));
  return out ? std::string(out.get()) : std::string();
}

std::optional<std::string> url_part(CURLU* url, CURLUPart part) {
  char* raw = nullptr;
  if (curl_url_get(url, part, &raw, 0) != CURLUE_OK || raw == nullptr) return std::nullopt;
  CurlText text(raw);
  return std::string(text.get());
}

bool is_loopback(std::string host) {
  std::transform(host.begin(), host.end(), host.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  if (host == "localhost" || host == "[::1]") return true;
  // 127.0.0.0/8, written as a dotted quad
  int parts = 0;
  int first = -1;
  std::size_t pos = 0;
  while (pos <= host.size()) {
    std::size_t dot = host.find('.', pos);
    if (dot == std::string::npos) dot = host.size();
    int value = -1;
    const auto res = std::from_chars(host.data() + pos, host.data() + dot, value);
    if (dot == pos || res.ec != std::errc() || res.ptr != host.data() + dot || value > 255) return false;
    if (parts == 0) first = value;
    ++parts;
    pos = dot + 1;
  }
  return parts == 4 && first == 127;
}

std::size_t discard(char*, std::size_t size, std::size_t count, void*) {
  return size * count;
}

// profit and profit_total go out as the window shows them: 8 significant digits.
double eight_digits(double value) {
  const std::string text = float_to_str(value);
  double out = value;
  std::from_chars(text.data(), text.data() + text.size(), out);
  return out;
}

}  // namespace

std::string report_number(double value) {
  if (std::isnan(value)) return "nan";
  if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
  const double magnitude = std::fabs(value);
  if (value == 0.0 || (magnitude >= 1e-4 && magnitude < 1e16)) {
    std::string text = shortest_decimal(value);
    if (text.find('.') == std::string::npos) text += ".0";
    return text;
  }
  char buf[64];
  const auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
  return std::string(buf, res.ptr);
}

std::string profit_report_body(const std::string& account, const ProfitReport& r) {
  std::vector<std::pair<const char*, std::string>> fields = {
      {"account", account},
      {"profit", report_number(eight_digits(r.profit))},
      {"profit_total", report_number(eight_digits(r.profit_total))},
      {"pair", r.pair},
      {"strategy", r.strategy},
      {"exchange", r.exchange},
  };
  const std::pair<const char*, const std::optional<double>*> numbers[] = {
      {"price", &r.price}, {"amount", &r.amount}, {"cost", &r.cost}, {"start_price", &r.start_price}};
  for (const auto& [name, value] : numbers) {
    if (value->has_value()) fields.emplace_back(name, report_number(**value));
  }
  std::string body;
  for (const auto& [name, value] : fields) {
    if (!body.empty()) body += '&';
    body += name;
    body += '=';
    body += escape(value);
  }
  return body;
}

std::optional<std::string> profit_report_url(const std::string& service_url, std::string& error) {
  CurlUrl url(curl_url());
  if (!url || curl_url_set(url.get(), CURLUPART_URL, service_url.c_str(), 0) != CURLUE_OK) {
    error = "the setting service_url is not a valid address";
    return std::nullopt;
  }
  const auto scheme = url_part(url.get(), CURLUPART_SCHEME).value_or("");
  const auto host = url_part(url.get(), CURLUPART_HOST).value_or("");
  const auto path = url_part(url.get(), CURLUPART_PATH).value_or("/");
  if (url_part(url.get(), CURLUPART_USER) || url_part(url.get(), CURLUPART_PASSWORD)) {
    // Credentials in the address would travel with every report.
    error = "the setting service_url must not hold a user name or password";
    return std::nullopt;
  }
  if (url_part(url.get(), CURLUPART_QUERY) || url_part(url.get(), CURLUPART_FRAGMENT) ||
      (path != "/" && !path.empty())) {
    error = "the setting service_url must name only the service's host, for example https://example.com";
    return std::nullopt;
  }
  if (scheme != "https" && !(scheme == "http" && is_loopback(host))) {
    error = "the setting service_url must start with https:// (http:// is accepted for this computer only)";
    return std::nullopt;
  }
  curl_url_set(url.get(), CURLUPART_PATH, kPath, 0);
  return url_part(url.get(), CURLUPART_URL);
}

std::string post_form(const std::string& url, const std::string& body, std::chrono::milliseconds timeout) {
  init_curl();
  CurlHandle h(curl_easy_init());
  if (!h) return "the HTTP client cannot be started";
  char error[CURL_ERROR_SIZE] = {0};
  std::unique_ptr<curl_slist, CurlFree> headers(
      curl_slist_append(nullptr, "Content-Type: application/x-www-form-urlencoded; charset=utf-8"));
  curl_easy_setopt(h.get(), CURLOPT_URL, url.c_str());
  curl_easy_setopt(h.get(), CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(h.get(), CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(h.get(), CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(h.get(), CURLOPT_SSL_VERIFYHOST, 2L);
  curl_easy_setopt(h.get(), CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h.get(), CURLOPT_TIMEOUT_MS, static_cast<long>(timeout.count()));
  curl_easy_setopt(h.get(), CURLOPT_POST, 1L);
  curl_easy_setopt(h.get(), CURLOPT_POSTFIELDS, body.c_str());
  curl_easy_setopt(h.get(), CURLOPT_POSTFIELDSIZE, static_cast<long>(body.size()));
  curl_easy_setopt(h.get(), CURLOPT_HTTPHEADER, headers.get());
  curl_easy_setopt(h.get(), CURLOPT_WRITEFUNCTION, &discard);
  curl_easy_setopt(h.get(), CURLOPT_ERRORBUFFER, error);
  const CURLcode rc = curl_easy_perform(h.get());
  if (rc == CURLE_OK) return "";
  return error[0] != '\0' ? std::string(error) : std::string(curl_easy_strerror(rc));
}

}  // namespace zenvor
