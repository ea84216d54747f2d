// Setting the system clock from public NTP servers once at start-up (a minimal SNTP v3 client over
// IPv4). set_time runs on the calling thread; BackgroundTimeSync runs it beside the start-up and is
// safe from any thread.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace zenvor {

inline constexpr std::uint16_t kNtpPort = 123;
inline constexpr std::chrono::milliseconds kNtpTimeout{5000};
inline constexpr std::size_t kNtpPacketSize = 48;

// The public servers in the order they are asked: a university's, a national time standard's, the
// operating system vendor's and the public pool. The first that answers wins.
const std::vector<std::string>& server_list();

// Unix seconds of the transmit timestamp of a 48-byte answer, or none when the server sent a zero
// timestamp (which RFC 4330 tells clients to discard). Seconds below 2^31 belong to the era that
// starts in February 2036.
std::optional<std::int64_t> ntp_unix_seconds(const unsigned char* answer, std::size_t size);

// Why a 48-byte answer whose transmit time is `unix_seconds` must not set the clock, worded to follow
// "The NTP answer from {server} ": unsynchronised (leap indicator 3), not in server mode (4), stratum
// 0 (a refusal), or a time outside 2020 to 2100. None for a usable answer.
std::optional<std::string> ntp_answer_fault(const unsigned char* answer, std::int64_t unix_seconds);

// Asks one server for its time. None when it stays silent for `timeout` (datagrams from any other
// sender are ignored) or answers with an empty datagram. Throws on every other failure: an unknown
// host, a network error, an answer that is not exactly 48 bytes long or that ntp_answer_fault refuses.
std::optional<std::int64_t> get_time_ntp(const std::string& server, std::uint16_t port = kNtpPort,
                                         std::chrono::milliseconds timeout = kNtpTimeout);

// Sets the system clock to `unix_seconds` (UTC, 0 ms). Throws std::system_error when the system
// refuses, for instance without the right to change the time.
using ClockSetter = std::function<void(std::int64_t unix_seconds)>;
void set_system_clock(std::int64_t unix_seconds);

struct TimeSyncOptions {
  std::vector<std::string> servers = server_list();
  std::uint16_t port = kNtpPort;
  std::chrono::milliseconds timeout = kNtpTimeout;
  ClockSetter set_clock = set_system_clock;
  std::ostream* out = nullptr;  // standard output when null
};

// Asks the servers in turn and sets the clock from the first that answers, printing "Time updated
// to: {local YYYY-MM-DD HH:MM} from {server}" or "Could not find time from {server}" per server.
// Any failure other than a silent server ends the step and propagates.
void set_time(const TimeSyncOptions& options = {});

// The start-up's best-effort form of set_time: a failure is printed as "Set time error:{error}"
// and start-up goes on.
void set_time_guarded(const TimeSyncOptions& options = {});

// The clock step beside the start-up: set_time_guarded on a thread of its own, its lines kept for
// the window (and printed to standard output as well). The start-up waits for it up to a budget and
// goes on; a step still under way when the program ends never holds it up.
class BackgroundTimeSync {
 public:
  // What the window shows while the servers are still being asked.
  static constexpr const char* kPending = "Asking the time servers...";

  explicit BackgroundTimeSync(TimeSyncOptions options = {});
  ~BackgroundTimeSync();
  BackgroundTimeSync(const BackgroundTimeSync&) = delete;
  BackgroundTimeSync& operator=(const BackgroundTimeSync&) = delete;

  // Waits until the step has ended or `budget` has passed; true when it has ended.
  bool wait_for(std::chrono::milliseconds budget) const;
  bool done() const;
  // The step's lines once it has ended ("Time updated to: ..." or the errors), else kPending.
  std::string report() const;

 private:
  struct State;
  std::shared_ptr<State> state_;
};

}  // namespace zenvor
