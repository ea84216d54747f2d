// Tolerant readers over exchange JSON: numbers that arrive as text ("0.1", "" for none), ids that
// arrive as numbers, fields that may be missing or of the wrong type. A missing or odd field is none
// and the connectors' parsers decide what that means; only a number that is plainly corrupt ("NaN",
// "1e400", a price below 0) throws, as a malformed answer. Pure functions, safe from any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "exchange/client/client_error.hpp"
#include "exchange/client/records.hpp"

namespace zenvor::connectors {

using Json = nlohmann::json;

// The body as JSON; a body that is not JSON gives a discarded value (is_discarded()).
Json parse_json(std::string_view body);

// A finite number, given as a JSON number or as a decimal text; "" and anything else: none. A text
// that reads as a number but not a finite one ("NaN", "inf", "1e400") throws
// ClientError(exchange) "malformed answer: ...".
std::optional<double> read_number(const Json& value);
// A whole number, given as a JSON integer or as integral text.
std::optional<std::int64_t> read_int(const Json& value);
// Text as is, numbers as their decimal text (ids), everything else: "".
std::string read_text(const Json& value);

// The member `key` of an object; null when `obj` is no object or lacks it.
const Json& member(const Json& obj, std::string_view key);

// As read_number; a price below 0 (by the key's name: price, px, last, open, ...) throws too.
std::optional<double> number_at(const Json& obj, std::string_view key);
inline double number_or(const Json& obj, std::string_view key, double fallback) {
  return number_at(obj, key).value_or(fallback);
}
inline std::optional<std::int64_t> int_at(const Json& obj, std::string_view key) {
  return read_int(member(obj, key));
}
inline std::string text_at(const Json& obj, std::string_view key) {
  return read_text(member(obj, key));
}

// The error of an answer that is not of the documented form: ClientError(exchange) worded
// "<exchange>: malformed answer: <what>", the same for every connector.
ClientError malformed_answer(std::string_view exchange, std::string_view what);
// A whole number of a sane size (between -9e15 and 9e15), so a time or count never overflows;
// anything else throws malformed_answer.
std::int64_t whole_number(double value, std::string_view exchange);
// The "data" member of an object answer; throws malformed_answer when there is none.
const Json& data_member(const Json& doc, std::string_view exchange);
// `value` when it is a list; throws malformed_answer("<what> is not a list") otherwise.
const Json& list_or_malformed(const Json& value, std::string_view what, std::string_view exchange);

// Oldest first; candles of the same time keep their order.
void sort_oldest_first(std::vector<Candle>& candles);

// Candle rows [time, open, high, low, close, volume, ...] as numbers or texts, sorted oldest first.
// Throws ClientError(exchange) naming `exchange` for a row that is not of that form.
std::vector<Candle> candles_from_rows(const Json& rows, std::string_view exchange);

// Lower-cases ASCII letters.
std::string lower(std::string_view text);

}  // namespace zenvor::connectors
