#include "launcher/model/host_password.h"

#include <fcntl.h>
#include <sodium.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <optional>
#include <vector>

#include "launcher/model/environment.h"
#include "launcher/model/sodium_init.h"
#include "platform/fs.h"

namespace tovrik::launcher {

namespace {

constexpr const char* kKeyFolder = "tovrik-online";
constexpr const char* kKeyFile = "host-password.key";

// A secretbox key that wipes itself.
struct Key {
  std::array<unsigned char, crypto_secretbox_KEYBYTES> bytes{};
  ~Key() { sodium_memzero(bytes.data(), bytes.size()); }
};

std::string key_folder_of(const std::string& path) { return path.substr(0, path.find_last_of('/')); }

Status read_key(const std::string& path, Key& key) {
  auto bytes = platform::read_file(path, 4096);
  if (!bytes) return std::move(bytes).error();
  const bool right_size = bytes->size() == key.bytes.size();
  if (right_size) std::memcpy(key.bytes.data(), bytes->data(), key.bytes.size());
  sodium_memzero(bytes->data(), bytes->size());
  if (!right_size) return Error(cat("key file ", path, " does not hold a ", key.bytes.size(), "-byte key"));
  return {};
}

Error os_error(int err, std::string what) { return Error(std::strerror(err), err).context(std::move(what)); }

// Makes a new key file. The key is written to a private temporary file first
// and then linked to its name, which fails when another launcher made the
// file meanwhile: a key file is only ever seen complete, and never replaced.
// Returns false in `made` when the file existed already.
Status make_key_file(const std::string& path, Key& key, bool& made) {
  made = false;
  if (auto st = platform::create_folders(key_folder_of(path), 0700); !st) return st;
  crypto_secretbox_keygen(key.bytes.data());

  unsigned char tag[8];
  randombytes_buf(tag, sizeof tag);
  char hex[2 * sizeof tag + 1];
  sodium_bin2hex(hex, sizeof hex, tag, sizeof tag);
  const std::string temp = cat(path, ".new-", hex);

  const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return os_error(errno, cat("creating ", temp));
  Status st;
  const ssize_t n = ::write(fd, key.bytes.data(), key.bytes.size());
  if (n != static_cast<ssize_t>(key.bytes.size())) st = os_error(n < 0 ? errno : ENOSPC, cat("writing ", temp));
  else if (::fsync(fd) != 0) st = os_error(errno, cat("flushing ", temp));
  if (::close(fd) != 0 && st) st = os_error(errno, cat("closing ", temp));
  if (!st) {
    ::unlink(temp.c_str());
    return st;
  }
  const int rc = ::link(temp.c_str(), path.c_str());
  const int link_err = errno;
  ::unlink(temp.c_str());
  if (rc == 0) {
    made = true;
    return {};
  }
  if (link_err == EEXIST) return {};
  return os_error(link_err, cat("creating ", path));
}

Status load_or_make_key(Key& key) {
  auto path = host_password_key_path();
  if (!path) return std::move(path).error();
  if (::access(path->c_str(), F_OK) != 0 && errno == ENOENT) {
    bool made = false;
    if (auto st = make_key_file(*path, key, made); !st) return st;
    if (made) return {};
  }
  return read_key(*path, key);
}

}  // namespace

Result<std::string> host_password_key_path() {
  if (auto data = usable_env_var("XDG_DATA_HOME")) return cat(*data, "/", kKeyFolder, "/", kKeyFile);
  if (auto home = usable_env_var("HOME")) {
    return cat(*home, "/.local/share/", kKeyFolder, "/", kKeyFile);
  }
  return Error("neither XDG_DATA_HOME nor HOME is set");
}

Result<std::string> protect_host_password(std::string_view plain) {
  if (plain.empty()) return std::string();
  init_sodium_once();
  Key key;
  if (auto st = load_or_make_key(key); !st) {
    return std::move(st).error().context("protecting the host password");
  }

  std::vector<unsigned char> sealed(crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES + plain.size());
  unsigned char* nonce = sealed.data();
  randombytes_buf(nonce, crypto_secretbox_NONCEBYTES);
  crypto_secretbox_easy(nonce + crypto_secretbox_NONCEBYTES,
                        reinterpret_cast<const unsigned char*>(plain.data()), plain.size(), nonce,
                        key.bytes.data());

  const std::size_t b64_size = sodium_base64_ENCODED_LEN(sealed.size(), sodium_base64_VARIANT_ORIGINAL);
  std::string b64(b64_size, '\0');
  sodium_bin2base64(b64.data(), b64.size(), sealed.data(), sealed.size(), sodium_base64_VARIANT_ORIGINAL);
  b64.resize(std::strlen(b64.c_str()));
  return cat(kProtectedPasswordPrefix, b64);
}

std::string reveal_host_password(std::string_view stored) {
  if (stored.substr(0, kProtectedPasswordPrefix.size()) != kProtectedPasswordPrefix) {
    return std::string(stored);
  }
  const std::string_view b64 = stored.substr(kProtectedPasswordPrefix.size());
  init_sodium_once();

  std::vector<unsigned char> sealed(b64.size() + 1);  // never empty: its data pointer is passed on
  std::size_t sealed_len = 0;
  const char* end = nullptr;
  if (sodium_base642bin(sealed.data(), sealed.size(), b64.data(), b64.size(), nullptr, &sealed_len, &end,
                        sodium_base64_VARIANT_ORIGINAL) != 0 ||
      end != b64.data() + b64.size() ||
      sealed_len < crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES) {
    return std::string();
  }

  auto path = host_password_key_path();
  if (!path) return std::string();
  Key key;
  if (!read_key(*path, key)) return std::string();

  const std::size_t plain_len = sealed_len - crypto_secretbox_NONCEBYTES - crypto_secretbox_MACBYTES;
  std::string plain(plain_len, '\0');
  if (crypto_secretbox_open_easy(reinterpret_cast<unsigned char*>(plain.data()),
                                 sealed.data() + crypto_secretbox_NONCEBYTES,
                                 sealed_len - crypto_secretbox_NONCEBYTES, sealed.data(),
                                 key.bytes.data()) != 0) {
    return std::string();
  }
  return plain;
}

}  // namespace tovrik::launcher
