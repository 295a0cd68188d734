/*
 * Makes a private scratch folder with mkdtemp, builds paths inside it and deletes the whole tree
 * on destruction; the free helpers read and write whole files in binary mode. An empty m_path
 * means creation failed, and the destructor then touches nothing.
 */
#include "testing/files.h"

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

namespace wmtest {

ScratchDir::ScratchDir(const std::string& prefix) {
  std::string pattern = (std::filesystem::temp_directory_path() / (prefix + ".XXXXXX")).string();
  // mkdtemp overwrites the X's in place, so it needs a writable, null-terminated copy.
  std::vector<char> buf(pattern.begin(), pattern.end());
  buf.push_back('\0');
  if (::mkdtemp(buf.data())) m_path = buf.data();
}

ScratchDir::~ScratchDir() {
  // The error_code overloads keep filesystem_error from leaving the destructor, which would
  // terminate the program.
  std::error_code ec;
  if (!m_path.empty()) {
    // A test may have made parts read-only; give them back before removing.
    for (auto it = std::filesystem::recursive_directory_iterator(m_path, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
      std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                   std::filesystem::perm_options::add, ec);
    }
    std::filesystem::permissions(m_path, std::filesystem::perms::owner_all, std::filesystem::perm_options::add, ec);
    std::filesystem::remove_all(m_path, ec);
  }
}

std::string ScratchDir::file(const std::string& name) const { return m_path + "/" + name; }

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return {};
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

bool writeFile(const std::string& path, const std::string& data) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(data.data(), static_cast<std::streamsize>(data.size()));
  // Flushing before the test makes a failed write or open show up as false.
  return static_cast<bool>(out.flush());
}

}  // namespace wmtest
