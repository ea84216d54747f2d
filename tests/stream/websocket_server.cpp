#include "websocket_server.hpp"

#include <sys/socket.h>
#include <zlib.h>

#include <stdexcept>

#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>

namespace zenvor::test {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;

class BeastPeer final : public WebsocketServer::Peer {
 public:
  BeastPeer(websocket::stream<tcp::socket>& ws, WebsocketServer& server) : ws_(ws), server_(server) {}

  std::optional<std::string> read() override {
    beast::flat_buffer buffer;
    beast::error_code ec;
    ws_.read(buffer, ec);
    if (ec) return std::nullopt;
    std::string text = beast::buffers_to_string(buffer.data());
    server_.record(text);
    return text;
  }
  void write(const std::string& text) override {
    beast::error_code ec;
    ws_.text(true);
    ws_.write(asio::buffer(text), ec);
  }
  void write_binary(const std::string& bytes) override {
    beast::error_code ec;
    ws_.binary(true);
    ws_.write(asio::buffer(bytes), ec);
  }
  void close() override {
    beast::error_code ec;
    ws_.close(websocket::close_code::normal, ec);
  }
  void drop() override {
    beast::error_code ec;
    ws_.next_layer().shutdown(tcp::socket::shutdown_both, ec);
  }
  void hold() override { server_.wait_stopping(); }

 private:
  websocket::stream<tcp::socket>& ws_;
  WebsocketServer& server_;
};

}  // namespace

std::string gzip(std::string_view text) {
  z_stream zs{};
  if (deflateInit2(&zs, Z_BEST_SPEED, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
    throw std::runtime_error("deflateInit2");
  }
  std::string packed(deflateBound(&zs, static_cast<uLong>(text.size())), '\0');
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
  zs.avail_in = static_cast<uInt>(text.size());
  zs.next_out = reinterpret_cast<Bytef*>(packed.data());
  zs.avail_out = static_cast<uInt>(packed.size());
  const int rc = deflate(&zs, Z_FINISH);
  packed.resize(zs.total_out);
  deflateEnd(&zs);
  if (rc != Z_STREAM_END) throw std::runtime_error("deflate");
  return packed;
}

struct WebsocketServer::Impl {
  asio::io_context ioc;
  tcp::acceptor acceptor{ioc, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0)};
};

WebsocketServer::WebsocketServer(Script script, bool accept_websocket)
    : impl_(std::make_unique<Impl>()), script_(std::move(script)), accept_websocket_(accept_websocket) {
  port_ = impl_->acceptor.local_endpoint().port();
  acceptor_thread_ = std::thread([this] {
    while (!stopping_) {
      tcp::socket socket(impl_->ioc);
      beast::error_code ec;
      impl_->acceptor.accept(socket, ec);
      if (ec || stopping_) break;
      const int number = ++connections_;
      std::lock_guard lock(mutex_);
      sockets_.push_back(socket.native_handle());
      threads_.emplace_back([this, number, s = std::move(socket)]() mutable {
        if (!accept_websocket_) {
          beast::error_code ignored;
          s.shutdown(tcp::socket::shutdown_both, ignored);
          return;
        }
        websocket::stream<tcp::socket> ws(std::move(s));
        beast::flat_buffer buffer;
        beast::http::request<beast::http::string_body> request;
        beast::error_code e;
        beast::http::read(ws.next_layer(), buffer, request, e);
        if (e) return;
        record_target(std::string(request.target()));
        ws.accept(request, e);
        if (e) return;
        BeastPeer peer(ws, *this);
        script_(peer, number);
      });
    }
  });
}

WebsocketServer::~WebsocketServer() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    // Shutting the descriptors down wakes the threads blocked on them without touching asio's state.
    for (const int s : sockets_) ::shutdown(s, SHUT_RDWR);
  }
  stop_cv_.notify_all();
  ::shutdown(impl_->acceptor.native_handle(), SHUT_RDWR);
  acceptor_thread_.join();
  std::vector<std::thread> threads;
  {
    std::lock_guard lock(mutex_);
    threads.swap(threads_);
  }
  for (auto& t : threads) t.join();
}

std::string WebsocketServer::url() const {
  return "ws://127.0.0.1:" + std::to_string(port_);
}

std::vector<std::string> WebsocketServer::received() const {
  std::lock_guard lock(mutex_);
  return received_;
}

std::vector<std::string> WebsocketServer::targets() const {
  std::lock_guard lock(mutex_);
  return targets_;
}

void WebsocketServer::record(const std::string& text) {
  std::lock_guard lock(mutex_);
  received_.push_back(text);
}

void WebsocketServer::record_target(const std::string& target) {
  std::lock_guard lock(mutex_);
  targets_.push_back(target);
}

void WebsocketServer::wait_stopping() {
  std::unique_lock lock(mutex_);
  stop_cv_.wait(lock, [this] { return stopping_.load(); });
}

}  // namespace zenvor::test
