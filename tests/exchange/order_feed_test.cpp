// The account's order feed: when it serves a pair's orders, how updates merge, and the early wake.
#include "exchange/order_feed.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <thread>

#include "common/order_tag.hpp"

namespace zenvor {
namespace {

using std::chrono::milliseconds;

// A stream the test speaks for: it hands the test the feed's handlers.
class HandStream final : public stream::OrderStream {
 public:
  void start(EventHandler on_event, StateHandler on_state) override {
    event = std::move(on_event);
    state = std::move(on_state);
  }
  void stop() override {}
  bool up() const override { return false; }
  EventHandler event;
  StateHandler state;
};

Order order(const std::string& id, OrderStatus status, double filled, std::int64_t at_ms = 100,
            const std::string& pair = "BTC/USDT") {
  Order o;
  o.id = id;
  o.symbol = pair;
  o.status = status;
  o.price = 10.0;
  o.amount = 1.0;
  o.filled = filled;
  o.cost = filled * 10.0;
  o.timestamp_ms = at_ms;
  return o;
}

stream::StreamEvent pushed(std::vector<Order> orders, bool complete = true) {
  stream::StreamEvent e;
  for (auto& o : orders) e.orders.push_back({std::move(o), complete});
  return e;
}

std::vector<std::string> ids(const std::optional<std::vector<Order>>& orders) {
  std::vector<std::string> out;
  for (const auto& o : orders.value_or(std::vector<Order>{}))
    out.push_back(o.id + ":" + std::string(to_name(o.status)));
  return out;
}

struct FeedRig {
  explicit FeedRig(AccountPoll poll = {}) {
    auto s = std::make_unique<HandStream>();
    hand = s.get();
    feed = std::make_unique<OrderFeed>(
        std::move(s), clock, [this](const Balances& b) { balances = b; }, std::move(poll));
    feed->start();
  }
  std::shared_ptr<VirtualClock> clock = std::make_shared<VirtualClock>();
  HandStream* hand = nullptr;
  Balances balances;
  std::unique_ptr<OrderFeed> feed;
};

TEST(OrderFeed, ServesAPairOnlyWhileTheStreamHasBeenUpSinceItWasRead) {
  FeedRig rig;
  OrderFeed& feed = *rig.feed;
  // Down: an answer of the exchange is kept but does not make the pair live.
  feed.seed("BTC/USDT", 0, {order("1", OrderStatus::open, 0)}, feed.epoch());
  EXPECT_FALSE(feed.orders("BTC/USDT", 0));

  rig.hand->state(true);
  const std::uint64_t before = feed.epoch();
  rig.hand->state(false);  // dropped while the exchange was being asked
  rig.hand->state(true);
  feed.seed("BTC/USDT", 0, {order("1", OrderStatus::open, 0)}, before);
  EXPECT_FALSE(feed.live("BTC/USDT"));

  feed.seed("BTC/USDT", 50, {order("1", OrderStatus::open, 0)}, feed.epoch());
  EXPECT_TRUE(feed.live("BTC/USDT"));
  rig.hand->event(pushed({order("3", OrderStatus::open, 0, 300), order("2", OrderStatus::open, 0, 200)}));
  EXPECT_EQ(ids(feed.orders("BTC/USDT", 50)), (std::vector<std::string>{"1:open", "2:open", "3:open"}));
  EXPECT_EQ(ids(feed.orders("BTC/USDT", 150)), (std::vector<std::string>{"2:open", "3:open"}));
  EXPECT_FALSE(feed.orders("BTC/USDT", 10));  // older than what was read
  EXPECT_FALSE(feed.orders("ETH/USDT", 50));  // never read
  EXPECT_EQ(feed.order("BTC/USDT", "3")->timestamp_ms, 300);

  // A cancel's answer, a partial update, a drop: each sends the pair to the exchange again.
  feed.read_again("BTC/USDT");
  EXPECT_FALSE(feed.live("BTC/USDT"));
  feed.seed("BTC/USDT", 50, {}, feed.epoch());
  rig.hand->event(pushed({order("2", OrderStatus::open, 0.5, 200)}, /*complete=*/false));
  EXPECT_FALSE(feed.live("BTC/USDT"));
  feed.seed("BTC/USDT", 50, {}, feed.epoch());
  rig.hand->state(false);
  EXPECT_FALSE(feed.orders("BTC/USDT", 50));
}

TEST(OrderFeed, AnOrderOnlyMovesOn) {
  FeedRig rig;
  OrderFeed& feed = *rig.feed;
  rig.hand->state(true);
  feed.seed("BTC/USDT", 0, {order("1", OrderStatus::open, 0.25)}, feed.epoch());
  struct Case {
    Order in;
    const char* status;
    double filled;
  };  // the record kept after each, in turn
  const Case cases[] = {
      {order("1", OrderStatus::open, 0.5), "open", 0.5},          // more filled
      {order("1", OrderStatus::open, 0.25), "open", 0.5},         // a late, older update
      {order("1", OrderStatus::canceled, 0.5), "canceled", 0.5},  // ended
      {order("1", OrderStatus::open, 0.75), "canceled", 0.5},     // an open record never reopens it
      {[] {
         Order o = order("1", OrderStatus::closed, 1.0);
         o.amount = 0.0;
         return o;
       }(),
       "canceled", 0.5},  // nor does a record without its amount
  };
  for (const auto& c : cases) {
    feed.note(c.in);
    const auto held = feed.order("BTC/USDT", "1");
    ASSERT_TRUE(held);
    EXPECT_EQ(to_name(held->status), c.status) << to_name(c.in.status) << " " << c.in.filled;
    EXPECT_EQ(held->filled, c.filled) << to_name(c.in.status) << " " << c.in.filled;
  }
  stream::StreamEvent balance;
  balance.balances["USDT"] = BalanceEntry{5.0, 1.0, 6.0};
  rig.hand->event(balance);
  EXPECT_EQ(rig.balances.at("USDT").free, 5.0);
}

// Bot 7 waits: orders of another pair, another bot and no bot leave it asleep; its own order's fill
// wakes it, and news it has not seen yet ends the next pause before it begins.
TEST(OrderFeedConcurrency, AnUpdateOfTheBotsOwnOrdersEndsTheWaitEarly) {
  FeedRig rig;
  VirtualClock::Attach attach(*rig.clock);
  rig.hand->state(true);
  const auto tagged = [](Order o, std::int64_t bot) {
    o.client_order_id = make_order_tag(bot, 1);
    return o;
  };
  rig.feed->note(tagged(order("1", OrderStatus::open, 0), 7));
  const std::uint64_t seen = rig.feed->news("BTC/USDT", 7);
  std::atomic<std::int64_t> woke_at{0};
  const std::int64_t t0 = rig.clock->now_ms();
  std::jthread waiter = rig.clock->start_thread([&](std::stop_token stop) {
    rig.feed->wait_update("BTC/USDT", 7, milliseconds(10'000), stop, seen);
    woke_at = rig.clock->now_ms();
  });
  std::jthread pusher = rig.clock->start_thread([&](std::stop_token stop) {
    rig.clock->sleep_for(milliseconds(1000), stop);
    rig.hand->event(
        pushed({tagged(order("9", OrderStatus::open, 0, 0, "ETH/USDT"), 7),
                tagged(order("2", OrderStatus::closed, 1.0), 8), order("3", OrderStatus::closed, 1.0)}));
    rig.clock->sleep_for(milliseconds(1000), stop);
    Order fill = order("1", OrderStatus::closed, 1.0);  // the update leaves the client order id out
    rig.hand->event(pushed({fill}));
  });
  rig.clock->advance(milliseconds(5000));
  rig.clock->join(pusher);
  rig.clock->join(waiter);
  EXPECT_EQ(woke_at - t0, 2000);
  EXPECT_EQ(rig.feed->news("BTC/USDT", 7), seen + 1);
  EXPECT_EQ(rig.feed->wait_update("BTC/USDT", 7, milliseconds(10'000), {}, seen), PauseEnd::update);
  EXPECT_EQ(rig.clock->now_ms() - t0, 5000);
  // An order that filled as it was placed is news from its answer; the stream's echo is not.
  rig.feed->note(tagged(order("4", OrderStatus::closed, 1.0), 7));
  rig.hand->event(pushed({tagged(order("4", OrderStatus::closed, 1.0), 7)}));
  EXPECT_EQ(rig.feed->news("BTC/USDT", 7), seen + 2);
}

// A stream can go quiet without closing: a pair is read from the exchange again every quarter hour.
TEST(OrderFeedConcurrency, APairIsReadAgainAfterAQuarterHourOfQuiet) {
  FeedRig rig;
  VirtualClock::Attach attach(*rig.clock);
  rig.hand->state(true);
  rig.feed->seed("BTC/USDT", 0, {order("1", OrderStatus::open, 0)}, rig.feed->epoch());
  rig.clock->advance(std::chrono::minutes(14));
  EXPECT_TRUE(rig.feed->live("BTC/USDT"));
  rig.clock->advance(std::chrono::minutes(1));
  EXPECT_FALSE(rig.feed->orders("BTC/USDT", 0));
  rig.feed->seed("BTC/USDT", 0, {order("1", OrderStatus::open, 0)}, rig.feed->epoch());
  EXPECT_TRUE(rig.feed->live("BTC/USDT"));
}

// While the stream is down one poll of the account's open orders keeps the pairs served: an order
// that left the list is read back, and its fill is news to its bot. An exchange without such a list
// leaves the bots to read their pairs themselves.
TEST(OrderFeedConcurrency, WhileTheStreamIsDownTheSharedPollKeepsThePairsServed) {
  std::atomic<bool> supported{true};
  std::atomic<int> polls{0};
  std::atomic<int> read_back{0};
  AccountPoll poll;
  poll.all_open = [&]() -> std::vector<Order> {
    ++polls;
    if (!supported) throw ClientError(ClientErrorKind::not_supported, "per pair only");
    return {order("2", OrderStatus::open, 0.5, 100, "ETH/USDT")};
  };
  poll.one = [&](const std::string& id, const std::string&) -> std::optional<Order> {
    ++read_back;
    Order o = order(id, OrderStatus::closed, 1.0);
    return o;
  };
  {
    FeedRig rig(poll);
    VirtualClock::Attach attach(*rig.clock);
    rig.clock->advance(milliseconds(10'000));
    EXPECT_EQ(polls, 0);  // no pair served yet: nothing to poll for
    Order mine = order("1", OrderStatus::open, 0);
    mine.client_order_id = make_order_tag(7, 1);
    rig.feed->seed("BTC/USDT", 0, {mine}, rig.feed->epoch());
    rig.feed->seed("ETH/USDT", 0, {order("2", OrderStatus::open, 0, 100, "ETH/USDT")}, rig.feed->epoch());
    ASSERT_TRUE(rig.feed->polling());
    ASSERT_TRUE(rig.feed->live("BTC/USDT"));
    const std::uint64_t seen = rig.feed->news("BTC/USDT", 7);
    rig.clock->advance(milliseconds(3'000));
    EXPECT_EQ(polls, 1);
    EXPECT_EQ(read_back, 1);  // only the order that left the list
    EXPECT_EQ(ids(rig.feed->orders("BTC/USDT", 0)), std::vector<std::string>{"1:closed"});
    EXPECT_EQ(rig.feed->order("ETH/USDT", "2")->filled, 0.5);
    EXPECT_EQ(rig.feed->news("BTC/USDT", 7), seen + 1);
    EXPECT_EQ(rig.feed->order("BTC/USDT", "1")->client_order_id, make_order_tag(7, 1));

    rig.hand->state(true);  // the stream is back: read once more, then pushed, not polled
    EXPECT_FALSE(rig.feed->live("BTC/USDT"));
    rig.clock->advance(milliseconds(9'000));
    EXPECT_EQ(polls, 1);
  }
  supported = false;
  polls = 0;
  FeedRig rig(poll);
  VirtualClock::Attach attach(*rig.clock);
  rig.feed->seed("BTC/USDT", 0, {order("1", OrderStatus::open, 0)}, rig.feed->epoch());
  rig.clock->advance(milliseconds(3'000));
  EXPECT_EQ(polls, 1);
  EXPECT_FALSE(rig.feed->polling());
  EXPECT_FALSE(rig.feed->live("BTC/USDT"));
  rig.feed->seed("BTC/USDT", 0, {order("1", OrderStatus::open, 0)}, rig.feed->epoch());
  EXPECT_FALSE(rig.feed->live("BTC/USDT"));
}

}  // namespace
}  // namespace zenvor
