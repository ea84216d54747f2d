#include "settings/secret_box.hpp"

#include <cerrno>
#include <cstring>
#include <memory>
#include <system_error>
#include <vector>

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#ifdef _WIN32
#include <sddl.h>
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "common/logging.hpp"
#include "exceptions/exceptions.hpp"

namespace zenvor {
namespace {

constexpr std::size_t kSaltSize = 16;
constexpr std::size_t kNonceSize = 12;
constexpr std::size_t kTagSize = 16;
// Binds the ciphertext to its format version.
constexpr std::string_view kAad = "v1";

struct CipherCtxFree {
  void operator()(EVP_CIPHER_CTX* c) const { EVP_CIPHER_CTX_free(c); }
};
using CipherCtx = std::unique_ptr<EVP_CIPHER_CTX, CipherCtxFree>;

const unsigned char* bytes(std::string_view s) {
  return reinterpret_cast<const unsigned char*>(s.data());
}
unsigned char* bytes(std::string& s) {
  return reinterpret_cast<unsigned char*>(s.data());
}

std::string random_bytes(std::size_t n) {
  std::string out(n, '\0');
  if (RAND_bytes(bytes(out), static_cast<int>(n)) != 1) {
    throw OperationalException("The system's random number generator failed");
  }
  return out;
}

std::string base64_encode(std::string_view in) {
  std::string out(4 * ((in.size() + 2) / 3) + 1, '\0');
  const int n = EVP_EncodeBlock(bytes(out), bytes(in), static_cast<int>(in.size()));
  out.resize(static_cast<std::size_t>(n));
  return out;
}

std::optional<std::string> base64_decode(std::string_view in) {
  if (in.empty() || in.size() % 4 != 0) return std::nullopt;
  std::string out(in.size() / 4 * 3, '\0');
  const int n = EVP_DecodeBlock(bytes(out), bytes(in), static_cast<int>(in.size()));
  if (n < 0) return std::nullopt;
  // EVP_DecodeBlock counts the padding as output bytes.
  std::size_t len = static_cast<std::size_t>(n);
  if (in.back() == '=') --len;
  if (in[in.size() - 2] == '=') --len;
  out.resize(len);
  return out;
}

void wipe(std::string& s) {
  if (!s.empty()) OPENSSL_cleanse(s.data(), s.size());
  s.clear();
}

}  // namespace

SecretBox::SecretBox(std::string password, int iterations)
    : password_(std::move(password)), iterations_(iterations < 1 ? 1 : iterations) {}

SecretBox::~SecretBox() {
  wipe(password_);
  for (auto& [salt, key] : keys_) OPENSSL_cleanse(key.data(), key.size());
}

SecretBox::Key SecretBox::key_for(const std::string& salt) const {
  {
    MutexLock lock(mutex_);
    if (auto it = keys_.find(salt); it != keys_.end()) return it->second;
  }
  // Derived outside the lock: it is slow on purpose, and two threads deriving the same key only
  // repeat work.
  Key key{};
  if (PKCS5_PBKDF2_HMAC(password_.data(), static_cast<int>(password_.size()), bytes(salt),
                        static_cast<int>(salt.size()), iterations_, EVP_sha256(),
                        static_cast<int>(key.size()), key.data()) != 1) {
    throw OperationalException("Key derivation for the stored secrets failed");
  }
  MutexLock lock(mutex_);
  // A session stores and reads few values; the bound only keeps a runaway caller from growing it.
  if (keys_.size() >= 1024) keys_.clear();
  keys_.emplace(salt, key);
  return key;
}

std::string SecretBox::encrypt(std::string_view plain) const {
  const std::string salt = random_bytes(kSaltSize);
  const std::string nonce = random_bytes(kNonceSize);
  Key key = key_for(salt);

  CipherCtx ctx(EVP_CIPHER_CTX_new());
  std::string cipher(plain.size(), '\0');
  std::string tag(kTagSize, '\0');
  int len = 0;
  int final_len = 0;
  const bool ok =
      ctx && EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1 &&
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, static_cast<int>(kNonceSize), nullptr) == 1 &&
      EVP_EncryptInit_ex(ctx.get(), nullptr, nullptr, key.data(), bytes(nonce)) == 1 &&
      EVP_EncryptUpdate(ctx.get(), nullptr, &len, bytes(kAad), static_cast<int>(kAad.size())) == 1 &&
      EVP_EncryptUpdate(ctx.get(), bytes(cipher), &len, bytes(plain), static_cast<int>(plain.size())) == 1 &&
      EVP_EncryptFinal_ex(ctx.get(), bytes(cipher) + len, &final_len) == 1 &&
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, static_cast<int>(kTagSize), tag.data()) == 1;
  OPENSSL_cleanse(key.data(), key.size());
  if (!ok) throw OperationalException("Encrypting a secret failed");
  return std::string(kPrefix) + base64_encode(salt + nonce + cipher + tag);
}

std::optional<std::string> SecretBox::decrypt(std::string_view stored) const {
  if (stored.substr(0, kPrefix.size()) != kPrefix) return std::nullopt;
  auto raw = base64_decode(stored.substr(kPrefix.size()));
  if (!raw || raw->size() < kSaltSize + kNonceSize + kTagSize) return std::nullopt;
  const std::string salt = raw->substr(0, kSaltSize);
  const std::string nonce = raw->substr(kSaltSize, kNonceSize);
  const std::size_t cipher_size = raw->size() - kSaltSize - kNonceSize - kTagSize;
  const std::string_view cipher = std::string_view(*raw).substr(kSaltSize + kNonceSize, cipher_size);
  std::string tag = raw->substr(raw->size() - kTagSize);
  Key key = key_for(salt);

  CipherCtx ctx(EVP_CIPHER_CTX_new());
  std::string plain(cipher_size, '\0');
  int len = 0;
  int final_len = 0;
  const bool ok =
      ctx && EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1 &&
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, static_cast<int>(kNonceSize), nullptr) == 1 &&
      EVP_DecryptInit_ex(ctx.get(), nullptr, nullptr, key.data(), bytes(nonce)) == 1 &&
      EVP_DecryptUpdate(ctx.get(), nullptr, &len, bytes(kAad), static_cast<int>(kAad.size())) == 1 &&
      EVP_DecryptUpdate(ctx.get(), bytes(plain), &len, bytes(cipher), static_cast<int>(cipher.size())) == 1 &&
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, static_cast<int>(kTagSize), tag.data()) == 1 &&
      EVP_DecryptFinal_ex(ctx.get(), bytes(plain) + len, &final_len) == 1;
  OPENSSL_cleanse(key.data(), key.size());
  if (!ok) {
    wipe(plain);
    return std::nullopt;
  }
  return plain;
}

std::string md5_hex(std::string_view data) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int n = 0;
  if (EVP_Digest(data.data(), data.size(), digest, &n, EVP_md5(), nullptr) != 1) {
    throw OperationalException("MD5 digest failed");
  }
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(2 * n);
  for (unsigned int i = 0; i < n; ++i) {
    out.push_back(kHex[digest[i] >> 4]);
    out.push_back(kHex[digest[i] & 0x0F]);
  }
  return out;
}

namespace {

std::string describe(const std::filesystem::path& file) {
  return "'" + file.string() + "'";
}

[[noreturn]] void fail_unreadable(const std::filesystem::path& file, const std::string& why) {
  throw OperationalException("The installation secret " + describe(file) + " cannot be read (" + why +
                             "). The stored exchange keys need it: restore the file from a backup, or "
                             "remove the stored keys and enter them again.");
}

enum class ReadResult { ok, missing, damaged };

#ifdef _WIN32

// Owner-only access: a protected DACL with one entry granting full access to the owner.
constexpr const wchar_t* kOwnerOnly = L"D:P(A;;FA;;;OW)";

ReadResult read_secret(const std::filesystem::path& file, std::string& out) {
  HANDLE h = CreateFileW(file.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    const DWORD err = GetLastError();
    if (err == ERROR_FILE_NOT_FOUND || err == ERROR_PATH_NOT_FOUND) return ReadResult::missing;
    fail_unreadable(file, std::system_category().message(static_cast<int>(err)));
  }
  std::string buf(kSecretSize + 1, '\0');
  DWORD got = 0;
  const BOOL ok = ReadFile(h, buf.data(), static_cast<DWORD>(buf.size()), &got, nullptr);
  const DWORD err = GetLastError();
  CloseHandle(h);
  if (!ok) fail_unreadable(file, std::system_category().message(static_cast<int>(err)));
  buf.resize(got);
  if (buf.size() != kSecretSize) return ReadResult::damaged;
  out = std::move(buf);
  return ReadResult::ok;
}

// False when the file exists already (another instance created it first).
bool create_secret(const std::filesystem::path& file, const std::string& secret) {
  PSECURITY_DESCRIPTOR sd = nullptr;
  if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(kOwnerOnly, SDDL_REVISION_1, &sd, nullptr)) {
    throw OperationalException("Cannot prepare the access rights of " + describe(file));
  }
  SECURITY_ATTRIBUTES sa{sizeof(SECURITY_ATTRIBUTES), sd, FALSE};
  HANDLE h = CreateFileW(file.c_str(), GENERIC_WRITE, 0, &sa, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  const DWORD create_err = GetLastError();
  LocalFree(sd);
  if (h == INVALID_HANDLE_VALUE) {
    if (create_err == ERROR_FILE_EXISTS) return false;
    throw OperationalException("Cannot create the installation secret " + describe(file) + ": " +
                               std::system_category().message(static_cast<int>(create_err)));
  }
  DWORD written = 0;
  const BOOL ok = WriteFile(h, secret.data(), static_cast<DWORD>(secret.size()), &written, nullptr) &&
                  written == secret.size() && FlushFileBuffers(h);
  CloseHandle(h);
  if (!ok) {
    DeleteFileW(file.c_str());
    throw OperationalException("Cannot write the installation secret " + describe(file));
  }
  return true;
}

#else

ReadResult read_secret(const std::filesystem::path& file, std::string& out) {
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT) return ReadResult::missing;
    fail_unreadable(file, std::strerror(errno));
  }
  struct stat st {};
  if (::fstat(fd, &st) == 0 && (st.st_mode & 077) != 0) {
    // Someone widened the access; the secret is worth nothing once others can read it.
    if (::fchmod(fd, 0600) == 0) {
      logging::diagnostics()->warn(
          "The installation secret {} was readable by other users; it is now "
          "readable by its owner only",
          describe(file));
    } else {
      logging::diagnostics()->warn(
          "The installation secret {} is readable by other users and its access "
          "cannot be changed: {}",
          describe(file), std::strerror(errno));
    }
  }
  std::string buf(kSecretSize + 1, '\0');
  std::size_t got = 0;
  while (got < buf.size()) {
    const ssize_t n = ::read(fd, buf.data() + got, buf.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      const int err = errno;
      ::close(fd);
      fail_unreadable(file, std::strerror(err));
    }
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  ::close(fd);
  buf.resize(got);
  if (buf.size() != kSecretSize) return ReadResult::damaged;
  out = std::move(buf);
  return ReadResult::ok;
}

bool create_secret(const std::filesystem::path& file, const std::string& secret) {
  const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) {
    if (errno == EEXIST) return false;
    throw OperationalException("Cannot create the installation secret " + describe(file) + ": " +
                               std::strerror(errno));
  }
  // The umask may only narrow the mode; make it exactly owner read and write.
  bool ok = ::fchmod(fd, 0600) == 0;
  std::size_t done = 0;
  while (ok && done < secret.size()) {
    const ssize_t n = ::write(fd, secret.data() + done, secret.size() - done);
    if (n < 0 && errno == EINTR) continue;
    ok = n > 0;
    if (ok) done += static_cast<std::size_t>(n);
  }
  ok = ok && ::fsync(fd) == 0;
  const int err = errno;
  ::close(fd);
  if (!ok) {
    ::unlink(file.c_str());
    throw OperationalException("Cannot write the installation secret " + describe(file) + ": " +
                               std::strerror(err));
  }
  // Keys encrypted under this secret are stored right after; its directory entry must last too.
  const auto dir = file.has_parent_path() ? file.parent_path() : std::filesystem::path(".");
  const int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd >= 0) {
    ::fsync(dfd);
    ::close(dfd);
  }
  return true;
}

#endif

}  // namespace

std::string load_or_create_secret(const std::filesystem::path& file,
                                  const std::function<bool()>& secrets_stored) {
  for (int attempt = 0; attempt < 2; ++attempt) {
    std::string secret;
    switch (read_secret(file, secret)) {
      case ReadResult::ok:
        return secret;
      case ReadResult::damaged:
        if (secrets_stored()) fail_unreadable(file, "it is damaged");
        // Nothing was encrypted under it yet (an interrupted first start): a fresh one loses nothing.
        logging::diagnostics()->warn(
            "The installation secret {} was damaged and is replaced; no stored "
            "key depended on it",
            describe(file));
        std::filesystem::remove(file);
        break;
      case ReadResult::missing:
        if (secrets_stored()) fail_unreadable(file, "it is missing");
        break;
    }
    secret = random_bytes(kSecretSize);
    const bool created = create_secret(file, secret);
    if (created) return secret;
    wipe(secret);
    // Another instance created it between our read and our create: read that one.
  }
  fail_unreadable(file, "it keeps changing while being read");
}

}  // namespace zenvor
