#pragma once
#include <optional>

#include "update/update_crypto.h"

namespace kvx {

/// The public key this build trusts for update packages, chosen when the program is built; none
/// when the build named no key, and then no package is accepted.
std::optional<UpdatePublicKey> TrustedUpdateKey();

}  // namespace kvx
