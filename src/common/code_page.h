#pragma once
#include <string>
#include <string_view>

namespace kvx {

/// Converts between encodings: UTF-8 to Windows-1250 (files, logs) by the program's own table,
/// other pairs (a Linux console's locale) with the system's converter. A character the target
/// cannot hold, or an invalid input sequence, becomes "?". Input may arrive in pieces: an
/// incomplete sequence at the end of a piece is kept for the next one.
class CodeConverter {
 public:
  CodeConverter(const char* from, const char* to);
  ~CodeConverter();
  CodeConverter(const CodeConverter&) = delete;
  CodeConverter& operator=(const CodeConverter&) = delete;

  /// Converts a piece and appends the result to out.
  void Feed(std::string_view in, std::string& out);
  /// Flushes what is left at the end of the input (an incomplete sequence becomes "?").
  void Finish(std::string& out);

 private:
  void ConvertBuffered(std::string& out, bool final);
  void ConvertByTable(std::string& out, bool final);
  // The system's converter, one per platform (code_page_posix.cc, code_page_win32.cc).
  static void* OpenSystemConverter(const char* from, const char* to);
  static void CloseSystemConverter(void* cd) noexcept;
  void ConvertBySystem(std::string& out, bool final);
  void FinishSystemConverter(std::string& out);

  void* cd_ = nullptr;
  std::string pending_;
  bool from_utf8_;
  const unsigned char* table_ = nullptr;  // code point below 0x10000 -> byte, "?" when none
};

/// UTF-16 to Windows-1250 through one table, for bulk text such as the export documents. A
/// character the code page cannot hold becomes "?", and so does each surrogate pair (one "?" per
/// pair) and each unpaired surrogate: the same bytes as UTF-8 through CodeConverter. Input may
/// arrive in pieces: a high surrogate at the end of a piece waits for the next one.
class Cp1250Encoder {
 public:
  Cp1250Encoder();

  /// The most bytes Encode writes for a piece of this many units.
  static constexpr std::size_t MaxBytes(std::size_t units) { return units + 1; }
  /// Encodes a piece into out, which has room for MaxBytes(piece.size()); returns the bytes
  /// written.
  std::size_t Encode(std::u16string_view piece, char* out);
  /// Ends the input: a high surrogate still waiting becomes "?". Returns the bytes written (0, 1).
  std::size_t Finish(char* out);

 private:
  const unsigned char* table_;
  bool pending_high_ = false;
};

inline constexpr const char* kCp1250 = "WINDOWS-1250";

std::string Utf8ToCp1250(std::string_view utf8);
std::string Cp1250ToUtf8(std::string_view bytes);
/// Length of the UTF-8 sequence that starts with this byte (1 for a stray byte).
std::size_t Utf8SequenceLength(unsigned char lead);
/// The encoding of what the program writes to its standard streams: on Linux the locale's codeset,
/// Windows-1250 when the locale names none; on Windows UTF-8, which the streams themselves turn
/// into the console's Unicode or Windows-1250 bytes (PrepareStandardStreams).
std::string ConsoleEncoding();
std::string Utf8ToEncoding(std::string_view utf8, const std::string& encoding);
/// Number of characters (code points) of a UTF-8 text.
std::size_t Utf8Length(std::string_view utf8);
/// The first max_chars characters of a UTF-8 text.
std::string Utf8Left(std::string_view utf8, std::size_t max_chars);

}  // namespace kvx
