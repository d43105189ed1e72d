/*
 * Creates a uniquely named folder under the system temporary directory, writes test inputs into
 * it, and removes it with its contents on destruction.
 */
#include "TestSupport.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace mirovar::test {

TTempDir::TTempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "mirovar-test-XXXXXX").string();
    // mkdtemp writes the chosen name over the X's in place, hence the mutable string.
    if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
}

TTempDir::~TTempDir() {
    // With an error code a failed removal cannot throw from the destructor.
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

std::string TTempDir::Write(std::string_view name, const TBytes& bytes) const {
    const std::string path = Path(name);
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    return path;
}

} // namespace mirovar::test
