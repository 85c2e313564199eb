/*
 * Reads the trusted update key from hex text set at build time; an empty build value means no key.
 */
#include "update/update_key.h"

#include <string_view>

namespace kvx {

std::optional<UpdatePublicKey> TrustedUpdateKey() {
  constexpr std::string_view hex = KVX_UPDATE_PUBLIC_KEY;
  if (hex.empty()) return std::nullopt;
  return KeyFromHex<crypto_sign_PUBLICKEYBYTES>(hex);
}

}  // namespace kvx
