// zenvorctl ntp: asks one NTP server for its time and prints it in Unix seconds. Never sets the clock.
#include <charconv>
#include <chrono>
#include <iostream>

#include <nlohmann/json.hpp>

#include "args.hpp"
#include "commands.hpp"
#include "utils/ntp.hpp"

namespace zenvorctl {

int cmd_ntp(const Words& words) {
  const Args args(words, {"server", "timeout"}, {"json"});
  if (!args.positional().empty()) throw UsageError("unexpected argument '" + args.positional().front() + "'");
  const auto server_arg = args.get("server");
  if (!server_arg || server_arg->empty()) throw UsageError("--server is required");

  std::string host = *server_arg;
  std::uint16_t port = zenvor::kNtpPort;
  if (const auto colon = host.rfind(':'); colon != std::string::npos) {
    const std::string text = host.substr(colon + 1);
    unsigned value = 0;
    const auto res = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || res.ec != std::errc() || res.ptr != text.data() + text.size() || value == 0 ||
        value > 65535) {
      throw UsageError("--server port must be a number from 1 to 65535, got '" + text + "'");
    }
    port = static_cast<std::uint16_t>(value);
    host = host.substr(0, colon);
    if (host.empty()) throw UsageError("--server needs a host before the port");
  }
  const double timeout_s = args.number("timeout").value_or(5.0);
  if (!(timeout_s > 0.0) || timeout_s > 60.0)
    throw UsageError("--timeout must be above 0 and at most 60 seconds");

  const auto timeout = std::chrono::milliseconds(static_cast<std::int64_t>(timeout_s * 1000.0 + 0.5));
  const auto seconds = zenvor::get_time_ntp(host, port, timeout);
  if (!seconds) {
    throw Failure("no time from " + host + ":" + std::to_string(port) + " within " +
                  std::to_string(timeout.count()) + " ms");
  }
  if (args.flag("json")) {
    std::cout << nlohmann::json{{"server", host}, {"port", port}, {"unix_time", *seconds}}.dump() << "\n";
  } else {
    std::cout << *seconds << "\n";
  }
  return 0;
}

}  // namespace zenvorctl
