#pragma once
#include "update/update_crypto.h"

namespace kvx {

/// The public key this build trusts for update packages, chosen when the program is built.
UpdatePublicKey TrustedUpdateKey();

}  // namespace kvx
