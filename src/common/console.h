#pragma once
#include <ostream>
#include <string>
#include <string_view>

namespace kvx {

/// Console output: every line in the console's encoding, ended by CR LF. Tests capture the stream.
class Console {
 public:
  Console(std::ostream& out, std::string encoding);
  void Line(std::string_view utf8_text);

 private:
  std::ostream& out_;
  std::string encoding_;
};

}  // namespace kvx
