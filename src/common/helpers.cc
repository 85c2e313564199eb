/*
 * Compares a Windows major and minor version against 5.1, XP.
 */
#include "common/helpers.h"

namespace kvx {

bool IsVersionXPOrLater(unsigned major, unsigned minor) {
  return major > 5 || (major == 5 && minor > 0);
}

}  // namespace kvx
