// Helpers for the file layer's tests: a scratch directory and a reference
// line reader that follows the reading rules one byte at a time.
#pragma once

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <string_view>

namespace tombrix::fileio::test_support {

// A fresh directory under the system's temporary directory, removed with
// everything in it when the object goes.
class ScratchDir {
 public:
  ScratchDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "fileio-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
  }
  ~ScratchDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;

  // The path of `name` inside the directory.
  std::string operator/(std::string_view name) const { return (path_ / name).string(); }
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

inline void write_bytes(const std::string& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + path);
}

inline std::string read_bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// One line read the plain way: byte by byte from `pos` in `data`, CR
// swallowing the byte after it, Ctrl-Z ending the line, 512-byte pieces,
// the text cut at its first 0 byte. `pos` afterwards is where reading
// stopped.
struct ReferenceLine {
  std::string text;
  std::size_t pos;
};

inline ReferenceLine reference_readln(std::string_view data, std::size_t pos) {
  std::string text;
  while (text.size() < 512 && pos < data.size()) {
    const char c = data[pos++];
    if (c == 26) break;
    if (c == 13) {
      if (pos < data.size()) ++pos;
      break;
    }
    text += c;
  }
  if (const auto nul = text.find('\0'); nul != std::string::npos) text.resize(nul);
  return {text, pos};
}

}  // namespace tombrix::fileio::test_support
