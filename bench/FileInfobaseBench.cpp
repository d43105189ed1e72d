// Times `mirovar-cli dbtree --infobase` on file infobases as whole processes (fork, exec,
// wait4 for the processor time and the peak resident memory), the median of five rounds in
// which the inputs take turns, each process a first run:
//
//   FileInfobaseBench --padded FILE.1CD DIR [CLI]
//       a classic .1CD (8.0 to 8.2.14) copied into DIR as it is and once more with 2 GB of
//       data pages beyond its own, declared as one more data table (sparse: the pages take no
//       room on disk). Reading the stored values opens CONFIG and PARAMS alone, so both show
//       the same time and peak.
//   FileInfobaseBench --generated FOLDER [CLI]
//       the folder form FOLDER/later that `TreeBench --generate 1 FOLDER` writes, against the
//       same rows as a file infobase of 8.3.8 at each page size it allows, 4 to 64 KB
//       (FOLDER/later-<size>.1CD, written here).
//
// CLI defaults to the mirovar-cli of the same build tree.

#include "base/Bytes.h"
#include "base/Files.h"
#include "onecd/OneCDFile.h"
#include "tools/onecdwriter/OneCDWriter.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

using namespace mirovar;
namespace fs = std::filesystem;

namespace {

constexpr std::uint32_t kPage = 4096;
constexpr std::uint32_t kAllocationEntries = 1023;

struct TMeasured {
    std::vector<double> Walls, Processors; // a run each
    double Seconds = 0;                    // the medians
    double Processor = 0;
    double PeakMb = 0; // the largest
};

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n == 0 ? 0 : n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// One process of `cli dbtree --infobase path`, its output thrown away.
void RunOnce(const std::string& cli, const std::string& path, TMeasured& measured) {
    const auto start = std::chrono::steady_clock::now();
    const pid_t child = ::fork();
    if (child < 0) throw std::runtime_error("fork: " + std::string(std::strerror(errno)));
    if (child == 0) {
        const int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, STDOUT_FILENO);
        ::dup2(null, STDERR_FILENO);
        ::execl(cli.c_str(), cli.c_str(), "dbtree", "--infobase", path.c_str(),
                static_cast<char*>(nullptr));
        ::_exit(127);
    }
    int status = 0;
    rusage usage{};
    if (::wait4(child, &status, 0, &usage) < 0)
        throw std::runtime_error("wait4: " + std::string(std::strerror(errno)));
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        throw std::runtime_error(cli + " dbtree --infobase " + path + " failed");
    measured.Walls.push_back(elapsed.count());
    const auto seconds = [](const timeval& t) {
        return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
    };
    measured.Processors.push_back(seconds(usage.ru_utime) + seconds(usage.ru_stime));
    measured.PeakMb = std::max(measured.PeakMb, static_cast<double>(usage.ru_maxrss) / 1024.0);
}

// Five rounds, the paths taking turns in each, so that a machine whose load drifts slows
// them alike.
std::vector<TMeasured> Measure(const std::string& cli, const std::vector<std::string>& paths) {
    std::vector<TMeasured> measured(paths.size());
    for (int round = 0; round < 5; ++round)
        for (std::size_t i = 0; i < paths.size(); ++i)
            RunOnce(cli, paths[i], measured[i]);
    for (TMeasured& m : measured) {
        m.Seconds = Median(m.Walls);
        m.Processor = Median(m.Processors);
    }
    return measured;
}

// Runs `work` in a child process: a child's peak counts the memory its parent holds at the
// fork, so the measuring process stays as small as it starts.
template <class F> void InChild(F&& work) {
    std::fflush(stdout);
    const pid_t child = ::fork();
    if (child < 0) throw std::runtime_error("fork: " + std::string(std::strerror(errno)));
    if (child == 0) {
        int code = 0;
        try {
            work();
        } catch (const std::exception& e) {
            std::fprintf(stderr, "%s\n", e.what());
            code = 1;
        }
        std::fflush(stdout);
        ::_exit(code);
    }
    int status = 0;
    if (::waitpid(child, &status, 0) < 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        throw std::runtime_error("preparing the files failed");
}

// Bytes and bytes on disk of a file, or of the files below a folder.
std::pair<double, double> SizeMb(const std::string& path) {
    std::vector<std::string> files{path};
    if (fs::is_directory(path)) {
        files.clear();
        for (const auto& entry : fs::recursive_directory_iterator(path))
            if (entry.is_regular_file()) files.push_back(entry.path().string());
    }
    double bytes = 0, disk = 0;
    for (const std::string& file : files) {
        struct stat st {};
        if (::stat(file.c_str(), &st) != 0) continue;
        bytes += static_cast<double>(st.st_size);
        disk += static_cast<double>(st.st_blocks) * 512.0;
    }
    return {bytes / 1048576.0, disk / 1048576.0};
}

void Print(const char* what, const std::string& path, const TMeasured& m) {
    const auto [bytes, disk] = SizeMb(path);
    std::printf(
        "%-22s %7.3f s  processor %7.3f s  peak %7.1f MB  data %8.1f MB (%.1f MB on disk)\n", what,
        m.Seconds, m.Processor, m.PeakMb, bytes, disk);
}

std::uint32_t GetU32(const TBytes& bytes, std::size_t at) {
    std::uint32_t v = 0;
    for (int i = 3; i >= 0; --i)
        v = (v << 8) | bytes.at(at + static_cast<std::size_t>(i));
    return v;
}

void PutU32(TBytes& bytes, std::size_t at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i)
        bytes.at(at + static_cast<std::size_t>(i)) = static_cast<std::uint8_t>(value >> (8 * i));
}

class TFile {
public:
    TFile(const std::string& path, int flags) : fd_(::open(path.c_str(), flags, 0644)) {
        if (fd_ < 0) throw std::runtime_error(path + ": " + std::strerror(errno));
    }
    ~TFile() { ::close(fd_); }
    TBytes Page(std::uint64_t page) const {
        TBytes bytes(kPage);
        if (::pread(fd_, bytes.data(), kPage, static_cast<off_t>(page * kPage)) != kPage)
            throw std::runtime_error("short read");
        return bytes;
    }
    void Put(std::uint64_t page, const TBytes& bytes) const {
        if (::pwrite(fd_, bytes.data(), bytes.size(), static_cast<off_t>(page * kPage)) !=
            static_cast<ssize_t>(bytes.size()))
            throw std::runtime_error("short write");
    }
    void Resize(std::uint64_t pages) const {
        if (::ftruncate(fd_, static_cast<off_t>(pages * kPage)) != 0)
            throw std::runtime_error(std::string("ftruncate: ") + std::strerror(errno));
    }

private:
    int fd_;
};

TBytes ObjectHeader(std::uint32_t length, const std::vector<std::uint32_t>& allocation) {
    TBytes page(kPage, 0);
    std::memcpy(page.data(), "1CDBOBV8", 8);
    PutU32(page, 8, length);
    for (std::size_t i = 0; i < allocation.size(); ++i)
        PutU32(page, 24 + 4 * i, allocation[i]);
    return page;
}

TBytes AllocationPage(std::uint32_t first, std::uint32_t count) {
    TBytes page(kPage, 0);
    PutU32(page, 0, count);
    for (std::uint32_t i = 0; i < count; ++i)
        PutU32(page, 4 + 4 * i, first + i);
    return page;
}

// `copy` with `padBytes` of data pages after its own: one more table in the root, its
// description on three new pages, its data object's header and allocation pages after them,
// the data pages themselves left as a hole at the end of the file.
void Pad(const std::string& copy, std::uint64_t padBytes) {
    const TFile file(copy, O_RDWR);
    TBytes head = file.Page(0);
    if (std::memcmp(head.data(), "1CDBMSV8", 8) != 0 || head[8] != 8 || head[9] > 2)
        throw std::runtime_error(copy + ": not a classic .1CD file (8.0 to 8.2.14)");
    const std::uint32_t pages = GetU32(head, 12);

    // The root: its length and its only data page, through its first allocation page.
    TBytes root = file.Page(2);
    const std::uint32_t rootLength = GetU32(root, 8);
    const std::uint32_t rootData = GetU32(file.Page(GetU32(root, 24)), 4);
    const std::size_t language = head[9] == 0 ? 8 : 32;
    if (rootLength + 4 > kPage) throw std::runtime_error("the root fills its page");
    TBytes rootPage = file.Page(rootData);
    const std::uint32_t tables = GetU32(rootPage, language);
    if (rootLength != language + 4 + 4 * tables) throw std::runtime_error("unexpected root");

    const std::uint32_t description = pages;
    const std::uint32_t header = pages + 3;
    const std::uint32_t dataPages = static_cast<std::uint32_t>(padBytes / kPage);
    const std::uint32_t allocationPages = (dataPages + kAllocationEntries - 1) / kAllocationEntries;
    const std::uint32_t firstData = header + 1 + allocationPages;

    // Records of 8 bytes, so that the 2 GB are a whole number of them.
    const std::string text = "{\"_PADDING1\",0,\n{\"Fields\",\n{\"_DATA\",\"B\",0,7,0,\"CS\"}\n},\n"
                             "{\"Indexes\"},\n{\"Recordlock\",\"0\"},\n{\"Files\"," +
                             std::to_string(header) + ",0,0}\n}";
    TBytes utf16;
    for (const char c : text) {
        utf16.push_back(static_cast<std::uint8_t>(c));
        utf16.push_back(0);
    }
    if (utf16.size() > kPage) throw std::runtime_error("description too long");
    file.Put(description, ObjectHeader(static_cast<std::uint32_t>(utf16.size()), {pages + 1}));
    file.Put(pages + 1, AllocationPage(pages + 2, 1));
    utf16.resize(kPage, 0);
    file.Put(pages + 2, utf16);

    std::vector<std::uint32_t> allocation;
    for (std::uint32_t j = 0; j < allocationPages; ++j) {
        allocation.push_back(header + 1 + j);
        const std::uint32_t count =
            std::min(kAllocationEntries, dataPages - j * kAllocationEntries);
        file.Put(header + 1 + j, AllocationPage(firstData + j * kAllocationEntries, count));
    }
    file.Put(header, ObjectHeader(dataPages * kPage, allocation));
    file.Resize(std::uint64_t{firstData} + dataPages);

    PutU32(rootPage, language, tables + 1);
    PutU32(rootPage, language + 4 + 4 * tables, description);
    file.Put(rootData, rootPage);
    PutU32(root, 8, rootLength + 4);
    file.Put(2, root);
    PutU32(head, 12, firstData + dataPages);
    file.Put(0, head);
}

std::string DefaultCli(const char* self) {
    return (fs::absolute(fs::path(self)).parent_path().parent_path() / "cli" / "mirovar-cli")
        .string();
}

int Padded(const std::string& original, const fs::path& dir, const std::string& cli) {
    fs::create_directories(dir);
    const std::string plain = (dir / "plain.1CD").string();
    const std::string padded = (dir / "padded.1CD").string();
    fs::copy_file(original, plain, fs::copy_options::overwrite_existing);
    fs::copy_file(original, padded, fs::copy_options::overwrite_existing);
    fs::permissions(plain, fs::perms::owner_write, fs::perm_options::add);
    fs::permissions(padded, fs::perms::owner_write, fs::perm_options::add);
    InChild([&] {
        Pad(padded, std::uint64_t{2} << 30);
        // The reader takes the padding as a table of its own, records and all.
        const TOneCDFile file(padded);
        const TOneCDTable* table = file.FindTable("_PADDING1");
        if (!table) throw std::runtime_error("the padding table is not found");
        const TTableReader reader(file, *table);
        std::printf("%s: %zu tables, _PADDING1 of %llu records\n", padded.c_str(),
                    file.Tables().size(), static_cast<unsigned long long>(reader.RecordCount()));
    });
    const std::vector<TMeasured> m = Measure(cli, {plain, padded});
    std::printf("dbtree --infobase, median of 5 processes:\n");
    Print("plain", plain, m[0]);
    Print("padded with 2 GB", padded, m[1]);
    std::printf("time padded/plain %.2f, peak padded/plain %.2f\n", m[1].Seconds / m[0].Seconds,
                m[1].PeakMb / m[0].PeakMb);
    if (!std::getenv("MIROVAR_KEEP_PADDED")) {
        fs::remove(plain);
        fs::remove(padded);
    }
    return 0;
}

// The folder form's rows as an 8.3.8 file infobase with pages of `pageSize` bytes keeps them.
void WriteLaterFile(const fs::path& folder, const fs::path& file, std::uint32_t pageSize) {
    onecdwriter::TOneCDWriter w({.Later = true, .PageSize = pageSize});
    auto& config = w.StoredFileTable("CONFIG");
    std::vector<fs::path> rows;
    for (const auto& entry : fs::directory_iterator(folder / "config"))
        rows.push_back(entry.path());
    std::sort(rows.begin(), rows.end());
    for (const fs::path& row : rows)
        w.AddStoredFile(config, row.filename().string(), ReadWholeFile(row.string()));
    w.StoredFileTable("CONFIGSAVE");
    auto& params = w.StoredFileTable("PARAMS");
    w.AddStoredFile(params, "DBNames", ReadWholeFile((folder / "params" / "DBNames").string()));
    WriteWholeFile(file.string(), w.Build());
}

int Generated(const fs::path& folder, const std::string& cli) {
    const fs::path later = folder / "later";
    if (!fs::is_directory(later / "config")) {
        std::fprintf(stderr, "no %s: run TreeBench --generate 1 %s first\n", later.c_str(),
                     folder.c_str());
        return 1;
    }
    // The reader goes through a file page by page: every page size the format allows.
    constexpr std::uint32_t kPageSizes[] = {4096, 8192, 16384, 32768, 65536};
    std::vector<std::string> paths{later.string()};
    for (const std::uint32_t pageSize : kPageSizes) {
        const fs::path file = folder / ("later-" + std::to_string(pageSize / 1024) + "k.1CD");
        InChild([&] { WriteLaterFile(later, file, pageSize); });
        paths.push_back(file.string());
    }
    const std::vector<TMeasured> m = Measure(cli, paths);
    std::printf("dbtree --infobase on the generated 1x configuration, median of 5 processes:\n");
    Print("folder form", later.string(), m[0]);
    double worst = 0, worstProcessor = 0;
    for (std::size_t i = 1; i < paths.size(); ++i) {
        const std::string what = "file, " + std::to_string(kPageSizes[i - 1] / 1024) + " KB pages";
        Print(what.c_str(), paths[i], m[i]);
        worst = std::max(worst, m[i].Seconds / m[0].Seconds);
        worstProcessor = std::max(worstProcessor, m[i].Processor / m[0].Processor);
    }
    std::printf("file/folder over the page sizes at most: time %.2f (goal: at most 1.20), "
                "processor %.2f\n",
                worst, worstProcessor);
    for (std::size_t i = 1; i < paths.size(); ++i)
        fs::remove(paths[i]);
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    try {
        const std::string mode = argc > 1 ? argv[1] : "";
        if (mode == "--padded" && (argc == 4 || argc == 5))
            return Padded(argv[2], argv[3], argc == 5 ? argv[4] : DefaultCli(argv[0]));
        if (mode == "--generated" && (argc == 3 || argc == 4))
            return Generated(argv[2], argc == 4 ? argv[3] : DefaultCli(argv[0]));
        std::fprintf(stderr, "usage: FileInfobaseBench --padded FILE.1CD DIR [CLI]\n"
                             "       FileInfobaseBench --generated FOLDER [CLI]\n");
        return 2;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
}
