#pragma once
#include <array>
#include <string>
#include <string_view>

#include <sodium.h>

#include "update/update_manifest.h"

namespace kvx {

using UpdatePublicKey = std::array<unsigned char, crypto_sign_PUBLICKEYBYTES>;
using UpdateSecretKey = std::array<unsigned char, crypto_sign_SECRETKEYBYTES>;
using UpdateSignature = std::array<unsigned char, crypto_sign_BYTES>;

/// SHA-256 over bytes given in pieces.
class Sha256 {
 public:
  Sha256();
  void Add(std::string_view bytes);
  Sha256Digest Finish();

 private:
  crypto_hash_sha256_state state_;
};

/// True when the Ed25519 signature of the bytes was made with the secret key of public_key.
bool IsSignedBy(std::string_view bytes, const UpdateSignature& signature,
                const UpdatePublicKey& public_key);
UpdateSignature SignBytes(std::string_view bytes, const UpdateSecretKey& secret_key);

/// Keys as hexadecimal text (lower case), as key files hold them.
std::string KeyToHex(const unsigned char* key, std::size_t size);
/// Reads a key of the array's size from hexadecimal text, blanks around it allowed; throws
/// otherwise.
template <std::size_t N>
std::array<unsigned char, N> KeyFromHex(std::string_view text);

/// Makes libsodium ready; throws when it cannot be.
void InitSodium();

}  // namespace kvx
