#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <cstdio>
#include <filesystem>
#include <random>

#include <gtest/gtest.h>

#include "fake_service.hpp"
#include "gateway/gateway.hpp"

namespace zenvor {
namespace {

namespace fs = std::filesystem;
using testing::FakeService;
using testing::SilentPort;

constexpr auto kShortTimeout = std::chrono::milliseconds(300);

TEST(ReportNumber, WritesShortestTextPositionalInRangeElseExponent) {
  struct Case {
    double in;
    const char* out;
  };
  constexpr Case kCases[] = {
      {100.0, "100.0"},
      {0.0001, "0.0001"},
      {0.12345679, "0.12345679"},
      {0.0, "0.0"},
      {-2.5, "-2.5"},
      {123456789.0, "123456789.0"},
      {9999999999999998.0, "9999999999999998.0"},
      {1e-05, "1e-05"},
      {0.00009999, "9.999e-05"},
      {-1.25e-7, "-1.25e-07"},
      {1e16, "1e+16"},
      {1.5e16, "1.5e+16"},
      {1e-100, "1e-100"},
  };
  for (const auto& c : kCases) EXPECT_EQ(report_number(c.in), c.out) << c.in;
}

ProfitReport sample() {
  ProfitReport r;
  r.profit = 0.123456789;
  r.profit_total = 12.3456789012;
  r.pair = "BTC/USDT";
  r.strategy = "LONG";
  r.exchange = "binance";
  r.price = 43250.5;
  r.amount = 0.00023;
  r.cost = 9.947615;
  r.start_price = 43000.0;
  return r;
}

TEST(ProfitReportBody, ListsFieldsInOrderWithReducedProfits) {
  const std::string account = "6f1c2b3a-0d4e-4f5a-8b6c-7d8e9f0a1b2c";
  EXPECT_EQ(profit_report_body(account, sample()),
            "account=6f1c2b3a-0d4e-4f5a-8b6c-7d8e9f0a1b2c&profit=0.12345679&profit_total=12.345679"
            "&pair=BTC%2FUSDT&strategy=LONG&exchange=binance&price=43250.5&amount=0.00023&cost=9.947615"
            "&start_price=43000.0");

  ProfitReport small = sample();
  small.profit = 0.00001;
  small.profit_total = 0.00001;
  small.cost.reset();  // the exchange did not report it
  small.price = 1e-05;
  EXPECT_EQ(profit_report_body(account, small),
            "account=6f1c2b3a-0d4e-4f5a-8b6c-7d8e9f0a1b2c&profit=1e-05&profit_total=1e-05&pair=BTC%2FUSDT"
            "&strategy=LONG&exchange=binance&price=1e-05&amount=0.00023&start_price=43000.0");
}

TEST(ProfitReportUrl, AcceptsHttpsAndLoopbackHttpOnly) {
  struct Case {
    const char* service_url;
    const char* url;  // null: refused
  };
  constexpr Case kCases[] = {
      {"https://reports.example.com", "https://reports.example.com/bot-profit"},
      {"https://reports.example.com:8443/", "https://reports.example.com:8443/bot-profit"},
      {"http://127.0.0.1:8080", "http://127.0.0.1:8080/bot-profit"},
      {"http://127.1.2.3", "http://127.1.2.3/bot-profit"},
      {"http://localhost:9000", "http://localhost:9000/bot-profit"},
      {"http://[::1]:9000", "http://[::1]:9000/bot-profit"},
      {"http://reports.example.com", nullptr},
      {"http://127.0.0.1.example.com", nullptr},
      {"http://10.0.0.1", nullptr},
      {"ftp://reports.example.com", nullptr},
      {"https://user:s3cr3tpw@reports.example.com", nullptr},
      {"https://reports.example.com/api", nullptr},
      {"https://reports.example.com/?a=1", nullptr},
      {"not an address", nullptr},
  };
  for (const auto& c : kCases) {
    std::string error;
    const auto url = profit_report_url(c.service_url, error);
    if (c.url) {
      EXPECT_EQ(url, c.url) << c.service_url << ": " << error;
    } else {
      EXPECT_EQ(url, std::nullopt) << c.service_url;
      EXPECT_FALSE(error.empty());
      EXPECT_EQ(error.find("s3cr3tpw"), std::string::npos) << "credentials must not be repeated";
    }
  }
}

TEST(PostForm, DeliversTheBodyAsAForm) {
  FakeService service;
  const std::string body = profit_report_body("acc", sample());
  EXPECT_EQ(post_form(service.url() + "/bot-profit", body, kShortTimeout), "");
  const auto got = service.received();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].method, "POST");
  EXPECT_EQ(got[0].path, "/bot-profit");
  EXPECT_EQ(got[0].content_type.rfind("application/x-www-form-urlencoded", 0), 0u) << got[0].content_type;
  EXPECT_EQ(got[0].body, body);
}

// A certificate no authority signed, for 127.0.0.1.
struct SelfSigned {
  fs::path dir;
  fs::path cert;
  fs::path key;

  SelfSigned() {
    std::random_device rd;
    dir = fs::temp_directory_path() / ("zenvor_tls_" + std::to_string(rd()));
    fs::create_directories(dir);
    cert = dir / "cert.pem";
    key = dir / "key.pem";
    EVP_PKEY* pkey = EVP_EC_gen("P-256");
    X509* x = X509_new();
    X509_set_version(x, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(x), 1);
    X509_gmtime_adj(X509_getm_notBefore(x), -3600);
    X509_gmtime_adj(X509_getm_notAfter(x), 3600);
    X509_set_pubkey(x, pkey);
    X509_NAME* name = X509_get_subject_name(x);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("127.0.0.1"),
                               -1, -1, 0);
    X509_set_issuer_name(x, name);
    X509_sign(x, pkey, EVP_sha256());
    FILE* f = std::fopen(cert.c_str(), "w");
    PEM_write_X509(f, x);
    std::fclose(f);
    f = std::fopen(key.c_str(), "w");
    PEM_write_PrivateKey(f, pkey, nullptr, nullptr, 0, nullptr, nullptr);
    std::fclose(f);
    X509_free(x);
    EVP_PKEY_free(pkey);
  }
  ~SelfSigned() { fs::remove_all(dir); }
};

TEST(PostForm, FailuresComeBackAsMessages) {
  SilentPort refused(false);
  SilentPort mute(true);
  SelfSigned tls;
  FakeService untrusted(tls.cert, tls.key);
  const std::string untrusted_url = "https://127.0.0.1:" + std::to_string(untrusted.port());
  for (const auto& base : {refused.url(), mute.url(), untrusted_url}) {
    const auto started = std::chrono::steady_clock::now();
    const std::string failure = post_form(base + "/bot-profit", "account=a", kShortTimeout);
    EXPECT_FALSE(failure.empty()) << base;
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5)) << base;
  }
  EXPECT_TRUE(untrusted.received().empty()) << "an unverified peer must never see the report";
}

}  // namespace
}  // namespace zenvor
