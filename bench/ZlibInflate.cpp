// The floor of the whole-process benchmark: a plain program that only reads and inflates.
// Each FILE, or every file below a FOLDER in name order, is read whole and inflated as raw
// DEFLATE with zlib alone, all of it kept in memory to the end, as a reader holds what it
// inflated; prints the bytes inflated. Nothing of the project is linked in.
//
//   ZlibInflate FILE|FOLDER...

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>
#include <zlib.h>

namespace fs = std::filesystem;

namespace {

std::vector<unsigned char> ReadAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::vector<unsigned char> bytes(static_cast<std::size_t>(fs::file_size(path)));
    in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!in) {
        std::fprintf(stderr, "cannot read %s\n", path.c_str());
        std::exit(1);
    }
    return bytes;
}

struct TInflated {
    unsigned char* Data = nullptr; // from malloc, never zero-filled: zlib writes it first
    std::size_t Size = 0;
};

// Inflates into room that only grows, four times the input to start with.
TInflated Inflate(const std::vector<unsigned char>& input) {
    std::size_t room = input.size() * 4 + 64;
    TInflated out{static_cast<unsigned char*>(std::malloc(room)), 0};
    z_stream z{};
    if (!out.Data || inflateInit2(&z, -15) != Z_OK) std::exit(1);
    z.next_in = const_cast<unsigned char*>(input.data());
    z.avail_in = static_cast<uInt>(input.size());
    int rc = Z_OK;
    while (rc == Z_OK) {
        if (out.Size == room) {
            room *= 2;
            out.Data = static_cast<unsigned char*>(std::realloc(out.Data, room));
            if (!out.Data) std::exit(1);
        }
        z.next_out = out.Data + out.Size;
        z.avail_out = static_cast<uInt>(std::min<std::size_t>(room - out.Size, 1u << 30));
        const uInt before = z.avail_out;
        rc = inflate(&z, Z_NO_FLUSH);
        out.Size += before - z.avail_out;
    }
    inflateEnd(&z);
    if (rc != Z_STREAM_END) {
        std::fprintf(stderr, "inflate failed\n");
        std::exit(1);
    }
    return out;
}

} // namespace

int main(int argc, char** argv) {
    std::vector<fs::path> files;
    for (int i = 1; i < argc; ++i) {
        if (fs::is_directory(argv[i])) {
            std::vector<fs::path> found;
            for (const auto& entry : fs::recursive_directory_iterator(argv[i]))
                if (entry.is_regular_file()) found.push_back(entry.path());
            std::sort(found.begin(), found.end());
            files.insert(files.end(), found.begin(), found.end());
        } else {
            files.emplace_back(argv[i]);
        }
    }
    std::vector<TInflated> kept;
    kept.reserve(files.size());
    std::size_t total = 0;
    for (const fs::path& file : files) {
        kept.push_back(Inflate(ReadAll(file)));
        total += kept.back().Size;
    }
    std::printf("%zu\n", total);
    return 0;
}
