#pragma once
#include <cstdint>
#include <stdexcept>
#include <string>

namespace kvx {

/// The program's own exception: a Polish message for the user and a code (always 0 in practice).
class EWyjatek : public std::runtime_error {
 public:
  EWyjatek(const std::string& message, std::int32_t code)
      : std::runtime_error(message), code_(code) {}
  std::int32_t code() const noexcept { return code_; }

 private:
  std::int32_t code_;
};

}  // namespace kvx
