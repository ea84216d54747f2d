#include "exchange/stream/stream_protocol.hpp"

#include <algorithm>
#include <utility>

#include "exchange/client/client_error.hpp"
#include "exchange/stream/stream_parts.hpp"

namespace zenvor::stream {

std::string on_host(const std::string& url, const std::string& base) {
  if (base.empty()) return url;
  std::string host = base;
  while (!host.empty() && host.back() == '/') host.pop_back();
  const auto scheme = url.find("://");
  const auto path = scheme == std::string::npos ? std::string::npos : url.find('/', scheme + 3);
  return path == std::string::npos ? host : host + url.substr(path);
}

std::string address(const StreamSettings& settings, std::string_view live, std::string_view test,
                    std::string_view exchange_name) {
  if (!settings.options.testnet) return on_host(std::string(live), settings.stream_base_url);
  if (test.empty() && settings.stream_base_url.empty()) {
    throw ClientError(ClientErrorKind::not_supported, std::string(exchange_name) + " has no testnet stream");
  }
  return on_host(std::string(test.empty() ? live : test), settings.stream_base_url);
}

std::string unified(const StreamSettings& settings, const std::string& market_id) {
  if (!settings.symbol_of || market_id.empty()) return market_id;
  std::string symbol = settings.symbol_of(market_id);
  return symbol.empty() ? market_id : symbol;
}

std::vector<std::vector<std::string>> in_groups(const std::vector<std::string>& items, std::size_t size) {
  std::vector<std::vector<std::string>> groups;
  for (std::size_t i = 0; i < items.size(); i += size) {
    groups.emplace_back(items.begin() + static_cast<std::ptrdiff_t>(i),
                        items.begin() + static_cast<std::ptrdiff_t>(std::min(items.size(), i + size)));
  }
  return groups;
}

std::unique_ptr<StreamProtocol> make_stream_protocol(const std::string& exchange_id,
                                                     const ClientOptions& options,
                                                     const std::string& stream_base_url) {
  return make_stream_protocol(exchange_id, options, stream_base_url, {});
}

std::unique_ptr<StreamProtocol> make_stream_protocol(const std::string& exchange_id,
                                                     const ClientOptions& options,
                                                     const std::string& stream_base_url, SymbolOf symbol_of) {
  StreamSettings settings{options, stream_base_url, std::move(symbol_of)};
  if (exchange_id == "binance") return make_binance_stream(std::move(settings));
  if (exchange_id == "okx") return make_okx_stream(std::move(settings));
  if (exchange_id == "bybit") return make_bybit_stream(std::move(settings));
  if (exchange_id == "gate") return make_gate_stream(std::move(settings));
  if (exchange_id == "huobi") return make_huobi_stream(std::move(settings));
  if (exchange_id == "kucoin") return make_kucoin_stream(std::move(settings));
  return nullptr;
}

}  // namespace zenvor::stream
