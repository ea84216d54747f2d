#include "common/order_tag.hpp"

#include <algorithm>

namespace zenvor {
namespace {

constexpr std::string_view kPrefix = "zv";
constexpr char kSeparator = 'x';

std::string base36(std::uint64_t v) {
  static constexpr char kDigits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
  std::string out;
  do {
    out.push_back(kDigits[v % 36]);
    v /= 36;
  } while (v != 0);
  std::reverse(out.begin(), out.end());
  return out;
}

bool is_digit(char c) {
  return c >= '0' && c <= '9';
}
bool is_base36(char c) {
  return is_digit(c) || (c >= 'a' && c <= 'z');
}

}  // namespace

std::string make_order_tag(std::int64_t bot_id, std::uint64_t unique) {
  std::string head(kPrefix);
  head += std::to_string(bot_id < 0 ? 0 : bot_id);
  head += kSeparator;
  std::string tail = base36(unique);
  // Very large bot ids leave less room: keep the fast-moving low digits, which keep tags apart.
  const std::size_t room = kOrderTagMaxLength > head.size() ? kOrderTagMaxLength - head.size() : 1;
  if (tail.size() > room) tail.erase(0, tail.size() - room);
  return head + tail;
}

std::optional<std::int64_t> order_tag_bot(std::string_view id) {
  if (id.size() < kPrefix.size() + 3 || id.substr(0, kPrefix.size()) != kPrefix) return std::nullopt;
  std::size_t i = kPrefix.size();
  std::int64_t bot = 0;
  const std::size_t digits_from = i;
  while (i < id.size() && is_digit(id[i])) {
    if (i - digits_from >= 18) return std::nullopt;
    bot = bot * 10 + (id[i] - '0');
    ++i;
  }
  if (i == digits_from || i >= id.size() || id[i] != kSeparator) return std::nullopt;
  ++i;
  if (i >= id.size()) return std::nullopt;
  for (; i < id.size(); ++i) {
    if (!is_base36(id[i])) return std::nullopt;
  }
  return bot;
}

}  // namespace zenvor
