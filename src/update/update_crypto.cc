/*
 * Wraps libsodium for update packages: SHA-256 fed in pieces, Ed25519 detached signatures, and hex
 * text for keys. IsSignedBy and SignBytes call InitSodium themselves; Sha256 does not.
 */
#include "update/update_crypto.h"

#include <stdexcept>

namespace kvx {

void InitSodium() {
  // sodium_init returns 1 when it has already run, so only a negative result is a failure and
  // repeated calls are harmless.
  if (sodium_init() < 0) throw std::runtime_error("Nie można uruchomić biblioteki kryptograficznej.");
}

Sha256::Sha256() { crypto_hash_sha256_init(&state_); }

void Sha256::Add(std::string_view bytes) {
  crypto_hash_sha256_update(&state_, reinterpret_cast<const unsigned char*>(bytes.data()),
                            bytes.size());
}

Sha256Digest Sha256::Finish() {
  Sha256Digest digest;
  crypto_hash_sha256_final(&state_, digest.data());
  return digest;
}

bool IsSignedBy(std::string_view bytes, const UpdateSignature& signature,
                const UpdatePublicKey& public_key) {
  InitSodium();
  return crypto_sign_verify_detached(signature.data(),
                                     reinterpret_cast<const unsigned char*>(bytes.data()),
                                     bytes.size(), public_key.data()) == 0;
}

UpdateSignature SignBytes(std::string_view bytes, const UpdateSecretKey& secret_key) {
  InitSodium();
  UpdateSignature signature;
  // The length output is skipped because a detached signature always fills crypto_sign_BYTES.
  crypto_sign_detached(signature.data(), nullptr,
                       reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                       secret_key.data());
  return signature;
}

std::string KeyToHex(const unsigned char* key, std::size_t size) {
  // sodium_bin2hex writes a closing NUL, hence the extra byte that pop_back drops: a 32-byte key
  // gives 64 characters.
  std::string hex(size * 2 + 1, '\0');
  sodium_bin2hex(hex.data(), hex.size(), key, size);
  hex.pop_back();
  return hex;
}

template <std::size_t N>
std::array<unsigned char, N> KeyFromHex(std::string_view text) {
  const auto first = text.find_first_not_of(" \t\r\n");
  const auto last = text.find_last_not_of(" \t\r\n");
  // Text of blanks only becomes empty and then fails the length check below.
  text = first == std::string_view::npos ? std::string_view() : text.substr(first, last - first + 1);
  std::array<unsigned char, N> key;
  std::size_t length = 0;
  const char* end = nullptr;
  // The length comparison catches a parse that stopped early at a character that is not hex.
  if (text.size() != N * 2 ||
      sodium_hex2bin(key.data(), key.size(), text.data(), text.size(), nullptr, &length, &end) != 0 ||
      length != N) {
    throw std::runtime_error("Niepoprawny klucz: oczekiwano " + std::to_string(N * 2) +
                             " cyfr szesnastkowych.");
  }
  return key;
}

// The template is defined in this file, so only these two sizes can be used from other files.
template UpdatePublicKey KeyFromHex<crypto_sign_PUBLICKEYBYTES>(std::string_view);
template UpdateSecretKey KeyFromHex<crypto_sign_SECRETKEYBYTES>(std::string_view);

}  // namespace kvx
