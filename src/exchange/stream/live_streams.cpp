// The program's order streams on the REST connectors: each exchange's websocket protocol driven by the
// websocket client, its REST preparation (listen keys, connection tokens) sent through libcurl.
#include "exchange/client/curl_transport.hpp"
#include "exchange/exchange.hpp"
#include "exchange/stream/stream_client.hpp"
#include "exchange/stream/stream_protocol.hpp"

namespace zenvor {

StreamMaker live_order_streams() {
  return [](const StreamRequest& request) -> std::unique_ptr<stream::OrderStream> {
    std::shared_ptr<const stream::StreamProtocol> protocol =
        stream::make_stream_protocol(request.exchange_id, request.options, "", request.symbol_of);
    if (!protocol) return nullptr;
    const bool tickers = !request.symbols.empty();
    if (tickers ? !protocol->ticker_preparation(0) && !protocol->ticker_endpoint(request.symbols, 0)
                : request.credentials.api_key.empty())
      return nullptr;
    return std::make_unique<stream::StreamClient>(
        std::move(protocol),
        stream::StreamTarget{tickers ? Credentials{} : request.credentials, request.symbols},
        std::make_shared<CurlTransport>(), request.clock);
  };
}

}  // namespace zenvor
