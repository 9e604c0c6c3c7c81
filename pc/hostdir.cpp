#include "pc/hostdir.h"

#include <filesystem>
#include <fstream>
#include <system_error>

namespace pc {

namespace fs = std::filesystem;

std::string ProgramFile() {
  std::error_code ec;
  fs::path p = fs::read_symlink("/proc/self/exe", ec);
  return ec ? std::string() : p.string();
}

std::string BesideFile(const std::string& file, const std::string& relative) {
  return (fs::path(file).parent_path() / relative).lexically_normal().string();
}

std::vector<HostEntry> HostFilesWithExtension(const std::string& dir, std::string_view extension) {
  std::vector<HostEntry> found;
  std::error_code ec;
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    const fs::path& f = it->path();
    if (f.extension().string() != extension || !it->is_regular_file(ec)) continue;
    found.push_back({f.stem().string(), f.string()});
  }
  return found;
}

std::string ReadHostFileStart(const std::string& path, size_t limit) {
  std::ifstream in(path, std::ios::binary);
  std::string bytes(limit, '\0');
  in.read(bytes.data(), static_cast<std::streamsize>(limit));
  bytes.resize(in ? limit : static_cast<size_t>(in.gcount()));
  return bytes;
}

}  // namespace pc
