// libFuzzer target: the reader of the service's response envelopes, fed any bytes. It must end
// with an answer or an error, never a crash, a hang or unbounded memory.
#include <cstddef>
#include <cstdint>
#include <exception>
#include <string_view>

#include "dravo/soap_envelope.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  try {
    kvx::ReadWywolajResponse(std::string(reinterpret_cast<const char*>(data), size));
  } catch (const std::exception&) {
    // Refusing a body is a correct outcome.
  }
  return 0;
}
