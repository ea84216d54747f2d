// The websocket client against a local server: opening messages, replies, keep-alive, the silence
// limit, reconnecting after growing delays and stopping without waiting them out. The client's time
// is a VirtualClock that the test holds still while the socket work happens, and moves on by hand.
#include "exchange/stream/stream_client.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <thread>

#include "common/clock.hpp"
#include "exchange/stream/websocket_connection.hpp"
#include "websocket_server.hpp"

namespace zenvor::stream {
namespace {

using std::chrono::milliseconds;
using test::WebsocketServer;

// Speaks a few words: "ok" confirms, "no:WHY" refuses, "ping" wants "pong", "order:ID:STATUS" is an
// order update. The private endpoint is the server's /private, with the prepared key as its query.
class TestProtocol final : public StreamProtocol {
 public:
  std::string url;
  std::vector<std::string> on_open;
  KeepAlive keep_alive{milliseconds(1000), "", milliseconds(3000)};
  std::optional<milliseconds> refresh_every;
  bool prepare = false;

  std::string exchange_id() const override { return "test"; }
  std::optional<Preparation> preparation(const Credentials& c, std::int64_t) const override {
    if (!prepare) return std::nullopt;
    return Preparation{HttpRequest{"POST", "http://127.0.0.1:1/key", {{"X-KEY", c.api_key}}, ""},
                       refresh_every};
  }
  StreamEndpoint private_endpoint(const Credentials&, std::int64_t,
                                  const std::optional<HttpResponse>& prepared) const override {
    std::string full = url + "/private";
    if (prepared) {
      if (prepared->status != 200) throw ClientError(ClientErrorKind::authentication, "key refused");
      full += "?key=" + prepared->body;
    }
    return StreamEndpoint{full, on_open, keep_alive, std::nullopt};
  }
  std::optional<StreamEndpoint> ticker_endpoint(const std::vector<std::string>&,
                                                std::int64_t) const override {
    return std::nullopt;
  }
  StreamEvent parse(std::string_view m) const override {
    StreamEvent e;
    if (m == "ok") e.subscribed = true;
    if (m == "ping") e.replies.push_back("pong");
    if (m.substr(0, 3) == "no:") e.refused = std::string(m.substr(3));
    if (m.substr(0, 6) == "order:") {
      const std::string rest(m.substr(6));
      const auto colon = rest.find(':');
      OrderUpdate u;
      u.order.id = rest.substr(0, colon);
      u.order.status = order_status_from_name(rest.substr(colon + 1)).value_or(OrderStatus::open);
      e.orders.push_back(u);
    }
    return e;
  }
};

class KeyTransport final : public HttpTransport {
 public:
  int status = 200;
  HttpResponse send(const HttpRequest& request) override {
    std::lock_guard lock(mutex);
    requests.push_back(request);
    return HttpResponse{status, {}, "KEY1", ""};
  }
  std::size_t sent() {
    std::lock_guard lock(mutex);
    return requests.size();
  }
  std::mutex mutex;
  std::vector<HttpRequest> requests;
};

// Lets the client's thread act on what arrives over the socket while the virtual time stands still,
// until `done` holds; false when it does not within a generous bound of wall time.
template <class F>
bool hold_until(VirtualClock& clock, F done) {
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!done()) {
    if (std::chrono::steady_clock::now() > give_up) return false;
    clock.advance(milliseconds(0));
    std::this_thread::yield();
  }
  return true;
}

// The client, its clock (held by the test thread) and what its handlers saw.
struct Rig {
  explicit Rig(StreamClientOptions options = {}) : options(options) {}

  void start() {
    client = std::make_unique<StreamClient>(protocol, StreamTarget{Credentials{"api-key", "secret", ""}, {}},
                                            transport, clock, options);
    client->start(
        [this](const StreamEvent& e) {
          std::lock_guard lock(mutex);
          for (const auto& u : e.orders) orders.push_back(u.order);
        },
        [this](bool up) {
          std::lock_guard lock(mutex);
          states.push_back(up);
        });
  }
  std::size_t order_count() {
    std::lock_guard lock(mutex);
    return orders.size();
  }

  std::shared_ptr<VirtualClock> clock = std::make_shared<VirtualClock>();
  VirtualClock::Attach attach{*clock};
  std::shared_ptr<TestProtocol> protocol = std::make_shared<TestProtocol>();
  std::shared_ptr<KeyTransport> transport = std::make_shared<KeyTransport>();
  StreamClientOptions options;
  std::mutex mutex;
  std::vector<Order> orders;
  std::vector<bool> states;
  std::unique_ptr<StreamClient> client;  // last: stopped before the rest goes
};

void read_until_closed(WebsocketServer::Peer& peer) {
  while (peer.read()) {
  }
}

TEST(WebsocketUrl, Pieces) {
  struct Case {
    const char* url;
    bool tls;
    const char* host;
    const char* port;
    const char* target;
  };
  const Case cases[] = {
      {"wss://stream.example.com:9443/ws/abc", true, "stream.example.com", "9443", "/ws/abc"},
      {"wss://ws.example.com/ws/v5/private", true, "ws.example.com", "443", "/ws/v5/private"},
      {"ws://127.0.0.1:8080", false, "127.0.0.1", "8080", "/"},
      {"ws://host?x=1", false, "host", "80", "/?x=1"},
      {"ws://[::1]:9000/p", false, "::1", "9000", "/p"},
  };
  for (const auto& c : cases) {
    const auto parts = parse_websocket_url(c.url);
    ASSERT_TRUE(parts) << c.url;
    EXPECT_EQ(parts->tls, c.tls) << c.url;
    EXPECT_EQ(parts->host, c.host) << c.url;
    EXPECT_EQ(parts->port, c.port) << c.url;
    EXPECT_EQ(parts->target, c.target) << c.url;
  }
  for (const char* bad : {"https://host/", "wss://", "wss://:443/", "wss://user@host/", "wss://host:abc/",
                          "wss://host:/", "ws://host:1234567/"}) {
    EXPECT_FALSE(parse_websocket_url(bad)) << bad;
  }
}

TEST(StreamClientConcurrency, PreparesLogsInRepliesAndStaysOpenWhilePingsAreAnswered) {
  WebsocketServer server([](WebsocketServer::Peer& peer, int) {
    if (peer.read() != "login") return;
    peer.write("ok");
    peer.write("order:7:closed");
    peer.write("ping");
    read_until_closed(peer);
  });
  Rig rig;
  rig.protocol->url = server.url();
  rig.protocol->prepare = true;
  rig.protocol->on_open = {"login"};
  rig.protocol->refresh_every = milliseconds(2500);
  rig.start();

  ASSERT_TRUE(
      hold_until(*rig.clock, [&] { return rig.order_count() == 1 && server.received().size() == 2; }));
  EXPECT_TRUE(rig.client->up());
  EXPECT_EQ(server.received(), (std::vector<std::string>{"login", "pong"}));
  EXPECT_EQ(server.targets(), (std::vector<std::string>{"/private?key=KEY1"}));
  ASSERT_EQ(rig.transport->sent(), 1u);
  EXPECT_EQ(rig.transport->requests[0].headers, (HttpHeaders{{"X-KEY", "api-key"}}));
  EXPECT_EQ(rig.orders[0].id, "7");
  EXPECT_EQ(rig.orders[0].status, OrderStatus::closed);

  // Twice the silence limit, a ping a second, each answered: the one connection stays.
  for (int second = 1; second <= 6; ++second) {
    rig.clock->advance(milliseconds(1000));
    ASSERT_TRUE(hold_until(*rig.clock, [&] { return rig.client->stats().pongs >= second; })) << second;
  }
  const StreamStats stats = rig.client->stats();
  EXPECT_EQ(stats.connections, 1);
  EXPECT_EQ(stats.pings, 6);
  EXPECT_EQ(server.connections(), 1);
  EXPECT_EQ(rig.transport->sent(), 3u);  // the key kept alive at 2.5 s and 5 s
  rig.client->stop();
  EXPECT_EQ(rig.states, (std::vector<bool>{true, false}));
}

TEST(StreamClientConcurrency, AServerThatNeverAnswersThePingIsLeftAndOpenedAgain) {
  WebsocketServer server([](WebsocketServer::Peer& peer, int connection) {
    if (connection == 1) return peer.hold();
    read_until_closed(peer);
  });
  Rig rig;
  rig.protocol->url = server.url();
  rig.start();
  ASSERT_TRUE(hold_until(*rig.clock, [&] { return rig.client->up(); }));

  const std::int64_t opened = rig.clock->now_ms();
  rig.clock->advance(milliseconds(3000));
  ASSERT_TRUE(hold_until(*rig.clock, [&] { return rig.client->stats().next_attempt_ms != 0; }));
  StreamStats stats = rig.client->stats();
  EXPECT_EQ(stats.last_error, "no message for 3000 ms");
  EXPECT_EQ(stats.pings, 2);  // at 1 s and 2 s; at 3 s the silence limit came first
  EXPECT_EQ(stats.next_attempt_ms, opened + 3000 + 1000);
  EXPECT_FALSE(rig.client->up());

  rig.clock->advance(milliseconds(1000));
  ASSERT_TRUE(hold_until(*rig.clock, [&] { return rig.client->up(); }));
  EXPECT_EQ(server.connections(), 2);
  EXPECT_EQ(rig.client->stats().connections, 2);
}

TEST(StreamClientConcurrency, DelaysGrowAfterFailuresStartOverAfterADropAndStopWaitsForNone) {
  WebsocketServer server([](WebsocketServer::Peer& peer, int) { peer.close(); }, /*accept_websocket=*/false);
  StreamClientOptions options;
  options.first_delay = milliseconds(1000);
  options.max_delay = milliseconds(4000);
  Rig rig(options);
  rig.protocol->url = server.url();
  rig.start();

  const auto waits_after = [&](std::int64_t attempt) {
    return hold_until(*rig.clock, [&] {
      const StreamStats s = rig.client->stats();
      return s.attempts == attempt && s.next_attempt_ms != 0;
    });
  };
  const std::int64_t delays[] = {1000, 2000, 4000, 4000};
  std::int64_t attempt = 1;
  for (const std::int64_t delay : delays) {
    ASSERT_TRUE(waits_after(attempt)) << attempt;
    EXPECT_EQ(rig.client->stats().next_attempt_ms - rig.clock->now_ms(), delay) << attempt;
    if (attempt == 4) server.set_accept_websocket(true);  // the next one opens, and the server drops it
    rig.clock->advance(milliseconds(delay));
    ++attempt;
  }
  ASSERT_TRUE(waits_after(5));
  const StreamStats stats = rig.client->stats();
  EXPECT_EQ(stats.connections, 1);
  EXPECT_EQ(stats.next_attempt_ms - rig.clock->now_ms(), 1000);

  const std::int64_t before_stop = rig.clock->now_ms();
  rig.client->stop();
  EXPECT_EQ(rig.clock->now_ms(), before_stop);
  EXPECT_EQ(rig.states, (std::vector<bool>{true, false}));
}

TEST(StreamClientConcurrency, RefusalsEndTheAttempt) {
  WebsocketServer server([](WebsocketServer::Peer& peer, int) {
    peer.read();
    peer.write("no:bad key");
    read_until_closed(peer);
  });
  struct Case {
    int key_status;
    const char* error;
    int connections;
  };
  const Case cases[] = {{200, "refused: bad key", 1}, {401, "preparation failed: key refused", 0}};
  int connections_before = 0;
  for (const auto& c : cases) {
    Rig rig;
    rig.protocol->url = server.url();
    rig.protocol->prepare = true;
    rig.protocol->on_open = {"login"};
    rig.transport->status = c.key_status;
    rig.start();
    ASSERT_TRUE(hold_until(*rig.clock, [&] { return rig.client->stats().next_attempt_ms != 0; })) << c.error;
    EXPECT_EQ(rig.client->stats().last_error, c.error);
    EXPECT_EQ(server.connections() - connections_before, c.connections) << c.error;
    EXPECT_TRUE(rig.states.empty()) << c.error;
    connections_before = server.connections();
  }
}

}  // namespace
}  // namespace zenvor::stream
