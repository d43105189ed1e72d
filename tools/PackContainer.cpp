// Packs a folder into a container: every file becomes an element named after it, every
// sub-folder a nested container stored raw-DEFLATE compressed, as the "metadata" element
// of a configuration file is. Usage: PackContainer FOLDER OUT

#include "container/ContainerWriter.h"
#include "container/Encoding.h"
#include "container/Errors.h"
#include "container/FileProcessor.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <vector>

using namespace mirovar;
namespace fs = std::filesystem;

static TBytes Pack(const fs::path& folder) {
    std::vector<fs::path> entries;
    for (const auto& entry : fs::directory_iterator(folder)) entries.push_back(entry.path());
    std::sort(entries.begin(), entries.end()); // reproducible output
    TContainerWriter writer;
    for (const auto& path : entries) {
        const std::string name = Utf8ToWin1251Lossy(path.filename().string());
        if (fs::is_directory(path))
            writer.Add(name, Pack(path), /*deflate=*/true);
        else
            writer.Add(name, ReadWholeFile(path.string()));
    }
    return writer.Save();
}

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "Usage: PackContainer FOLDER OUT\n");
        return 2;
    }
    try {
        const TBytes bytes = Pack(argv[1]);
        std::ofstream out(argv[2], std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        if (!out) Fail(std::string("Не удается записать файл ") + argv[2]);
    } catch (const EMirovarError& e) {
        std::fprintf(stderr, "%s\n", Win1251ToUtf8(e.what()).c_str());
        return 1;
    }
    return 0;
}
