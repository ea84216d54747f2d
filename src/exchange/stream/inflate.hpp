// Unpacks the gzip-packed frames some exchanges send on their websocket streams (Huobi's market
// feed). Pure, safe from any thread.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace zenvor::stream {

// The text packed in one gzip member, or none when the bytes are not gzip, are cut short or would
// unpack to more than `max_bytes`; `why` then says which.
std::optional<std::string> inflate_gzip(std::string_view packed, std::size_t max_bytes, std::string& why);

}  // namespace zenvor::stream
