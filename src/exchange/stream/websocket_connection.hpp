// One websocket connection at a time (ws:// or wss://) over Boost.Beast. TLS verifies the peer against
// the system's CA store and checks the host name. All socket work runs on the connection's own I/O
// thread, which never touches the engine's clock: what happens is queued as news for the owner, who is
// told through `on_news` that there is some. Safe from any thread.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zenvor::stream {

// The pieces of a ws:// or wss:// address; none when it is neither.
struct WebsocketUrl {
  bool tls = false;
  std::string host;
  std::string port;    // "443" when the address names none on wss://, "80" on ws://
  std::string target;  // path and query, "/" at least
};
std::optional<WebsocketUrl> parse_websocket_url(std::string_view url);

class WebsocketConnection {
 public:
  struct News {
    enum class Kind { opened, message, binary, pong, closed };
    Kind kind;
    std::string text;  // the message (for `binary`, its bytes as they came); for `closed`, why
  };

  // `handshake_timeout` bounds the connect, the TLS and websocket handshakes and the closing one (wall
  // time: it guards against a peer that never answers, not a schedule).
  WebsocketConnection(std::function<void()> on_news, std::chrono::milliseconds handshake_timeout);
  ~WebsocketConnection();
  WebsocketConnection(const WebsocketConnection&) = delete;
  WebsocketConnection& operator=(const WebsocketConnection&) = delete;

  // Drops the connection there is and opens one to `url`; its news, and nothing of the previous
  // connection's, follow. An address that does not parse is news `closed` at once.
  void open(const std::string& url);
  // Queued behind what is being sent; ignored while no connection is open.
  void send_text(std::string text);
  void send_ping();
  // Ends the connection (a closing handshake when it is open); no news of it follows.
  void close();

  // What happened since the last call, oldest first.
  std::vector<News> take_news();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace zenvor::stream
