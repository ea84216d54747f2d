// A websocket server on 127.0.0.1 for the stream client's tests: plain ws://, one thread per
// connection, each running the test's script. Safe from any thread; the destructor ends every
// connection and waits for their threads.
#pragma once

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace zenvor::test {

// `text` packed as one gzip member, as some exchanges send their frames.
std::string gzip(std::string_view text);

class WebsocketServer {
 public:
  // What the script of one connection may do. read answers the client's pings, as any server does.
  class Peer {
   public:
    virtual ~Peer() = default;
    virtual std::optional<std::string> read() = 0;  // none once the connection ended
    virtual void write(const std::string& text) = 0;
    virtual void write_binary(const std::string& bytes) = 0;
    virtual void close() = 0;  // the closing handshake
    // Ends the connection without the closing handshake, as a failing network does.
    virtual void drop() = 0;
    // Reads nothing (so answers no ping) until the server stops.
    virtual void hold() = 0;
  };
  using Script = std::function<void(Peer&, int connection)>;  // connections count from 1

  // `accept_websocket` false: each connection is closed right after it is accepted, before the
  // websocket handshake.
  explicit WebsocketServer(Script script, bool accept_websocket = true);
  ~WebsocketServer();
  WebsocketServer(const WebsocketServer&) = delete;
  WebsocketServer& operator=(const WebsocketServer&) = delete;

  std::string url() const;  // ws://127.0.0.1:port
  int connections() const { return connections_.load(); }
  void set_accept_websocket(bool on) { accept_websocket_ = on; }
  std::vector<std::string> received() const;  // every text message, in order
  std::vector<std::string> targets() const;   // the handshake's request target per connection
  void record(const std::string& text);
  void record_target(const std::string& target);
  bool stopping() const { return stopping_.load(); }
  void wait_stopping();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
  Script script_;
  unsigned short port_ = 0;
  std::atomic<bool> accept_websocket_;
  std::atomic<int> connections_{0};
  std::atomic<bool> stopping_{false};
  mutable std::mutex mutex_;
  std::condition_variable stop_cv_;
  std::vector<std::string> received_;
  std::vector<std::string> targets_;
  std::vector<std::thread> threads_;
  std::vector<int> sockets_;  // native handles, shut down on stop
  std::thread acceptor_thread_;
};

}  // namespace zenvor::test
