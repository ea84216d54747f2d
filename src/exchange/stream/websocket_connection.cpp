#include "exchange/stream/websocket_connection.hpp"

#include <deque>
#include <thread>
#include <type_traits>
#include <utility>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>

#include "common/thread_annotations.hpp"

namespace zenvor::stream {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;
using Kind = WebsocketConnection::News::Kind;
using Report = std::function<void(Kind, std::string)>;

constexpr std::size_t kMessageMaxBytes = std::size_t{16} << 20;

class Session {
 public:
  virtual ~Session() = default;
  virtual void start() = 0;
  virtual void send(std::string text, bool ping) = 0;
  virtual void close() = 0;
};

// One connection's life on the I/O thread: resolve, connect, TLS, websocket handshake, then reading
// until it ends, with one write (message or ping) in flight at a time.
template <bool kTls>
class WebsocketSession final : public Session, public std::enable_shared_from_this<WebsocketSession<kTls>> {
  using Next = std::conditional_t<kTls, beast::ssl_stream<beast::tcp_stream>, beast::tcp_stream>;
  using Socket = websocket::stream<Next>;

 public:
  WebsocketSession(asio::io_context& ioc, asio::ssl::context& tls, WebsocketUrl url,
                   std::chrono::milliseconds timeout, Report report)
      : resolver_(ioc),
        ws_(make_socket(ioc, tls)),
        url_(std::move(url)),
        timeout_(timeout),
        report_(std::move(report)) {}

  void start() override {
    resolver_.async_resolve(
        url_.host, url_.port,
        [self = this->shared_from_this()](beast::error_code ec, tcp::resolver::results_type r) {
          self->on_resolve(ec, std::move(r));
        });
  }

  void send(std::string text, bool ping) override {
    if (ended_) return;
    out_.push_back({std::move(text), ping});
    if (open_ && !writing_) write_next();
  }

  void close() override {
    if (ended_) return;
    ended_ = true;
    resolver_.cancel();
    if (open_ && !writing_) {
      ws_.async_close(websocket::close_code::normal,
                      [self = this->shared_from_this()](beast::error_code) { self->drop_socket(); });
    } else {
      drop_socket();
    }
  }

 private:
  struct Outgoing {
    std::string text;
    bool ping = false;
  };

  static Socket make_socket(asio::io_context& ioc, asio::ssl::context& tls) {
    if constexpr (kTls) {
      return Socket(ioc, tls);
    } else {
      (void)tls;
      return Socket(ioc);
    }
  }

  void drop_socket() {
    beast::error_code ignored;
    beast::get_lowest_layer(ws_).socket().close(ignored);
  }

  void fail(const char* step, beast::error_code ec) {
    if (ended_) return;
    ended_ = true;
    report_(Kind::closed, std::string(step) + ": " + ec.message());
    drop_socket();
  }

  void on_resolve(beast::error_code ec, tcp::resolver::results_type results) {
    if (ec) return fail("resolve", ec);
    if (ended_) return;
    beast::get_lowest_layer(ws_).expires_after(timeout_);
    beast::get_lowest_layer(ws_).async_connect(
        results, [self = this->shared_from_this()](beast::error_code e, const tcp::endpoint&) {
          self->on_connect(e);
        });
  }

  void on_connect(beast::error_code ec) {
    if (ec) return fail("connect", ec);
    if (ended_) return;
    if constexpr (kTls) {
      auto& tls = ws_.next_layer();
      // The server name for hosts that serve several certificates, and the certificate checked
      // against the system's CA store and the host name.
      if (!SSL_set_tlsext_host_name(tls.native_handle(), url_.host.c_str())) {
        return fail("tls",
                    beast::error_code(static_cast<int>(::ERR_get_error()), asio::error::get_ssl_category()));
      }
      tls.set_verify_mode(asio::ssl::verify_peer);
      tls.set_verify_callback(asio::ssl::host_name_verification(url_.host));
      beast::get_lowest_layer(ws_).expires_after(timeout_);
      tls.async_handshake(asio::ssl::stream_base::client,
                          [self = this->shared_from_this()](beast::error_code e) {
                            if (e) return self->fail("tls", e);
                            self->handshake();
                          });
    } else {
      handshake();
    }
  }

  void handshake() {
    if (ended_) return;
    beast::get_lowest_layer(ws_).expires_never();
    websocket::stream_base::timeout limits{};
    limits.handshake_timeout = timeout_;
    limits.idle_timeout = websocket::stream_base::none();  // the owner keeps its own silence limit
    limits.keep_alive_pings = false;
    ws_.set_option(limits);
    ws_.read_message_max(kMessageMaxBytes);
    ws_.control_callback([this](websocket::frame_type kind, beast::string_view) {
      if (kind == websocket::frame_type::pong && !ended_) report_(Kind::pong, {});
    });
    const bool default_port = url_.port == (kTls ? "443" : "80");
    const std::string host = default_port ? url_.host : url_.host + ":" + url_.port;
    ws_.async_handshake(host, url_.target, [self = this->shared_from_this()](beast::error_code e) {
      if (e) return self->fail("handshake", e);
      if (self->ended_) return;
      self->open_ = true;
      self->report_(Kind::opened, {});
      self->read();
      if (!self->out_.empty() && !self->writing_) self->write_next();
    });
  }

  void read() {
    ws_.async_read(buffer_, [self = this->shared_from_this()](beast::error_code ec, std::size_t) {
      if (ec) return self->fail("read", ec);
      if (self->ended_) return;
      std::string text = beast::buffers_to_string(self->buffer_.data());
      self->buffer_.consume(self->buffer_.size());
      self->report_(self->ws_.got_binary() ? Kind::binary : Kind::message, std::move(text));
      self->read();
    });
  }

  void write_next() {
    writing_ = true;
    Outgoing& next = out_.front();
    auto done = [self = this->shared_from_this()](beast::error_code ec, std::size_t = 0) {
      self->writing_ = false;
      if (ec) return self->fail("write", ec);
      self->out_.pop_front();
      if (self->ended_) {
        self->drop_socket();
        return;
      }
      if (!self->out_.empty()) self->write_next();
    };
    if (next.ping) {
      ws_.async_ping({}, [done](beast::error_code ec) mutable { done(ec); });
    } else {
      ws_.text(true);
      ws_.async_write(asio::buffer(next.text), std::move(done));
    }
  }

  tcp::resolver resolver_;
  Socket ws_;
  const WebsocketUrl url_;
  const std::chrono::milliseconds timeout_;
  const Report report_;
  beast::flat_buffer buffer_;
  std::deque<Outgoing> out_;  // the front is in flight while `writing_`
  bool open_ = false;
  bool writing_ = false;
  bool ended_ = false;
};

}  // namespace

std::optional<WebsocketUrl> parse_websocket_url(std::string_view url) {
  WebsocketUrl parts;
  std::string_view rest;
  if (url.substr(0, 6) == "wss://") {
    parts.tls = true;
    rest = url.substr(6);
  } else if (url.substr(0, 5) == "ws://") {
    rest = url.substr(5);
  } else {
    return std::nullopt;
  }
  const auto path_at = rest.find_first_of("/?");
  std::string_view authority = rest.substr(0, path_at);
  if (authority.find('@') != std::string_view::npos) return std::nullopt;
  std::string_view port;
  if (!authority.empty() && authority.front() == '[') {
    const auto close = authority.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    parts.host = std::string(authority.substr(1, close - 1));
    const auto after = authority.substr(close + 1);
    if (!after.empty()) {
      if (after.front() != ':') return std::nullopt;
      port = after.substr(1);
    }
  } else {
    const auto colon = authority.find(':');
    parts.host = std::string(authority.substr(0, colon));
    if (colon != std::string_view::npos) port = authority.substr(colon + 1);
  }
  if (parts.host.empty()) return std::nullopt;
  if (port.empty() && authority.find(':') != std::string_view::npos && authority.front() != '[') {
    return std::nullopt;
  }
  for (const char c : port) {
    if (c < '0' || c > '9') return std::nullopt;
  }
  if (port.size() > 5) return std::nullopt;
  parts.port = port.empty() ? (parts.tls ? "443" : "80") : std::string(port);
  parts.target = path_at == std::string_view::npos ? "/" : std::string(rest.substr(path_at));
  if (parts.target.front() == '?') parts.target.insert(parts.target.begin(), '/');
  return parts;
}

struct WebsocketConnection::Impl {
  Impl(std::function<void()> news_signal, std::chrono::milliseconds handshake_timeout)
      : on_news(std::move(news_signal)), timeout(handshake_timeout) {
    tls.set_default_verify_paths();
    tls.set_verify_mode(asio::ssl::verify_peer);
    io = std::thread([this] { ioc.run(); });
  }

  ~Impl() {
    {
      MutexLock lock(mutex);
      ++generation;
    }
    asio::post(ioc, [this] {
      if (session) session->close();
      session.reset();
      work.reset();
    });
    // The closing handshake may take its time; the I/O thread is not kept for it.
    ioc.stop();
    io.join();
  }

  std::uint64_t next_generation() {
    MutexLock lock(mutex);
    news.clear();
    return ++generation;
  }

  void report(std::uint64_t gen, Kind kind, std::string text) {
    {
      MutexLock lock(mutex);
      if (gen != generation) return;
      news.push_back({kind, std::move(text)});
    }
    on_news();
  }

  // Constant after construction
  const std::function<void()> on_news;
  const std::chrono::milliseconds timeout;
  // Touched only on the I/O thread once it runs
  asio::io_context ioc;
  asio::executor_work_guard<asio::io_context::executor_type> work{ioc.get_executor()};
  asio::ssl::context tls{asio::ssl::context::tls_client};
  std::shared_ptr<Session> session;
  // Guarded by mutex
  Mutex mutex;
  std::vector<News> news GUARDED_BY(mutex);
  std::uint64_t generation GUARDED_BY(mutex) = 0;
  // Last: it starts once everything above is built.
  std::thread io;
};

WebsocketConnection::WebsocketConnection(std::function<void()> on_news,
                                         std::chrono::milliseconds handshake_timeout)
    : impl_(std::make_unique<Impl>(std::move(on_news), handshake_timeout)) {}

WebsocketConnection::~WebsocketConnection() = default;

void WebsocketConnection::open(const std::string& url) {
  const std::uint64_t gen = impl_->next_generation();
  auto parts = parse_websocket_url(url);
  asio::post(impl_->ioc, [impl = impl_.get(), gen, parts = std::move(parts)]() mutable {
    if (impl->session) impl->session->close();
    impl->session.reset();
    Report report = [impl, gen](Kind kind, std::string text) { impl->report(gen, kind, std::move(text)); };
    if (!parts) {
      report(Kind::closed, "not a websocket address");
      return;
    }
    if (parts->tls) {
      impl->session = std::make_shared<WebsocketSession<true>>(impl->ioc, impl->tls, std::move(*parts),
                                                               impl->timeout, std::move(report));
    } else {
      impl->session = std::make_shared<WebsocketSession<false>>(impl->ioc, impl->tls, std::move(*parts),
                                                                impl->timeout, std::move(report));
    }
    impl->session->start();
  });
}

void WebsocketConnection::send_text(std::string text) {
  asio::post(impl_->ioc, [impl = impl_.get(), text = std::move(text)]() mutable {
    if (impl->session) impl->session->send(std::move(text), false);
  });
}

void WebsocketConnection::send_ping() {
  asio::post(impl_->ioc, [impl = impl_.get()] {
    if (impl->session) impl->session->send({}, true);
  });
}

void WebsocketConnection::close() {
  impl_->next_generation();
  asio::post(impl_->ioc, [impl = impl_.get()] {
    if (impl->session) impl->session->close();
    impl->session.reset();
  });
}

std::vector<WebsocketConnection::News> WebsocketConnection::take_news() {
  MutexLock lock(impl_->mutex);
  return std::exchange(impl_->news, {});
}

}  // namespace zenvor::stream
