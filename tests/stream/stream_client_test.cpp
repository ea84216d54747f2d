// The websocket client against a local server: opening messages (and those that wait for the
// server's welcome), replies, keep-alive, the silence limit, gzip-packed frames, reconnecting after
// growing delays and stopping without waiting them out. The client's time is a VirtualClock that the
// test holds still while the socket work happens, and moves on by hand.
#include "exchange/stream/stream_client.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

#include "common/clock.hpp"
#include "exchange/stream/inflate.hpp"
#include "exchange/stream/websocket_connection.hpp"
#include "websocket_server.hpp"

namespace zenvor::stream {
namespace {

using std::chrono::milliseconds;
using test::WebsocketServer;

// Speaks a few words: "welcome" greets, "ok" confirms, "no:WHY" refuses, "ping" wants "pong",
// "order:ID:STATUS" is an order update. The private endpoint is the server's /private, with the
// prepared key as its query.
class TestProtocol final : public StreamProtocol {
 public:
  std::string url;
  std::vector<std::string> on_open;
  bool after_welcome = false;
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
    StreamEndpoint ep{full, on_open, keep_alive, std::nullopt};
    ep.on_open_after_welcome = after_welcome;
    return ep;
  }
  std::optional<StreamEndpoint> ticker_endpoint(const std::vector<std::string>&,
                                                std::int64_t) const override {
    return std::nullopt;
  }
  StreamEvent parse(std::string_view m) const override {
    StreamEvent e;
    if (m == "welcome") e.welcomed = true;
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

  void start() { start(protocol, StreamTarget{Credentials{"api-key", "secret", ""}, {}}); }
  void start(std::shared_ptr<const StreamProtocol> speaking, StreamTarget target) {
    client =
        std::make_unique<StreamClient>(std::move(speaking), std::move(target), transport, clock, options);
    client->start(
        [this](const StreamEvent& e) {
          std::lock_guard lock(mutex);
          for (const auto& u : e.orders) orders.push_back(u.order);
          for (const auto& t : e.tickers) tickers.push_back(t);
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
  std::size_t ticker_count() {
    std::lock_guard lock(mutex);
    return tickers.size();
  }
  std::vector<bool> seen_states() {
    std::lock_guard lock(mutex);
    return states;
  }

  std::shared_ptr<VirtualClock> clock = std::make_shared<VirtualClock>();
  VirtualClock::Attach attach{*clock};
  std::shared_ptr<TestProtocol> protocol = std::make_shared<TestProtocol>();
  std::shared_ptr<KeyTransport> transport = std::make_shared<KeyTransport>();
  StreamClientOptions options;
  std::mutex mutex;
  std::vector<Order> orders;
  std::vector<Ticker> tickers;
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

TEST(StreamClientConcurrency, ADropMidStreamIsToldAndOpenedAgainAfterGrowingDelays) {
  std::atomic<WebsocketServer*> self{nullptr};
  WebsocketServer server([&self](WebsocketServer::Peer& peer, int connection) {
    if (peer.read() != "login") return;
    peer.write("ok");
    peer.write("order:" + std::to_string(connection) + ":open");
    if (connection > 1) return read_until_closed(peer);
    // The network fails after the first update, and the next attempt finds no websocket.
    self.load()->set_accept_websocket(false);
    peer.drop();
  });
  self = &server;
  Rig rig;
  rig.protocol->url = server.url();
  rig.protocol->on_open = {"login"};
  rig.start();

  ASSERT_TRUE(hold_until(*rig.clock, [&] { return rig.client->stats().next_attempt_ms != 0; }));
  EXPECT_EQ(rig.order_count(), 1u);
  EXPECT_EQ(rig.seen_states(), (std::vector<bool>{true, false}));
  StreamStats stats = rig.client->stats();
  EXPECT_EQ(stats.last_error.rfind("read: ", 0), 0u) << stats.last_error;
  EXPECT_EQ(stats.next_attempt_ms - rig.clock->now_ms(), 1000);

  rig.clock->advance(milliseconds(1000));
  ASSERT_TRUE(hold_until(*rig.clock, [&] {
    const StreamStats s = rig.client->stats();
    return s.attempts == 2 && s.next_attempt_ms != 0;
  }));
  EXPECT_EQ(rig.client->stats().next_attempt_ms - rig.clock->now_ms(), 2000);

  server.set_accept_websocket(true);
  rig.clock->advance(milliseconds(2000));
  ASSERT_TRUE(hold_until(*rig.clock, [&] { return rig.client->up() && rig.order_count() == 2; }));
  EXPECT_EQ(rig.orders[1].id, "3");
  EXPECT_EQ(server.received(), (std::vector<std::string>{"login", "login"}));
  EXPECT_EQ(rig.client->stats().connections, 2);
  EXPECT_EQ(rig.seen_states(), (std::vector<bool>{true, false, true}));
  rig.client->stop();
  EXPECT_EQ(rig.states, (std::vector<bool>{true, false, true, false}));
}

TEST(StreamClientConcurrency, OpeningMessagesWaitForTheServersWelcome) {
  WebsocketServer server([](WebsocketServer::Peer& peer, int) {
    // Whatever the client sent at once would be read here instead of its answer to the ping.
    peer.write("ping");
    if (peer.read() != "pong") return;
    peer.write("welcome");
    if (peer.read() != "login") return;
    peer.write("ok");
    read_until_closed(peer);
  });
  Rig rig;
  rig.protocol->url = server.url();
  rig.protocol->on_open = {"login"};
  rig.protocol->after_welcome = true;
  rig.start();
  ASSERT_TRUE(hold_until(*rig.clock, [&] { return rig.client->up(); }));
  EXPECT_EQ(server.received(), (std::vector<std::string>{"pong", "login"}));
}

TEST(StreamClientConcurrency, HuobiPackedFramesAreUnpackedAndTheUnreadableOnesDropped) {
  const std::string ticker =
      R"({"ch":"market.btcusdt.ticker","ts":1700000000000,"tick":{"lastPrice":43210.5,"close":43210.5}})";
  const std::string packed_ticker = test::gzip(ticker);
  const std::string oversized = test::gzip(R"({"ch":"market.btcusdt.ticker","pad":")" +
                                           std::string(std::size_t{5} << 20, 'x') + R"("})");
  WebsocketServer server([&](WebsocketServer::Peer& peer, int) {
    if (!peer.read()) return;  // the subscription
    peer.write_binary(
        test::gzip(R"({"id":"zenvor-btcusdt","status":"ok","subbed":"market.btcusdt.ticker"})"));
    // Its ping comes packed too; the answer goes back as plain text.
    peer.write_binary(test::gzip(R"({"ping":1700000000000})"));
    if (peer.read() != R"({"pong":1700000000000})") return;
    peer.write_binary("not gzip at all");
    peer.write_binary(packed_ticker.substr(0, packed_ticker.size() - 10));
    peer.write_binary(oversized);
    peer.write_binary(packed_ticker);
    read_until_closed(peer);
  });
  Rig rig;
  rig.start(make_stream_protocol("huobi", {}, server.url()), StreamTarget{{}, {"btcusdt"}});

  ASSERT_TRUE(hold_until(*rig.clock, [&] { return rig.ticker_count() == 1; }));
  EXPECT_EQ(rig.tickers[0].symbol, "btcusdt");
  EXPECT_EQ(rig.tickers[0].last, 43210.5);
  const StreamStats stats = rig.client->stats();
  EXPECT_EQ(stats.dropped, 3);
  EXPECT_EQ(stats.connections, 1);
  EXPECT_TRUE(rig.client->up());
  EXPECT_EQ(server.targets(), (std::vector<std::string>{"/ws"}));
  EXPECT_EQ(server.received(),
            (std::vector<std::string>{R"({"id":"zenvor-btcusdt","sub":"market.btcusdt.ticker"})",
                                      R"({"pong":1700000000000})"}));
}

TEST(InflateGzip, UnpacksOneMemberUpToItsCap) {
  const std::string text = "{\"ping\":1}";
  const std::string packed = test::gzip(text);
  struct Case {
    std::string bytes;
    std::size_t cap;
    const char* why;  // empty: unpacks to `text`
  };
  const Case cases[] = {
      {packed, text.size(), ""},
      {packed, text.size() - 1, "packed frame unpacks to more than 9 bytes"},
      {packed.substr(0, packed.size() - 4), 1024, "packed frame cut short"},
      {"", 1024, "packed frame cut short"},
      {text, 1024, "corrupt packed frame: incorrect header check"},
  };
  for (const auto& c : cases) {
    std::string why;
    const auto got = inflate_gzip(c.bytes, c.cap, why);
    if (*c.why == '\0') {
      EXPECT_EQ(got, text);
    } else {
      EXPECT_FALSE(got) << c.why;
      EXPECT_EQ(why, c.why);
    }
  }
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
