// zenvorctl optimize: replays a scenario once for every combination of the given bot settings (or a
// random sample of them), each replay in a process of its own, several at a time, and prints the
// combinations ranked by booked profit. Progress goes to stderr; Ctrl-C stops the replays under way
// and prints the ones that finished.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iomanip>
#include <iostream>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <thread>

#include <nlohmann/json.hpp>

#include "args.hpp"
#include "commands.hpp"
#include "simulate/runner.hpp"
#include "simulate/scenario.hpp"
#include "simulate/work_dir.hpp"

namespace zenvorctl {
namespace {

using nlohmann::json;

// More combinations than this need --sample: each one is a whole replay.
constexpr std::size_t kMostCombinations = 100'000;

struct Vary {
  std::string name;
  std::vector<json> values;
};

// 0.1 steps give 0.30000000000000004; a value of the range is its nearest ten-digit decimal.
double tidy(double v) {
  return std::round(v * 1e10) / 1e10;
}

json value_of(const std::string& text) {
  try {
    std::size_t used = 0;
    const double v = std::stod(text, &used);
    if (used == text.size()) return v;
  } catch (const std::exception&) {
  }
  return text;  // a word setting, as stop_loss_then=stop,continue
}

// NAME=FROM:TO:STEP (FROM, FROM + STEP, ... up to TO) or NAME=A,B,C.
Vary parse_vary(const std::string& text) {
  const auto eq = text.find('=');
  if (eq == std::string::npos || eq == 0 || eq + 1 == text.size())
    throw UsageError("--vary " + text + ": NAME=FROM:TO:STEP or NAME=A,B,C is expected");
  Vary v{text.substr(0, eq), {}};
  const std::string spec = text.substr(eq + 1);
  if (spec.find(':') != std::string::npos) {
    std::vector<double> parts;
    std::stringstream in(spec);
    for (std::string part; std::getline(in, part, ':');)
      parts.push_back(parse_number("--vary " + v.name, part));
    if (parts.size() != 3) throw UsageError("--vary " + text + ": a range is FROM:TO:STEP");
    const double from = parts[0], to = parts[1], step = parts[2];
    if (!(step > 0.0) || from > to)
      throw UsageError("--vary " + text + ": a range needs FROM <= TO and STEP > 0");
    const double count = std::floor((to - from) / step + 1e-9) + 1.0;
    if (count > static_cast<double>(kMostCombinations))
      throw UsageError("--vary " + text + ": more than " + std::to_string(kMostCombinations) + " values");
    for (int i = 0; i < static_cast<int>(count); ++i) v.values.push_back(tidy(from + i * step));
  } else {
    std::stringstream in(spec);
    for (std::string part; std::getline(in, part, ',');) {
      if (part.empty()) throw UsageError("--vary " + text + ": an empty value");
      v.values.push_back(value_of(part));
    }
  }
  return v;
}

// The combination with the given number: the first --vary changes slowest.
std::vector<json> combination(const std::vector<Vary>& varies, std::size_t index) {
  std::vector<json> values(varies.size());
  for (std::size_t i = varies.size(); i-- > 0;) {
    values[i] = varies[i].values[index % varies[i].values.size()];
    index /= varies[i].values.size();
  }
  return values;
}

json with_settings(json scenario, const std::vector<Vary>& varies, const std::vector<json>& values) {
  for (auto& bot : scenario["bots"]) {
    for (std::size_t i = 0; i < varies.size(); ++i) bot["settings"][varies[i].name] = values[i];
  }
  return scenario;
}

// `count` distinct combination numbers out of `total`, the same for the same seed (Floyd's sampling
// on the raw generator output, which the standard fixes on every platform).
std::vector<std::size_t> sample(std::size_t total, std::size_t count, std::uint64_t seed) {
  std::mt19937_64 random(seed);
  std::set<std::size_t> picked;
  for (std::size_t j = total - count; j < total; ++j) {
    const std::size_t t = static_cast<std::size_t>(random() % (j + 1));
    picked.insert(picked.count(t) ? j : t);
  }
  return {picked.begin(), picked.end()};
}

// --- one replay, in a child process ------------------------------------------------------------

const std::set<std::string>& booking_ends() {
  static const std::set<std::string> kEnds{"take_profit", "trailing_take_profit",      "stop_loss", "timeout",
                                           "extra_stop",  "resumed_take_profit_closed"};
  return kEnds;
}

json summary(const nlohmann::ordered_json& report) {
  double profit = 0.0;
  int rounds = 0;
  for (const auto& bot : report["bots"]) {
    profit += bot["profit"].get<double>();
    for (const auto& r : bot["rounds"]) rounds += booking_ends().count(r["end"].get<std::string>()) ? 1 : 0;
  }
  const auto& p = report["positions"];
  return {{"booked_profit", profit},
          {"rounds", rounds},
          {"max_drawdown", p["max_drawdown"]},
          {"max_capital", p["max_capital"]},
          {"time_in_position_ms", p["time_in_position_ms"]}};
}

[[noreturn]] void replay_in_child(const json& scenario, const std::filesystem::path& base_dir,
                                  const std::map<std::string, std::filesystem::path>& candles,
                                  const std::filesystem::path& db_dir, int out_fd) {
  signal(SIGINT, SIG_IGN);  // the parent decides when a replay ends
  // The engine's own lines on stderr would bury the progress; failures come back as the answer.
  const int null_fd = open("/dev/null", O_WRONLY);
  if (null_fd >= 0) dup2(null_fd, STDERR_FILENO);
  json answer;
  int code = 0;
  try {
    zenvor::SimulateOptions options;
    options.db_dir = db_dir;
    options.track_positions = true;
    answer = summary(zenvor::run_scenario(zenvor::parse_scenario(scenario, base_dir, candles), options));
  } catch (const std::exception& e) {
    answer = {{"error", e.what()}};
    code = 1;
  }
  const std::string text = answer.dump();
  for (std::size_t done = 0; done < text.size();) {
    const ssize_t n = write(out_fd, text.data() + done, text.size() - done);
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  _exit(code);
}

// --- the parent ----------------------------------------------------------------------------------

volatile sig_atomic_t g_interrupted = 0;

void on_interrupt(int) {
  g_interrupted = 1;
}

// Ctrl-C sets a flag for the time of the search, instead of ending the program at once.
class InterruptFlag {
 public:
  InterruptFlag() {
    g_interrupted = 0;
    struct sigaction sa {};
    sa.sa_handler = on_interrupt;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGINT, &sa, &saved_);
  }
  ~InterruptFlag() { sigaction(SIGINT, &saved_, nullptr); }
  InterruptFlag(const InterruptFlag&) = delete;
  InterruptFlag& operator=(const InterruptFlag&) = delete;
  bool raised() const { return g_interrupted != 0; }

 private:
  struct sigaction saved_ {};
};

struct Result {
  std::size_t number = 0;  // in the order of the combinations
  std::vector<json> values;
  json figures;  // summary(), or {"error": ...}
};

struct Running {
  pid_t pid = 0;
  int fd = -1;
  std::string answer;
  Result result;
};

std::string exit_text(int status) {
  if (WIFSIGNALED(status)) return "the replay ended on signal " + std::to_string(WTERMSIG(status));
  return "the replay ended with exit code " + std::to_string(WEXITSTATUS(status)) + " and no answer";
}

std::string real(double v) {
  std::ostringstream out;
  out << std::fixed << std::setprecision(std::fabs(v) >= 1000 ? 2 : 6) << v;
  std::string s = out.str();
  if (s.find('.') != std::string::npos) {
    while (s.back() == '0') s.pop_back();
    if (s.back() == '.') s.pop_back();
  }
  return s;
}

std::string value_text(const json& v) {
  return v.is_string() ? v.get<std::string>() : real(v.get<double>());
}

double in_position_pct(const json& figures, std::int64_t until_ms) {
  return until_ms > 0 ? 100.0 * figures["time_in_position_ms"].get<double>() / static_cast<double>(until_ms)
                      : 0.0;
}

void print_table(std::ostream& out, const std::vector<Vary>& varies, const std::vector<Result>& ranked,
                 std::int64_t until_ms) {
  std::vector<std::string> head{"rank"};
  for (const auto& v : varies) head.push_back(v.name);
  for (const char* h : {"booked_profit", "rounds", "max_drawdown", "max_capital", "in_position_%"})
    head.push_back(h);
  std::vector<std::vector<std::string>> rows;
  for (std::size_t i = 0; i < ranked.size(); ++i) {
    const json& f = ranked[i].figures;
    std::vector<std::string> row{std::to_string(i + 1)};
    for (const auto& v : ranked[i].values) row.push_back(value_text(v));
    row.push_back(real(f["booked_profit"].get<double>()));
    row.push_back(std::to_string(f["rounds"].get<int>()));
    row.push_back(real(f["max_drawdown"].get<double>()));
    row.push_back(real(f["max_capital"].get<double>()));
    row.push_back(real(std::round(in_position_pct(f, until_ms) * 10.0) / 10.0));
    rows.push_back(std::move(row));
  }
  std::vector<std::size_t> width(head.size());
  for (std::size_t c = 0; c < head.size(); ++c) {
    width[c] = head[c].size();
    for (const auto& row : rows) width[c] = std::max(width[c], row[c].size());
  }
  auto line = [&](const std::vector<std::string>& cells) {
    for (std::size_t c = 0; c < cells.size(); ++c) {
      out << (c ? "  " : "") << std::setw(static_cast<int>(width[c])) << cells[c];
    }
    out << "\n";
  };
  line(head);
  for (const auto& row : rows) line(row);
}

}  // namespace

int run_optimize(const Words& words, std::ostream& out, std::ostream& err) {
  const Args args(words, {"vary", "candles", "jobs", "sample", "seed"}, {"json", "csv"});
  std::vector<Vary> varies;
  for (const std::string& v : args.all("vary")) varies.push_back(parse_vary(v));
  if (args.positional().size() != 1) throw UsageError("one scenario FILE is expected");
  if (varies.empty()) throw UsageError("at least one --vary NAME=VALUES is expected");
  if (args.flag("json") && args.flag("csv")) throw UsageError("--json and --csv exclude each other");
  std::set<std::string> names;
  for (const auto& v : varies) {
    if (!names.insert(v.name).second) throw UsageError("--vary " + v.name + " is given twice");
  }
  auto whole = [&](const char* name, double least) -> std::optional<std::size_t> {
    const auto v = args.number(name);
    if (!v) return std::nullopt;
    if (*v < least || std::floor(*v) != *v || *v > 1e9)
      throw UsageError(std::string("--") + name + ": a whole number of at least " + real(least) +
                       " is expected");
    return static_cast<std::size_t>(*v);
  };
  const std::size_t jobs = whole("jobs", 1).value_or(std::max(1u, std::thread::hardware_concurrency()));
  const std::optional<std::size_t> sample_size = whole("sample", 1);
  const std::uint64_t seed = whole("seed", 0).value_or(1);

  const auto candles = candle_files(args);

  // The file is read and checked once here; each value is checked by one scenario that carries it,
  // so that a bad value is told before any replay runs.
  const std::filesystem::path file = args.positional().front();
  json scenario;
  zenvor::Scenario checked;
  try {
    checked = zenvor::load_scenario(file, candles);
    std::ifstream in(file);
    scenario = json::parse(in);
  } catch (const zenvor::ScenarioError& e) {
    throw Failure(e.what());
  } catch (const json::exception& e) {
    throw Failure(file.string() + ": " + e.what());
  }
  if (checked.bots.empty())
    throw Failure(file.string() + ": the scenario has no bots whose settings could vary");
  const std::filesystem::path base_dir = file.parent_path();
  for (std::size_t i = 0; i < varies.size(); ++i) {
    for (const json& value : varies[i].values) {
      json one = scenario;
      for (auto& bot : one["bots"]) bot["settings"][varies[i].name] = value;
      try {
        (void)zenvor::parse_scenario(one, base_dir, candles);
      } catch (const zenvor::ScenarioError& e) {
        throw UsageError("--vary " + varies[i].name + "=" + value_text(value) + ": " + e.what());
      }
    }
  }

  double total = 1.0;
  for (const auto& v : varies) total *= static_cast<double>(v.values.size());
  const bool sampled = sample_size && static_cast<double>(*sample_size) < total;
  if (!sampled && total > static_cast<double>(kMostCombinations)) {
    throw UsageError(real(total) + " combinations; give --sample N to replay a random N of them");
  }
  std::vector<std::size_t> numbers;
  if (sampled) {
    numbers = sample(static_cast<std::size_t>(total), *sample_size, seed);
  } else {
    for (std::size_t n = 0; n < static_cast<std::size_t>(total); ++n) numbers.push_back(n);
  }

  const zenvor::WorkDir root({});  // the replays' stores, removed with everything in it
  InterruptFlag interrupt;
  std::vector<Result> finished;
  std::map<pid_t, Running> running;
  std::size_t next = 0;
  err << "optimize: " << numbers.size() << " replays, " << std::min(jobs, numbers.size()) << " at a time\n"
      << std::flush;

  auto start_next = [&] {
    const std::size_t number = numbers[next++];
    Running r;
    r.result.number = number;
    r.result.values = combination(varies, number);
    const json one = with_settings(scenario, varies, r.result.values);
    int fds[2];
    if (pipe(fds) != 0) throw Failure(std::string("cannot start a replay: ") + std::strerror(errno));
    out.flush();
    err.flush();
    std::cout.flush();
    std::cerr.flush();
    const pid_t pid = fork();
    if (pid < 0) {
      close(fds[0]);
      close(fds[1]);
      throw Failure(std::string("cannot start a replay: ") + std::strerror(errno));
    }
    if (pid == 0) {
      close(fds[0]);
      replay_in_child(one, base_dir, candles, root.path() / std::to_string(number), fds[1]);
    }
    close(fds[1]);
    r.pid = pid;
    r.fd = fds[0];
    running.emplace(pid, std::move(r));
  };

  auto stop_all = [&] {
    for (auto& [pid, r] : running) kill(pid, SIGKILL);
    for (auto& [pid, r] : running) {
      int status = 0;
      while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
      }
      close(r.fd);
    }
    running.clear();
  };

  try {
    while (!interrupt.raised() && (next < numbers.size() || !running.empty())) {
      while (!interrupt.raised() && running.size() < jobs && next < numbers.size()) start_next();
      std::vector<pollfd> fds;
      for (const auto& [pid, r] : running) fds.push_back({r.fd, POLLIN, 0});
      if (poll(fds.data(), fds.size(), -1) < 0) {
        if (errno == EINTR) continue;
        throw Failure(std::string("waiting for the replays: ") + std::strerror(errno));
      }
      for (const pollfd& p : fds) {
        if (!(p.revents & (POLLIN | POLLHUP | POLLERR))) continue;
        auto it =
            std::find_if(running.begin(), running.end(), [&](const auto& e) { return e.second.fd == p.fd; });
        Running& r = it->second;
        char buf[4096];
        const ssize_t n = read(r.fd, buf, sizeof buf);
        if (n > 0) {
          r.answer.append(buf, static_cast<std::size_t>(n));
          continue;
        }
        if (n < 0 && errno == EINTR) continue;
        close(r.fd);
        int status = 0;
        while (waitpid(r.pid, &status, 0) < 0 && errno == EINTR) {
        }
        Result result = std::move(r.result);
        try {
          result.figures = json::parse(r.answer);
        } catch (const json::exception&) {
          result.figures = {{"error", exit_text(status)}};
        }
        running.erase(it);
        std::error_code ec;
        std::filesystem::remove_all(root.path() / std::to_string(result.number), ec);
        finished.push_back(std::move(result));
        err << "optimize: " << finished.size() << " of " << numbers.size() << " done\n" << std::flush;
      }
    }
  } catch (...) {
    stop_all();
    throw;
  }
  stop_all();

  std::vector<Result> ranked, failed;
  for (auto& r : finished) (r.figures.contains("error") ? failed : ranked).push_back(std::move(r));
  std::stable_sort(ranked.begin(), ranked.end(), [](const Result& a, const Result& b) {
    const double pa = a.figures["booked_profit"].get<double>(), pb = b.figures["booked_profit"].get<double>();
    return pa != pb ? pa > pb : a.number < b.number;
  });
  std::sort(failed.begin(), failed.end(),
            [](const Result& a, const Result& b) { return a.number < b.number; });

  if (args.flag("json")) {
    json list = json::array();
    for (const auto& r : ranked) {
      json settings = json::object();
      for (std::size_t i = 0; i < varies.size(); ++i) settings[varies[i].name] = r.values[i];
      json row = r.figures;
      row["settings"] = settings;
      row["in_position_pct"] = in_position_pct(r.figures, checked.until_ms);
      list.push_back(row);
    }
    json failures = json::array();
    for (const auto& r : failed) {
      json settings = json::object();
      for (std::size_t i = 0; i < varies.size(); ++i) settings[varies[i].name] = r.values[i];
      failures.push_back({{"settings", settings}, {"error", r.figures["error"]}});
    }
    out << json{{"until_ms", checked.until_ms},
                {"combinations", numbers.size()},
                {"finished", finished.size()},
                {"ranked", list},
                {"failed", failures}}
               .dump(2)
        << "\n";
  } else if (args.flag("csv")) {
    out << "rank";
    for (const auto& v : varies) out << "," << v.name;
    out << ",booked_profit,rounds,max_drawdown,max_capital,time_in_position_ms\n";
    for (std::size_t i = 0; i < ranked.size(); ++i) {
      const json& f = ranked[i].figures;
      out << i + 1;
      for (const auto& v : ranked[i].values) out << "," << v.dump();
      out << "," << f["booked_profit"].dump() << "," << f["rounds"].dump() << "," << f["max_drawdown"].dump()
          << "," << f["max_capital"].dump() << "," << f["time_in_position_ms"].dump() << "\n";
    }
  } else {
    print_table(out, varies, ranked, checked.until_ms);
  }
  out << std::flush;
  for (const auto& r : failed) {
    err << "optimize: combination";
    for (std::size_t i = 0; i < varies.size(); ++i)
      err << " " << varies[i].name << "=" << value_text(r.values[i]);
    err << " failed: " << r.figures["error"].get<std::string>() << "\n";
  }
  if (interrupt.raised()) {
    throw Failure("stopped by Ctrl-C after " + std::to_string(finished.size()) + " of " +
                  std::to_string(numbers.size()) + " replays; the table shows those");
  }
  if (!failed.empty()) throw Failure(std::to_string(failed.size()) + " of the replays failed");
  return 0;
}

int cmd_optimize(const Words& words) {
  return run_optimize(words, std::cout, std::cerr);
}

}  // namespace zenvorctl
