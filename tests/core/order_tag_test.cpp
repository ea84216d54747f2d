// Client order ids: every exchange takes them, they name their bot, and untagged ids name none.
#include <gtest/gtest.h>

#include <cctype>

#include "common/environment.hpp"
#include "common/order_tag.hpp"

namespace zenvor {
namespace {

TEST(OrderTag, NamesItsBotInLettersAndDigitsWithinTwentyCharacters) {
  Environment env({}, false, nullptr);
  const std::int64_t bots[] = {1, 42, 9'999'999, 123'456'789'012};
  for (const std::int64_t bot : bots) {
    const std::string tag = make_order_tag(bot, env.next_order_tag_serial(1'700'000'000'000));
    EXPECT_LE(tag.size(), kOrderTagMaxLength) << tag;
    for (char c : tag) EXPECT_TRUE(std::isalnum(static_cast<unsigned char>(c))) << tag;
    EXPECT_EQ(order_tag_bot(tag), bot) << tag;
  }
}

TEST(OrderTag, IdsWithoutOurTagNameNoBot) {
  const char* untagged[] = {"", "web_1234", "zv", "zvx1", "zv12", "zv12x", "zv12xAB", "zv1a2x3", "x12zv"};
  for (const char* id : untagged) EXPECT_EQ(order_tag_bot(id), std::nullopt) << id;
}

TEST(OrderTag, SerialsGrowWithTimeAndStayUniqueWithinOneMillisecond) {
  Environment env({}, false, nullptr);
  const std::uint64_t a = env.next_order_tag_serial(1'800'000'000'000);
  const std::uint64_t b = env.next_order_tag_serial(1'800'000'000'000);
  EXPECT_GE(a, 1'800'000'000'000ULL * 64);
  EXPECT_GT(b, a);
  EXPECT_NE(make_order_tag(7, a), make_order_tag(7, b));
  // A later start of the program begins above whatever an earlier one handed out in its time.
  EXPECT_GT(env.next_order_tag_serial(1'800'000'001'000), b);
}

}  // namespace
}  // namespace zenvor
