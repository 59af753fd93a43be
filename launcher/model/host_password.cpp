#include "launcher/model/host_password.h"

#include <sodium.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <optional>
#include <vector>

#include "launcher/model/environment.h"
#include "platform/fs.h"
#include "platform/sodium_init.h"

namespace tovrik::launcher {

namespace {

constexpr const char* kKeyFolder = "tovrik-online";
constexpr const char* kKeyFile = "host-password.key";

// A secretbox key that wipes itself.
struct Key {
  std::array<unsigned char, crypto_secretbox_KEYBYTES> bytes{};
  ~Key() { sodium_memzero(bytes.data(), bytes.size()); }
};

Status read_key(const std::string& path, Key& key) {
  auto bytes = platform::read_file(path, 4096);
  if (!bytes) return std::move(bytes).error();
  const bool right_size = bytes->size() == key.bytes.size();
  if (right_size) std::memcpy(key.bytes.data(), bytes->data(), key.bytes.size());
  sodium_memzero(bytes->data(), bytes->size());
  if (!right_size) return Error(cat("key file ", path, " does not hold a ", key.bytes.size(), "-byte key"));
  return {};
}

// Makes a new key file. It takes its place from a private temporary file in
// a way that fails when another launcher made the file meanwhile: a key file
// is only ever seen complete, and never replaced. Returns false in `made`
// when a file existed already.
Status make_key_file(const std::string& path, Key& key, bool& made) {
  made = false;
  if (auto st = platform::create_folders_for(path, 0700); !st) return st;
  crypto_secretbox_keygen(key.bytes.data());
  platform::AtomicWrite how;
  how.mode = 0600;
  how.keep_existing = true;
  const std::string_view bytes(reinterpret_cast<const char*>(key.bytes.data()), key.bytes.size());
  Status written = platform::write_file_atomic(path, bytes, how);
  if (written) {
    made = true;
    return {};
  }
  if (written.error().code() == EEXIST) return {};
  return written;
}

// Whether a failed read of the key file says nothing about the file itself
// (no descriptor or memory left, an I/O fault, no permission to read it):
// such a key may well be good, and is never set aside.
bool failure_of_the_moment(const Error& error) {
  const auto code = error.code();
  if (!code) return false;  // the file's own fault: its size, its type
  switch (*code) {
    case EMFILE: case ENFILE: case ENOMEM: case EIO: case EACCES: case EPERM: case EINTR: case EAGAIN:
      return true;
    default:
      return false;
  }
}

// The key, from its file; a missing file is made. A file that cannot be used
// (damaged, a folder, a dangling link) is set aside and a new key made, and
// `notice` says so: whatever was sealed with the old key is lost.
Status load_or_make_key(Key& key, std::string* notice) {
  auto path = host_password_key_path();
  if (!path) return std::move(path).error();
  Status read = read_key(*path, key);
  if (read) return {};
  bool made = false;
  if (!platform::something_at(*path)) {
    if (auto st = make_key_file(*path, key, made); !st) return st;
    return made ? Status() : read_key(*path, key);
  }
  if (failure_of_the_moment(read.error())) return read;
  auto aside = platform::move_aside(*path);
  if (!aside) {
    return std::move(aside).error().context(cat("setting aside the unusable key file: ", read.error().chain()));
  }
  if (auto st = make_key_file(*path, key, made); !st) return st;
  if (!made) return read_key(*path, key);
  if (notice != nullptr) {
    *notice = cat("The host password key could not be used (", read.error().chain(),
                  ") and was replaced; the old file is kept as ", *aside,
                  ". A host password sealed with the old key could not be kept and must be typed again.");
  }
  return {};
}

}  // namespace

Result<std::string> host_password_key_path() {
  if (auto data = usable_env_var("XDG_DATA_HOME")) return cat(*data, "/", kKeyFolder, "/", kKeyFile);
  if (auto home = usable_env_var("HOME")) {
    return cat(*home, "/.local/share/", kKeyFolder, "/", kKeyFile);
  }
  return Error("neither XDG_DATA_HOME nor HOME is set");
}

Result<std::string> protect_host_password(std::string_view plain, std::string* key_notice) {
  if (plain.empty()) return std::string();
  platform::init_sodium_once();
  Key key;
  if (auto st = load_or_make_key(key, key_notice); !st) {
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

std::string reveal_host_password(std::string_view stored) { return open_host_password(stored).value_or(""); }

std::optional<std::string> open_host_password(std::string_view stored) {
  if (stored.substr(0, kProtectedPasswordPrefix.size()) != kProtectedPasswordPrefix) {
    return std::string(stored);
  }
  const std::string_view b64 = stored.substr(kProtectedPasswordPrefix.size());
  platform::init_sodium_once();

  std::vector<unsigned char> sealed(b64.size() + 1);  // never empty: its data pointer is passed on
  std::size_t sealed_len = 0;
  const char* end = nullptr;
  if (sodium_base642bin(sealed.data(), sealed.size(), b64.data(), b64.size(), nullptr, &sealed_len, &end,
                        sodium_base64_VARIANT_ORIGINAL) != 0 ||
      end != b64.data() + b64.size() ||
      sealed_len < crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES) {
    return std::nullopt;
  }

  auto path = host_password_key_path();
  if (!path) return std::nullopt;
  Key key;
  if (!read_key(*path, key)) return std::nullopt;

  const std::size_t plain_len = sealed_len - crypto_secretbox_NONCEBYTES - crypto_secretbox_MACBYTES;
  std::string plain(plain_len, '\0');
  if (crypto_secretbox_open_easy(reinterpret_cast<unsigned char*>(plain.data()),
                                 sealed.data() + crypto_secretbox_NONCEBYTES,
                                 sealed_len - crypto_secretbox_NONCEBYTES, sealed.data(),
                                 key.bytes.data()) != 0) {
    return std::nullopt;
  }
  return plain;
}

}  // namespace tovrik::launcher
