// Packs a folder into one blob for the executable: "SELVPAGE", the file count, then per file its
// path length, path, size and bytes (little-endian 64-bit numbers), files in path order.
// The output is rewritten only when its content changes, so unchanged pages relink nothing.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

static void put_u64(std::string& out, std::uint64_t value) {
  for (int i = 0; i < 8; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xff));
}

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: pack_pages <folder> <output>\n");
    return 2;
  }
  fs::path root = argv[1];
  std::vector<std::string> names;
  if (fs::is_directory(root)) {
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
      if (entry.is_regular_file()) names.push_back(fs::relative(entry.path(), root).generic_string());
    }
  }
  std::sort(names.begin(), names.end());
  std::string blob = "SELVPAGE";
  put_u64(blob, names.size());
  for (const auto& name : names) {
    std::ifstream in(root / name, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    std::string content = bytes.str();
    put_u64(blob, name.size());
    blob += name;
    put_u64(blob, content.size());
    blob += content;
  }
  {
    std::ifstream old(argv[2], std::ios::binary);
    if (old) {
      std::stringstream bytes;
      bytes << old.rdbuf();
      if (bytes.str() == blob) return 0;
    }
  }
  std::ofstream out(argv[2], std::ios::binary | std::ios::trunc);
  out << blob;
  return out ? 0 : 1;
}
