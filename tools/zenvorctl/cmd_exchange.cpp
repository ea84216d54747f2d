// zenvorctl exchange NAME OP ...: one request through the REST client of any exchange it knows,
// printed as the normalised records in JSON. Keys come from --key/--secret/--password or, so that
// they stay out of the shell history, from ZENVOR_KEY/ZENVOR_SECRET/ZENVOR_PASSWORD.
#include <cstdlib>
#include <iostream>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "args.hpp"
#include "commands.hpp"
#include "exchange/client/exchange_client.hpp"

namespace zenvorctl {
namespace {

using nlohmann::ordered_json;
using zenvor::ClientError;

constexpr const char* kOps =
    "OP is one of: markets [SYMBOL...] | tickers SYMBOL... | balance | open-orders SYMBOL | "
    "orders SYMBOL --since MS | order SYMBOL ID | create SYMBOL limit|market buy|sell AMOUNT [PRICE] | "
    "cancel SYMBOL ID | candles SYMBOL TF [--limit N]";

ordered_json opt(const std::optional<double>& v) {
  return v ? ordered_json(*v) : ordered_json(nullptr);
}

ordered_json to_json(const zenvor::Market& m) {
  return {{"symbol", m.symbol},
          {"base", m.base},
          {"quote", m.quote},
          {"id", m.exchange_symbol},
          {"active", m.active},
          {"precision", {{"amount", opt(m.precision.amount)}, {"price", opt(m.precision.price)}}},
          {"limits",
           {{"amount", {{"min", opt(m.limits.amount.min)}, {"max", opt(m.limits.amount.max)}}},
            {"price", {{"min", opt(m.limits.price.min)}, {"max", opt(m.limits.price.max)}}},
            {"cost", {{"min", opt(m.limits.cost.min)}, {"max", opt(m.limits.cost.max)}}}}},
          {"taker", opt(m.taker)},
          {"maker", opt(m.maker)}};
}

ordered_json to_json(const zenvor::Order& o) {
  return {{"id", o.id},
          {"clientOrderId", o.client_order_id},
          {"symbol", o.symbol},
          {"type", o.type_name()},
          {"side", o.side_name()},
          {"status", to_name(o.status)},
          {"price", o.price},
          {"amount", o.amount},
          {"filled", o.filled},
          {"cost", o.cost},
          {"fee", o.fee ? ordered_json{{"currency", o.fee->currency}, {"cost", o.fee->cost}}
                        : ordered_json(nullptr)},
          {"timestamp", o.timestamp_ms}};
}

ordered_json to_json(const std::vector<zenvor::Order>& orders) {
  ordered_json out = ordered_json::array();
  for (const auto& o : orders) out.push_back(to_json(o));
  return out;
}

std::string from_option_or_env(const Args& args, const std::string& option, const char* env) {
  if (auto v = args.get(option)) return *v;
  const char* value = std::getenv(env);
  return value ? value : "";
}

const std::string& word(const std::vector<std::string>& p, std::size_t i, const char* what) {
  if (p.size() <= i) throw UsageError(std::string("missing ") + what + "\n" + kOps);
  return p[i];
}

void no_more(const std::vector<std::string>& p, std::size_t n) {
  if (p.size() > n) throw UsageError("unexpected argument '" + p[n] + "'\n" + kOps);
}

ordered_json run(zenvor::ExchangeClient& client, const std::string& op, const std::vector<std::string>& p,
                 const Args& args) {
  if (op == "markets") {
    const auto table = client.load_markets();
    ordered_json out = ordered_json::object();
    if (p.size() > 2) {
      for (std::size_t i = 2; i < p.size(); ++i) {
        auto it = table.find(p[i]);
        out[p[i]] = it == table.end() ? ordered_json(nullptr) : to_json(it->second);
      }
    } else {
      for (const auto& [symbol, m] : table) out[symbol] = to_json(m);
    }
    return out;
  }
  if (op == "tickers") {
    word(p, 2, "SYMBOL");
    const auto tickers = client.fetch_tickers({p.begin() + 2, p.end()});
    ordered_json out = ordered_json::object();
    for (const auto& [symbol, t] : tickers) out[symbol] = {{"symbol", t.symbol}, {"last", opt(t.last)}};
    return out;
  }
  if (op == "balance") {
    no_more(p, 2);
    ordered_json out = ordered_json::object();
    for (const auto& [code, b] : client.fetch_balance()) {
      out[code] = {{"free", opt(b.free)}, {"used", opt(b.used)}, {"total", opt(b.total)}};
    }
    return out;
  }
  if (op == "open-orders") {
    const std::string symbol = word(p, 2, "SYMBOL");
    no_more(p, 3);
    return to_json(client.fetch_open_orders(symbol));
  }
  if (op == "orders") {
    const std::string symbol = word(p, 2, "SYMBOL");
    no_more(p, 3);
    // Milliseconds since 1970: anything past the year 5000 is no time an exchange knows.
    const auto since = args.whole("since", 0, 100'000'000'000'000);
    if (!since) throw UsageError("orders needs --since MS");
    return to_json(client.fetch_orders(symbol, *since));
  }
  if (op == "order") {
    const std::string symbol = word(p, 2, "SYMBOL");
    const std::string id = word(p, 3, "ID");
    no_more(p, 4);
    return to_json(client.fetch_order(id, symbol));
  }
  if (op == "cancel") {
    const std::string symbol = word(p, 2, "SYMBOL");
    const std::string id = word(p, 3, "ID");
    no_more(p, 4);
    return to_json(client.cancel_order(id, symbol));
  }
  if (op == "create") {
    zenvor::OrderRequest r;
    r.symbol = word(p, 2, "SYMBOL");
    r.type = word(p, 3, "limit|market");
    r.side = word(p, 4, "buy|sell");
    r.amount = parse_number("AMOUNT", word(p, 5, "AMOUNT"));
    if (r.type != "limit" && r.type != "market") throw UsageError("order type must be limit or market");
    if (r.side != "buy" && r.side != "sell") throw UsageError("side must be buy or sell");
    if (p.size() > 6) r.price = parse_number("PRICE", p[6]);
    no_more(p, 7);
    if (r.type == "limit" && !r.price) throw UsageError("a limit order needs a PRICE");
    r.client_order_id = args.get("client-id").value_or("");
    return to_json(client.create_order(r));
  }
  if (op == "candles") {
    const std::string symbol = word(p, 2, "SYMBOL");
    const std::string tf = word(p, 3, "TF");
    no_more(p, 4);
    const int limit = static_cast<int>(args.whole("limit", 1, 1000).value_or(500));
    ordered_json out = ordered_json::array();
    for (const auto& c : client.fetch_ohlcv(symbol, tf, std::nullopt, limit)) {
      out.push_back({c.time_ms, c.open, c.high, c.low, c.close, c.volume});
    }
    return out;
  }
  throw UsageError("unknown OP '" + op + "'\n" + kOps);
}

}  // namespace

int cmd_exchange(const Words& words) {
  const Args args(words, {"key", "secret", "password", "base-url", "since", "limit", "client-id"},
                  {"testnet", "json"});  // output is always JSON; --json is accepted as elsewhere
  const auto& p = args.positional();
  const std::string name = word(p, 0, "NAME");
  const std::string op = word(p, 1, "OP");
  if (!zenvor::client_knows(name)) throw UsageError("unknown exchange '" + name + "'");

  zenvor::ClientConfig config;
  config.credentials.api_key = from_option_or_env(args, "key", "ZENVOR_KEY");
  config.credentials.secret = from_option_or_env(args, "secret", "ZENVOR_SECRET");
  config.credentials.password = from_option_or_env(args, "password", "ZENVOR_PASSWORD");
  config.options.base_url = args.get("base-url").value_or("");
  config.options.testnet = args.flag("testnet");
  if (name == "bybit") config.options.default_type = "spot";
  try {
    auto client = zenvor::make_rest_client(name, config);
    std::cout << run(*client, op, p, args).dump(2) << "\n";
    return 0;
  } catch (const ClientError& e) {
    // The client keeps keys and signatures out of its messages.
    std::cerr << e.kind_name() << ": " << e.what() << "\n";
    return 1;
  }
}

}  // namespace zenvorctl
