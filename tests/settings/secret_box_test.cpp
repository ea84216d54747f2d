#include "settings/secret_box.hpp"

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "exceptions/exceptions.hpp"
#include "temp_store.hpp"

namespace zenvor {
namespace {

namespace fs = std::filesystem;

// Few iterations keep the tests fast; one test below runs the production count.
constexpr int kFastIterations = 10;

using testing::TempDir;

std::string read_all(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

unsigned mode_of(const fs::path& p) {
  struct stat st {};
  ::stat(p.c_str(), &st);
  return st.st_mode & 0777;
}

TEST(SecretBox, RoundTripsAndHidesTheText) {
  const SecretBox box("0123456789abcdef0123456789abcdef", kFastIterations);
  const std::string cases[] = {"a", "ApiSecret/with+symbols=", "pässwörd ☃", std::string(2000, 'x')};
  for (const auto& plain : cases) {
    const std::string stored = box.encrypt(plain);
    EXPECT_EQ(stored.rfind("v1:", 0), 0u) << stored;
    if (plain.size() >= 8) {
      EXPECT_EQ(stored.find(plain), std::string::npos);
    }
    EXPECT_EQ(stored.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/=:"),
              std::string::npos)
        << "not printable: " << stored;
    EXPECT_NE(box.encrypt(plain), stored) << "salt and nonce must differ per value";
    EXPECT_EQ(box.decrypt(stored), plain);
  }
}

TEST(SecretBox, RefusesWrongPasswordDamageAndForeignFormats) {
  const SecretBox box("right", kFastIterations);
  const SecretBox other("wrong", kFastIterations);
  const std::string stored = box.encrypt("my api secret");
  EXPECT_EQ(other.decrypt(stored), std::nullopt);

  std::string flipped = stored;
  flipped[10] = flipped[10] == 'A' ? 'B' : 'A';
  const std::string cases[] = {flipped,
                               stored.substr(0, stored.size() - 4),
                               "v2:" + stored.substr(3),
                               stored.substr(3),
                               "v1:",
                               "v1:!!!!",
                               "v1:AAAA",
                               "gAAAAABlegacyTokenText=="};
  for (const auto& c : cases) EXPECT_EQ(box.decrypt(c), std::nullopt) << c;
}

TEST(SecretBox, ProductionIterationCountRoundTrips) {
  static_assert(SecretBox::kDefaultIterations >= 100'000);
  const SecretBox box(md5_hex("installation secret"));
  const std::string stored = box.encrypt("passphrase");
  EXPECT_EQ(box.decrypt(stored), "passphrase");
  EXPECT_EQ(SecretBox(md5_hex("installation secret"), kFastIterations).decrypt(stored), std::nullopt);
}

TEST(Md5Hex, MatchesKnownDigests) {
  EXPECT_EQ(md5_hex(""), "d41d8cd98f00b204e9800998ecf8427e");
  EXPECT_EQ(md5_hex("abc"), "900150983cd24fb0d6963f7d28e17f72");
  EXPECT_EQ(md5_hex(std::string("\x00\xff", 2)).size(), 32u);
}

TEST(InstallationSecret, IsCreatedOnceOwnerOnlyAndKept) {
  TempDir dir;
  const fs::path file = dir.path() / kSecretFileName;
  const mode_t old_mask = ::umask(0);  // a permissive umask must not widen the file's access
  const std::string first = load_or_create_secret(file, [] { return false; });
  ::umask(old_mask);
  EXPECT_EQ(first.size(), kSecretSize);
  EXPECT_EQ(read_all(file), first);
  EXPECT_EQ(mode_of(file), 0600u);
  EXPECT_EQ(load_or_create_secret(file, [] { return true; }), first);

  // Access widened by hand is narrowed again on the next read.
  fs::permissions(file, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  EXPECT_EQ(load_or_create_secret(file, [] { return true; }), first);
  EXPECT_EQ(mode_of(file), 0600u);
}

TEST(InstallationSecret, MissingOrDamagedWithStoredSecretsIsReportedNotReplaced) {
  TempDir dir;
  const fs::path file = dir.path() / kSecretFileName;
  try {
    load_or_create_secret(file, [] { return true; });
    FAIL() << "a missing secret with stored keys must not be replaced";
  } catch (const OperationalException& e) {
    EXPECT_NE(std::string(e.what()).find(file.string()), std::string::npos) << e.what();
    EXPECT_NE(std::string(e.what()).find("missing"), std::string::npos) << e.what();
  }
  EXPECT_FALSE(fs::exists(file));

  std::ofstream(file, std::ios::binary) << "short";
  EXPECT_THROW(load_or_create_secret(file, [] { return true; }), OperationalException);
  EXPECT_EQ(read_all(file), "short");

  // With nothing encrypted yet (an interrupted first start) a fresh secret loses nothing.
  const std::string fresh = load_or_create_secret(file, [] { return false; });
  EXPECT_EQ(fresh.size(), kSecretSize);
  EXPECT_EQ(read_all(file), fresh);
}

}  // namespace
}  // namespace zenvor
