#include "exchange/stream/inflate.hpp"

#include <zlib.h>

#include <climits>

namespace zenvor::stream {

std::optional<std::string> inflate_gzip(std::string_view packed, std::size_t max_bytes, std::string& why) {
  if (packed.size() > UINT_MAX) {
    why = "packed frame too large";
    return std::nullopt;
  }
  z_stream zs{};
  // 16 + the largest window: a gzip header and trailer, nothing else.
  if (inflateInit2(&zs, 16 + MAX_WBITS) != Z_OK) {
    why = "zlib could not start";
    return std::nullopt;
  }
  struct End {
    z_stream& zs;
    ~End() { inflateEnd(&zs); }
  } end{zs};
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(packed.data()));
  zs.avail_in = static_cast<uInt>(packed.size());

  std::string text;
  char chunk[16 * 1024];
  int rc = Z_OK;
  while (rc != Z_STREAM_END) {
    zs.next_out = reinterpret_cast<Bytef*>(chunk);
    zs.avail_out = sizeof chunk;
    rc = inflate(&zs, Z_NO_FLUSH);
    if (rc != Z_OK && rc != Z_STREAM_END) {
      // Z_BUF_ERROR: the input ended before the packed stream did.
      why = rc == Z_BUF_ERROR
                ? "packed frame cut short"
                : std::string("corrupt packed frame") + (zs.msg ? std::string(": ") + zs.msg : "");
      return std::nullopt;
    }
    const std::size_t got = sizeof chunk - zs.avail_out;
    if (got > max_bytes - text.size()) {
      why = "packed frame unpacks to more than " + std::to_string(max_bytes) + " bytes";
      return std::nullopt;
    }
    text.append(chunk, got);
  }
  return text;
}

}  // namespace zenvor::stream
