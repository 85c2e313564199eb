#include "update/update_key.h"

namespace kvx {

UpdatePublicKey TrustedUpdateKey() {
  return KeyFromHex<crypto_sign_PUBLICKEYBYTES>(KVX_UPDATE_PUBLIC_KEY);
}

}  // namespace kvx
