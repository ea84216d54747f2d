// Cost of reading stored exchange secrets: a first read derives the key (PBKDF2, production count),
// a read of a value seen before takes its key from the cache.
#include <benchmark/benchmark.h>

#include "settings/secret_box.hpp"

namespace {

void BM_SecretFirstDecrypt(benchmark::State& state) {
  const std::string password = zenvor::md5_hex("bench installation secret");
  const std::string stored = zenvor::SecretBox(password).encrypt("api secret of forty characters or so....");
  for (auto _ : state) {
    const zenvor::SecretBox fresh(password);  // empty cache: one derivation per read
    benchmark::DoNotOptimize(fresh.decrypt(stored));
  }
}
BENCHMARK(BM_SecretFirstDecrypt)->Unit(benchmark::kMillisecond);

void BM_SecretCachedDecrypt(benchmark::State& state) {
  const zenvor::SecretBox box(zenvor::md5_hex("bench installation secret"));
  const std::string stored = box.encrypt("api secret of forty characters or so....");
  for (auto _ : state) benchmark::DoNotOptimize(box.decrypt(stored));
}
BENCHMARK(BM_SecretCachedDecrypt)->Unit(benchmark::kMicrosecond);

}  // namespace
