#include "utils/ntp.hpp"

#include <array>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <ctime>
#include <iostream>
#include <mutex>
#include <sstream>
#include <system_error>
#include <thread>

#ifdef _WIN32
#include <windows.h>
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

#include "common/clock.hpp"
#include "exceptions/exceptions.hpp"

namespace zenvor {
namespace {

// Seconds from 1900-01-01 (NTP era 0) to 1970-01-01.
constexpr std::int64_t kNtpToUnix = 2208988800LL;
constexpr std::int64_t kEraSeconds = 1LL << 32;

#ifdef _WIN32
using Socket = SOCKET;
constexpr Socket kNoSocket = INVALID_SOCKET;
int last_socket_error() {
  return WSAGetLastError();
}
void close_socket(Socket s) {
  closesocket(s);
}
int wait_readable(Socket s, int timeout_ms) {
  WSAPOLLFD p{s, POLLRDNORM, 0};
  return WSAPoll(&p, 1, timeout_ms);
}
constexpr int kInterrupted = WSAEINTR;
const std::error_category& socket_category() {
  return std::system_category();
}
void ensure_winsock() {
  static std::once_flag once;
  std::call_once(once, [] {
    WSADATA data;
    if (WSAStartup(MAKEWORD(2, 2), &data) != 0)
      throw OperationalException("Windows sockets cannot be started");
  });
}
#else
using Socket = int;
constexpr Socket kNoSocket = -1;
int last_socket_error() {
  return errno;
}
void close_socket(Socket s) {
  ::close(s);
}
int wait_readable(Socket s, int timeout_ms) {
  pollfd p{s, POLLIN, 0};
  return ::poll(&p, 1, timeout_ms);
}
constexpr int kInterrupted = EINTR;
const std::error_category& socket_category() {
  return std::generic_category();
}
void ensure_winsock() {}
#endif

class SocketGuard {
 public:
  explicit SocketGuard(Socket s) : s_(s) {}
  ~SocketGuard() {
    if (s_ != kNoSocket) close_socket(s_);
  }
  SocketGuard(const SocketGuard&) = delete;
  SocketGuard& operator=(const SocketGuard&) = delete;
  Socket get() const { return s_; }

 private:
  Socket s_;
};

[[noreturn]] void fail_socket(const std::string& what, const std::string& server) {
  throw std::system_error(last_socket_error(), socket_category(), what + " (NTP server " + server + ")");
}

sockaddr_in resolve_ipv4(const std::string& server, std::uint16_t port) {
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_DGRAM;
  addrinfo* found = nullptr;
  const int rc = ::getaddrinfo(server.c_str(), nullptr, &hints, &found);
  if (rc != 0 || found == nullptr) {
    throw OperationalException("Cannot resolve the NTP server " + server + ": " + gai_strerror(rc));
  }
  sockaddr_in addr{};
  std::memcpy(&addr, found->ai_addr, sizeof addr);
  ::freeaddrinfo(found);
  addr.sin_port = htons(port);
  return addr;
}

std::uint32_t word_at(const unsigned char* p) {
  return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
}

}  // namespace

const std::vector<std::string>& server_list() {
  static const std::vector<std::string> kServers = {"ntp1.fau.de", "time.nist.gov", "time.windows.com",
                                                    "pool.ntp.org"};
  return kServers;
}

std::optional<std::int64_t> ntp_unix_seconds(const unsigned char* answer, std::size_t size) {
  if (size != kNtpPacketSize) return std::nullopt;
  // Words 10 and 11: transmit timestamp, seconds and fraction. The fraction is not used.
  const std::uint32_t seconds = word_at(answer + 40);
  const std::uint32_t fraction = word_at(answer + 44);
  if (seconds == 0 && fraction == 0) return std::nullopt;
  std::int64_t since_1900 = seconds;
  if ((seconds & 0x80000000U) == 0) since_1900 += kEraSeconds;
  return since_1900 - kNtpToUnix;
}

std::optional<std::string> ntp_answer_fault(const unsigned char* answer, std::int64_t unix_seconds) {
  constexpr std::int64_t kFrom = 1'577'836'800;   // 2020-01-01 UTC
  constexpr std::int64_t kUntil = 4'102'444'800;  // 2100-01-01 UTC
  const int leap = answer[0] >> 6;
  const int mode = answer[0] & 0x07;
  const int stratum = answer[1];
  if (leap == 3) return "is marked unsynchronised";
  if (mode != 4) return "is not a server's answer (mode " + std::to_string(mode) + ")";
  if (stratum == 0) return "has stratum 0 (the server refused)";
  if (unix_seconds < kFrom || unix_seconds >= kUntil) return "gives a time outside 2020 to 2100";
  return std::nullopt;
}

std::optional<std::int64_t> get_time_ntp(const std::string& server, std::uint16_t port,
                                         std::chrono::milliseconds timeout) {
  using SteadyClock = std::chrono::steady_clock;
  ensure_winsock();
  const auto deadline = SteadyClock::now() + timeout;
  const sockaddr_in addr = resolve_ipv4(server, port);

  SocketGuard sock(::socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP));
  if (sock.get() == kNoSocket) fail_socket("Cannot open a UDP socket", server);

  std::array<unsigned char, kNtpPacketSize> request{};
  request[0] = 0x1B;  // leap indicator 0, version 3, mode 3 (client)
  const auto sent =
      ::sendto(sock.get(), reinterpret_cast<const char*>(request.data()), static_cast<int>(request.size()), 0,
               reinterpret_cast<const sockaddr*>(&addr), sizeof addr);
  if (sent < 0) fail_socket("Cannot send the NTP request", server);

  std::array<unsigned char, 1024> answer{};
  for (;;) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - SteadyClock::now());
    if (left.count() <= 0) return std::nullopt;
    const int ready = wait_readable(sock.get(), static_cast<int>(left.count()));
    if (ready == 0) return std::nullopt;
    if (ready < 0) {
      if (last_socket_error() == kInterrupted) continue;
      fail_socket("Waiting for the NTP answer failed", server);
    }
    sockaddr_in from{};
    socklen_t from_len = sizeof from;
    const auto got =
        ::recvfrom(sock.get(), reinterpret_cast<char*>(answer.data()), static_cast<int>(answer.size()), 0,
                   reinterpret_cast<sockaddr*>(&from), &from_len);
    if (got < 0) {
      if (last_socket_error() == kInterrupted) continue;
      fail_socket("Cannot receive the NTP answer", server);
    }
    // Only the asked server may set the clock: a datagram from anyone else is dropped.
    if (from.sin_addr.s_addr != addr.sin_addr.s_addr || from.sin_port != addr.sin_port) continue;
    if (got == 0) return std::nullopt;
    const auto size = static_cast<std::size_t>(got);
    if (size != kNtpPacketSize) {
      throw OperationalException("The NTP answer from " + server + " is " + std::to_string(size) +
                                 " bytes long instead of 48");
    }
    const auto seconds = ntp_unix_seconds(answer.data(), size);
    if (!seconds) return std::nullopt;
    if (auto fault = ntp_answer_fault(answer.data(), *seconds))
      throw OperationalException("The NTP answer from " + server + " " + *fault);
    return seconds;
  }
}

void set_system_clock(std::int64_t unix_seconds) {
#ifdef _WIN32
  const std::time_t t = static_cast<std::time_t>(unix_seconds);
  std::tm utc{};
  if (gmtime_s(&utc, &t) != 0)
    throw OperationalException("The time " + std::to_string(unix_seconds) + " is out of range");
  SYSTEMTIME st{};
  st.wYear = static_cast<WORD>(utc.tm_year + 1900);
  st.wMonth = static_cast<WORD>(utc.tm_mon + 1);
  st.wDayOfWeek = static_cast<WORD>(utc.tm_wday);  // ignored by SetSystemTime
  st.wDay = static_cast<WORD>(utc.tm_mday);
  st.wHour = static_cast<WORD>(utc.tm_hour);
  st.wMinute = static_cast<WORD>(utc.tm_min);
  st.wSecond = static_cast<WORD>(utc.tm_sec);
  st.wMilliseconds = 0;
  if (!SetSystemTime(&st)) {
    throw std::system_error(static_cast<int>(GetLastError()), std::system_category(), "SetSystemTime");
  }
#else
  timespec ts{};
  ts.tv_sec = static_cast<time_t>(unix_seconds);
  ts.tv_nsec = 0;
  if (::clock_settime(CLOCK_REALTIME, &ts) != 0) {
    throw std::system_error(errno, std::generic_category(), "clock_settime");
  }
#endif
}

void set_time(const TimeSyncOptions& options) {
  std::ostream& out = options.out ? *options.out : std::cout;
  for (const auto& server : options.servers) {
    if (auto seconds = get_time_ntp(server, options.port, options.timeout)) {
      options.set_clock(*seconds);
      out << "Time updated to: " << local_date_time(*seconds * 1000, "%Y-%m-%d %H:%M") << " from " << server
          << std::endl;
      return;
    }
    out << "Could not find time from " << server << std::endl;
  }
}

void set_time_guarded(const TimeSyncOptions& options) {
  try {
    set_time(options);
  } catch (const std::exception& e) {
    std::ostream& out = options.out ? *options.out : std::cout;
    out << "Set time error:" << e.what() << std::endl;
  }
}

struct BackgroundTimeSync::State {
  mutable std::mutex mutex;
  mutable std::condition_variable changed;
  bool done = false;
  std::string report;
};

BackgroundTimeSync::BackgroundTimeSync(TimeSyncOptions options) : state_(std::make_shared<State>()) {
  // The thread owns a share of the state, so it may outlive this object.
  std::thread([state = state_, options = std::move(options)]() mutable {
    std::ostringstream lines;
    std::ostream* echo = options.out;
    options.out = &lines;
    set_time_guarded(options);
    const std::string text = lines.str();
    (echo ? *echo : std::cout) << text << std::flush;
    {
      std::lock_guard lock(state->mutex);
      state->report = text;
      state->done = true;
    }
    state->changed.notify_all();
  }).detach();
}

BackgroundTimeSync::~BackgroundTimeSync() = default;

bool BackgroundTimeSync::wait_for(std::chrono::milliseconds budget) const {
  std::unique_lock lock(state_->mutex);
  return state_->changed.wait_for(lock, budget, [&] { return state_->done; });
}

bool BackgroundTimeSync::done() const {
  std::lock_guard lock(state_->mutex);
  return state_->done;
}

std::string BackgroundTimeSync::report() const {
  std::lock_guard lock(state_->mutex);
  return state_->done ? state_->report : std::string(kPending);
}

}  // namespace zenvor
