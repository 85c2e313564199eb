#pragma once
#include <string>
#include <string_view>

namespace kvx {

/// UTF-8 to UTF-16 for the driver's wide buffers. An invalid sequence becomes U+FFFD.
std::u16string Utf8ToUtf16(std::string_view utf8);
/// UTF-16 from the driver to UTF-8. An unpaired surrogate becomes U+FFFD.
std::string Utf16ToUtf8(std::u16string_view utf16);

/// UTF-16 arriving in pieces to UTF-8. A surrogate pair split between pieces is held back, so every
/// piece of output ends on a whole character.
class Utf16Decoder {
 public:
  void Feed(std::u16string_view piece, std::string& out);
  /// Flushes a held-back half pair (as U+FFFD).
  void Finish(std::string& out);

 private:
  char16_t pending_high_ = 0;
};

}  // namespace kvx
