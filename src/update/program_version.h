#pragma once
#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace kvx {

/// A program version as the executable carries it: four numbers ("3.0.0.1").
using ProgramVersion = std::array<std::uint16_t, 4>;

/// Reads "a.b.c.d", each a decimal number of at most 65535 without leading zeros (as a Windows
/// file version holds them); anything else is none.
std::optional<ProgramVersion> ParseProgramVersion(std::string_view text);

}  // namespace kvx
