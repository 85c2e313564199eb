#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cstdio>
#include <iostream>
#include <streambuf>
#include <string>

#include "common/code_page.h"
#include "common/standard_streams.h"

namespace kvx {
namespace {

// Collects the UTF-8 the program writes and hands it on, whole characters only, at each flush.
class Utf8OutputBuffer : public std::streambuf {
 protected:
  int overflow(int c) override {
    if (c != traits_type::eof()) pending_ += static_cast<char>(c);
    return traits_type::not_eof(c);
  }
  std::streamsize xsputn(const char* s, std::streamsize n) override {
    pending_.append(s, static_cast<std::size_t>(n));
    return n;
  }
  int sync() override {
    const std::size_t complete = CompleteLength();
    if (complete == 0) return 0;
    const bool ok = Write(std::string_view(pending_).substr(0, complete));
    pending_.erase(0, complete);
    return ok ? 0 : -1;
  }
  virtual bool Write(std::string_view utf8) = 0;

 private:
  // The length without an incomplete sequence at the end, which waits for the rest.
  std::size_t CompleteLength() const {
    std::size_t start = pending_.size();
    for (int back = 0; back < 4 && start > 0; ++back) {
      const auto byte = static_cast<unsigned char>(pending_[start - 1]);
      if ((byte & 0xC0) != 0x80) {
        const std::size_t lead = start - 1;
        return lead + Utf8SequenceLength(byte) > pending_.size() ? lead : pending_.size();
      }
      --start;
    }
    return pending_.size();
  }

  std::string pending_;
};

class ConsoleBuffer : public Utf8OutputBuffer {
 public:
  explicit ConsoleBuffer(HANDLE console) : console_(console) {}

 private:
  bool Write(std::string_view utf8) override {
    const int size = static_cast<int>(utf8.size());
    std::wstring wide(static_cast<std::size_t>(size), L'\0');
    wide.resize(static_cast<std::size_t>(
        MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, wide.data(), size)));
    DWORD written = 0;
    return WriteConsoleW(console_, wide.data(), static_cast<DWORD>(wide.size()), &written,
                         nullptr) != 0;
  }

  HANDLE console_;
};

// A file or a pipe, such as a scheduler's log, gets Windows-1250 bytes.
class Cp1250Buffer : public Utf8OutputBuffer {
 public:
  explicit Cp1250Buffer(std::FILE* file) : file_(file) {}

 private:
  bool Write(std::string_view utf8) override {
    const std::string bytes = Utf8ToCp1250(utf8);
    const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), file_) == bytes.size();
    return std::fflush(file_) == 0 && ok;
  }

  std::FILE* file_;
};

void Redirect(std::ostream& stream, std::FILE* file, DWORD handle_id) {
  _setmode(_fileno(file), _O_BINARY);
  const HANDLE handle = GetStdHandle(handle_id);
  DWORD mode = 0;
  std::streambuf* buffer = nullptr;
  // The buffers live as long as the streams, to the end of the process.
  if (handle != INVALID_HANDLE_VALUE && GetConsoleMode(handle, &mode)) {
    buffer = new ConsoleBuffer(handle);
  } else {
    buffer = new Cp1250Buffer(file);
  }
  stream.rdbuf(buffer);
}

}  // namespace

void PrepareStandardStreams() {
  Redirect(std::cout, stdout, STD_OUTPUT_HANDLE);
  Redirect(std::cerr, stderr, STD_ERROR_HANDLE);
}

}  // namespace kvx
