#pragma once
#include <string>

namespace kvx {

/// The bytes that stand in front of the four-number version inside an executable of this program:
/// our counterpart of a version resource. Built at run time so that the searching code does not
/// carry the mark itself.
inline std::string VersionMarkKey() {
  std::string key = "\x01KVX";
  key += "-FILE-VERSION\x02";
  return key;
}

}  // namespace kvx
