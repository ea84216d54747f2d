#include "utils/ntp.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <system_error>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace zenvor {
namespace {

using Bytes = std::vector<unsigned char>;

constexpr std::int64_t kInstant = 1798076800;  // 2026-12-24 01:46:40 UTC
constexpr std::uint32_t kInstantNtp = 4007065600U;
constexpr auto kSilentWait = std::chrono::milliseconds(150);

Bytes ntp_answer(std::uint32_t seconds, std::uint32_t fraction = 0) {
  Bytes b(48, 0);
  b[0] = 0x1C;  // version 3, mode 4 (server)
  b[1] = 2;     // stratum 2
  for (int i = 0; i < 4; ++i) {
    b[40 + i] = static_cast<unsigned char>(seconds >> (24 - 8 * i));
    b[44 + i] = static_cast<unsigned char>(fraction >> (24 - 8 * i));
  }
  return b;
}

int udp_socket(const std::string& ip, std::uint16_t port) {
  const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  ::inet_pton(AF_INET, ip.c_str(), &addr.sin_addr);
  if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    throw std::system_error(errno, std::generic_category(), "bind " + ip);
  }
  return fd;
}

std::uint16_t port_of(int fd) {
  sockaddr_in addr{};
  socklen_t len = sizeof addr;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  return ntohs(addr.sin_port);
}

// An NTP server on a loopback address: answers every request with a fixed datagram, or stays
// silent, and counts the requests it saw.
class FakeNtpServer {
 public:
  enum class Reply { datagram, silent, from_other_port };

  FakeNtpServer(const std::string& ip, std::uint16_t port, Reply reply, Bytes datagram = {})
      : fd_(udp_socket(ip, port)), reply_(reply), datagram_(std::move(datagram)) {
    if (reply_ == Reply::from_other_port) other_fd_ = udp_socket(ip, 0);
    thread_ = std::thread([this] { serve(); });
  }
  ~FakeNtpServer() {
    stop_ = true;
    thread_.join();
    ::close(fd_);
    if (other_fd_ >= 0) ::close(other_fd_);
  }

  std::uint16_t port() const { return port_of(fd_); }
  int requests() const { return requests_; }
  Bytes last_request() const {
    std::lock_guard lock(mutex_);
    return last_request_;
  }

 private:
  void serve() {
    while (!stop_) {
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, 10) <= 0) continue;
      unsigned char buf[1024];
      sockaddr_in from{};
      socklen_t len = sizeof from;
      const auto n = ::recvfrom(fd_, buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&from), &len);
      if (n < 0) continue;
      {
        std::lock_guard lock(mutex_);
        last_request_.assign(buf, buf + n);
      }
      ++requests_;
      if (reply_ == Reply::silent) continue;
      const int out = reply_ == Reply::datagram ? fd_ : other_fd_;
      ::sendto(out, datagram_.data(), datagram_.size(), 0, reinterpret_cast<sockaddr*>(&from), len);
    }
  }

  int fd_;
  int other_fd_ = -1;
  Reply reply_;
  Bytes datagram_;
  std::atomic<bool> stop_{false};
  std::atomic<int> requests_{0};
  mutable std::mutex mutex_;
  Bytes last_request_;
  std::thread thread_;
};

// A fixed local time zone (UTC-5, no daylight saving) so that the printed local time is known.
class NtpTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* tz = std::getenv("TZ");
    saved_tz_ = tz ? std::optional<std::string>(tz) : std::nullopt;
    ::setenv("TZ", "EST5", 1);
    ::tzset();
  }
  void TearDown() override {
    if (saved_tz_) {
      ::setenv("TZ", saved_tz_->c_str(), 1);
    } else {
      ::unsetenv("TZ");
    }
    ::tzset();
  }

  // Servers on 127.0.0.1, 127.0.0.2, ... sharing one port, since the port is one parameter.
  void start(const std::vector<std::pair<FakeNtpServer::Reply, Bytes>>& replies) {
    servers_.clear();
    names_.clear();
    port_ = 0;
    for (std::size_t i = 0; i < replies.size(); ++i) {
      const std::string ip = "127.0.0." + std::to_string(i + 1);
      servers_.push_back(std::make_unique<FakeNtpServer>(ip, port_, replies[i].first, replies[i].second));
      if (i == 0) port_ = servers_[0]->port();
      names_.push_back(ip);
    }
  }

  std::string run(bool guarded = true) {
    std::ostringstream out;
    TimeSyncOptions options;
    options.servers = names_;
    options.port = port_;
    options.timeout = kSilentWait;
    options.set_clock = [this](std::int64_t s) {
      if (refuse_) throw std::system_error(EPERM, std::generic_category(), "clock_settime");
      set_to_.push_back(s);
    };
    options.out = &out;
    if (guarded) {
      set_time_guarded(options);
    } else {
      set_time(options);
    }
    return out.str();
  }

  std::optional<std::string> saved_tz_;
  std::vector<std::unique_ptr<FakeNtpServer>> servers_;
  std::vector<std::string> names_;
  std::uint16_t port_ = 0;
  std::vector<std::int64_t> set_to_;
  bool refuse_ = false;
};

using Reply = FakeNtpServer::Reply;

TEST_F(NtpTest, FirstServerThatAnswersSetsTheClock) {
  start(
      {{Reply::datagram, ntp_answer(kInstantNtp, 0xFFFFFFFFU)}, {Reply::datagram, ntp_answer(kInstantNtp)}});
  EXPECT_EQ(run(), "Time updated to: 2026-12-23 20:46 from 127.0.0.1\n");
  EXPECT_EQ(set_to_, std::vector<std::int64_t>{kInstant}) << "the fraction word must not move the clock";
  EXPECT_EQ(servers_[1]->requests(), 0);

  Bytes expected(48, 0);
  expected[0] = 0x1B;
  EXPECT_EQ(servers_[0]->last_request(), expected);
}

TEST_F(NtpTest, SilentServersAreSkippedInOrder) {
  start({{Reply::silent, {}},
         {Reply::silent, {}},
         {Reply::datagram, ntp_answer(kInstantNtp)},
         {Reply::silent, {}}});
  EXPECT_EQ(run(),
            "Could not find time from 127.0.0.1\n"
            "Could not find time from 127.0.0.2\n"
            "Time updated to: 2026-12-23 20:46 from 127.0.0.3\n");
  EXPECT_EQ(set_to_, std::vector<std::int64_t>{kInstant});
  EXPECT_EQ(servers_[3]->requests(), 0);
}

TEST_F(NtpTest, NoAnswerLeavesTheClockAlone) {
  // An empty datagram, a zero timestamp and an answer from another port count as no answer.
  start({{Reply::silent, {}},
         {Reply::datagram, Bytes{}},
         {Reply::datagram, ntp_answer(0)},
         {Reply::from_other_port, ntp_answer(kInstantNtp)}});
  EXPECT_EQ(run(),
            "Could not find time from 127.0.0.1\n"
            "Could not find time from 127.0.0.2\n"
            "Could not find time from 127.0.0.3\n"
            "Could not find time from 127.0.0.4\n");
  EXPECT_TRUE(set_to_.empty());
  for (const auto& s : servers_) EXPECT_EQ(s->requests(), 1);
}

TEST_F(NtpTest, AnswerOfWrongLengthEndsTheStep) {
  for (const std::size_t size : {47u, 49u, 1024u}) {
    Bytes odd = ntp_answer(kInstantNtp);
    odd.resize(size, 0);
    start({{Reply::datagram, odd}, {Reply::datagram, ntp_answer(kInstantNtp)}});
    EXPECT_EQ(run(), "Set time error:The NTP answer from 127.0.0.1 is " + std::to_string(size) +
                         " bytes long instead of 48\n");
    EXPECT_THROW(run(false), std::exception);
    EXPECT_TRUE(set_to_.empty());
    EXPECT_EQ(servers_[1]->requests(), 0);
  }
}

TEST_F(NtpTest, AnswersThatCannotBeTrustedEndTheStepLikeAShortOne) {
  struct Case {
    unsigned char byte0;
    unsigned char stratum;
    std::uint32_t seconds;
    const char* why;
  };
  const Case cases[] = {
      {0xDC, 2, kInstantNtp, "is marked unsynchronised"},              // leap indicator 3
      {0x1D, 2, kInstantNtp, "is not a server's answer (mode 5)"},     // broadcast
      {0x1C, 0, kInstantNtp, "has stratum 0 (the server refused)"},    // kiss-o'-death
      {0x1C, 2, 3'786'739'200U, "gives a time outside 2020 to 2100"},  // 2019-12-31
      {0x1C, 2, 2'016'466'404U, "gives a time outside 2020 to 2100"},  // 2100-01-01, in the next era
  };
  for (const auto& c : cases) {
    Bytes answer = ntp_answer(c.seconds);
    answer[0] = c.byte0;
    answer[1] = c.stratum;
    start({{Reply::datagram, answer}, {Reply::datagram, ntp_answer(kInstantNtp)}});
    EXPECT_EQ(run(), std::string("Set time error:The NTP answer from 127.0.0.1 ") + c.why + "\n");
    EXPECT_TRUE(set_to_.empty()) << c.why;
    EXPECT_EQ(servers_[1]->requests(), 0);
  }
}

TEST_F(NtpTest, RefusedClockEndsTheStep) {
  start({{Reply::datagram, ntp_answer(kInstantNtp)}, {Reply::datagram, ntp_answer(kInstantNtp)}});
  refuse_ = true;
  EXPECT_EQ(run(), "Set time error:clock_settime: " + std::generic_category().message(EPERM) + "\n");
  EXPECT_EQ(servers_[1]->requests(), 0);
}

TEST(NtpTimestamp, ConvertsTransmitSecondsToUnixTime) {
  struct Case {
    std::uint32_t seconds;
    std::uint32_t fraction;
    std::optional<std::int64_t> unix_seconds;
  };
  const Case kCases[] = {
      {kInstantNtp, 0, kInstant},
      {kInstantNtp, 0x80000000U, kInstant},  // half a second later: still the same second
      {2208988800U, 0, 0},
      {0xFFFFFFFFU, 0, 4294967295LL - 2208988800LL},  // last second of era 0 (2036-02-07)
      {1000, 0, 4294967296LL + 1000 - 2208988800LL},  // era 1 after the wrap
      {0, 0, std::nullopt},                           // no timestamp at all
  };
  for (const auto& c : kCases) {
    const Bytes b = ntp_answer(c.seconds, c.fraction);
    EXPECT_EQ(ntp_unix_seconds(b.data(), b.size()), c.unix_seconds) << c.seconds;
  }
}

}  // namespace
}  // namespace zenvor

namespace zenvor {
namespace {

// Beside the start-up: the step reports pending until it ends, and its lines once it has.
TEST_F(NtpTest, BackgroundStepReportsWhenItHasEnded) {
  start({{Reply::silent, {}}, {Reply::datagram, ntp_answer(kInstantNtp)}});
  std::ostringstream echo;
  TimeSyncOptions options;
  options.servers = names_;
  options.port = port_;
  options.timeout = kSilentWait;
  options.set_clock = [this](std::int64_t s) { set_to_.push_back(s); };
  options.out = &echo;
  BackgroundTimeSync sync(options);
  // The first server stays silent for kSilentWait: the step is still under way at once.
  EXPECT_FALSE(sync.wait_for(std::chrono::milliseconds(0)));
  EXPECT_EQ(sync.report(), BackgroundTimeSync::kPending);
  ASSERT_TRUE(sync.wait_for(std::chrono::milliseconds(5000)));
  const std::string expected =
      "Could not find time from 127.0.0.1\nTime updated to: 2026-12-23 20:46 from 127.0.0.2\n";
  EXPECT_EQ(sync.report(), expected);
  EXPECT_EQ(echo.str(), expected);
  EXPECT_EQ(set_to_, std::vector<std::int64_t>{kInstant});
}

}  // namespace
}  // namespace zenvor
