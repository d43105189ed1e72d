// The command line's file commands over arbitrary bytes, as a user runs them: list, extract,
// tree and dbtree each end in their output or in one clean line on standard error, never in
// a crash or a raw message; dbtree reads the bytes as the two stored values and as a file
// infobase. scripts/fuzz.sh runs this target with a memory limit, so that an input that
// costs memory out of proportion to its size is a finding.

#include "cli/Commands.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>
#include <string_view>
#include <unistd.h>
#include <vector>

using namespace mirovar;

namespace {

class TBuffers : public cli::TCliStreams {
public:
    void Out(std::string_view bytes) override { out.append(bytes); }
    void Err(std::string_view bytes) override { err.append(bytes); }
    std::string out;
    std::string err;
};

// The input as a file, in a folder of this process (in memory where the system offers one)
// that goes with the process.
class TInputFile {
public:
    TInputFile() {
        folder_ =
            ::access("/dev/shm", W_OK) == 0 ? "/dev/shm/fuzzcli-XXXXXX" : "/tmp/fuzzcli-XXXXXX";
        if (!::mkdtemp(folder_.data())) std::abort();
        path_ = folder_ + "/input";
    }
    ~TInputFile() {
        ::unlink(path_.c_str());
        ::rmdir(folder_.c_str());
    }
    const std::string& Write(const std::uint8_t* data, std::size_t size) const {
        std::ofstream(path_, std::ios::binary | std::ios::trunc)
            .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
        return path_;
    }

private:
    std::string folder_;
    std::string path_;
};

void Check(bool ok) {
    if (!ok) __builtin_trap();
}

// Lines without control bytes: nothing read from the input reaches a terminal raw.
bool Clean(std::string_view text) {
    for (const char c : text) {
        const auto u = static_cast<unsigned char>(c);
        if ((u < 0x20 && c != '\n') || u == 0x7F) return false;
    }
    return true;
}

void Run(const std::vector<std::string>& args, bool textOutput) {
    TBuffers io;
    const std::vector<std::string> rest(args.begin() + 1, args.end());
    const int status = cli::RunReporting(
        [&] {
            if (args[0] == "list") return cli::List(rest, io);
            if (args[0] == "extract") return cli::Extract(rest, io);
            if (args[0] == "tree") return cli::Tree(rest, io);
            return cli::DBTree(rest, io);
        },
        io);
    Check(status == 0 || status == 1 || status == 2);
    Check(Clean(io.err));
    if (status == 1) {
        // A tree with database names that its DBnames does not give is printed, then failed.
        if (args[0] != "dbtree") Check(io.out.empty());
        Check(!io.err.empty() && io.err.back() == '\n');
    }
    if (textOutput) Check(Clean(io.out));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const TInputFile input;
    const std::string& path = input.Write(data, size);
    Run({"list", path}, true);
    Run({"extract", path, "metadata", "--inflate"}, false);
    Run({"tree", path}, true);
    // The same bytes as the two stored values of an infobase.
    Run({"dbtree", "--metadata", path, "--dbnames", path}, true);
    // The same bytes as a file infobase: its reader and the run over what it gives.
    Run({"dbtree", "--infobase", path}, true);
    return 0;
}
