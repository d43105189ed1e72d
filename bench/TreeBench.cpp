// Times both roads to a tree on a large generated configuration within one process, against
// the floor of inflating its stored bytes alone with the program's own inflate, at 1x, 2x and
// 4x the size. ProcessBench measures whole processes, as a user meets them.
//
//   TreeBench            generate and measure every size (each measured in a fresh process)
//   TreeBench --generate SCALE FOLDER   only generate, e.g. for a profiler
//   TreeBench --measure FOLDER          measure the files generated into FOLDER
//   TreeBench --phases ROAD FOLDER      run one road (tree, dbtree, later) twice, printing each log
//                                       line with the milliseconds since the run's start, the
//                                       resident and the allocated megabytes; the second run
//                                       is the warm one
//   TreeBench --room                    only the room of the display tree (printed first anyway):
//                                       a node's bytes, rows of one short text kept once, and a
//                                       group cleared and filled again and again
//
// Each road runs in a process of its own, best of three, so that its peak memory is its own;
// the floor and the two roads take turns in three rounds of such processes, each keeping its
// best time. The peak is set against the bytes the road reads (stored) plus those it
// inflates. A road's time ends with its tree built: what it built is released off the clock,
// as the command-line tool leaves it to the end of the process. The stored values are read
// from their files off the clock, as the floor's is, and handed over to the run.

#include "base/Encoding.h"
#include "base/Errors.h"
#include "base/Files.h"
#include "container/ContainerWriter.h"
#include "container/Inflate.h"
#include "sqlbase/SQLBaseRun.h"
#include "tools/configbuilder/ConfigBuilder.h"
#include "tools/configbuilder/DBNamesWriter.h"
#include "tree/DisplayTree.h"
#include "tree/ParallelTree.h"
#include "tree/Workers.h"
#include "viewer/MetaDataTreeFlow.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <malloc.h>
#include <memory>
#include <string>
#include <sys/resource.h>
#include <unistd.h>

using namespace mirovar;
using namespace mirovar::builder;
namespace fs = std::filesystem;

namespace {

void Write(const fs::path& path, const TBytes& bytes) {
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
}

// 2 000 catalogs and 2 000 documents with 30 attributes and 2 tabular parts of 7 attributes
// each, 500 registers, 1 000 constants and 1 000 enumerations per unit of scale: about
// 200 000 DBnames lines. A scale may be a fraction (0.6: 3 900 objects).
void Generate(double scale, const fs::path& folder) {
    const auto per = [scale](int unit) { return static_cast<int>(std::lround(unit * scale)); };
    const int enums = per(1000), constants = per(1000), catalogs = per(2000), documents = per(2000),
              registers = per(500);
    TConfigBuilder b;
    b.Name("Большая").Synonym("Большая конфигурация");
    const TType types[] = {TType::String(50), TType::Number(15, 2), TType::Date(),
                           TType::Number(10, 0) | TType::String(20)};
    for (int i = 0; i < enums; ++i)
        b.Enum("Перечисление" + std::to_string(i), {"Первое", "Второе", "Третье"});
    for (int i = 0; i < constants; ++i)
        b.Constant("Константа" + std::to_string(i), types[i % 4])
            .Synonym("Константа номер " + std::to_string(i));
    auto fill = [&](TObject& o) {
        for (int a = 0; a < 30; ++a)
            o.Attribute("Реквизит" + std::to_string(a), types[a % 4]).Synonym("Реквизит объекта");
        for (int t = 0; t < 2; ++t) {
            auto& part = o.TabularPart("Таблица" + std::to_string(t)).Synonym("Табличная часть");
            for (int a = 0; a < 7; ++a)
                part.Attribute("Колонка" + std::to_string(a), types[a % 4]);
        }
    };
    for (int i = 0; i < catalogs; ++i)
        fill(b.Catalog("Справочник" + std::to_string(i)).Synonym("Справочник"));
    for (int i = 0; i < documents; ++i)
        fill(b.Document("Документ" + std::to_string(i)).Synonym("Документ"));
    for (int i = 0; i < registers; ++i) {
        TObject& r = i % 10 < 4 ? b.InfoRegister("РегистрСведений" + std::to_string(i))
                     : i % 10 < 8 ? b.AccumRegister("РегистрНакопления" + std::to_string(i))
                     : i % 10 < 9 ? b.AccntRegister("РегистрБухгалтерии" + std::to_string(i))
                                  : b.CalcRegister("РегистрРасчета" + std::to_string(i));
        for (int d = 0; d < 3; ++d)
            r.Dimension("Измерение" + std::to_string(d), types[d]);
        for (int d = 0; d < 2; ++d)
            r.Resource("Ресурс" + std::to_string(d), TType::Number(15, 2));
        for (int d = 0; d < 2; ++d)
            r.Attribute("Реквизит" + std::to_string(d), TType::String(10));
    }
    const TBytes nested = b.Container();
    TContainerWriter file;
    file.Add("metadata", nested, true);
    TDBNamesWriter names;
    names.AddConfiguration(b);
    const std::string text = names.Text();
    fs::create_directories(folder);
    Write(folder / "big.cf", file.Save());
    Write(folder / "big.config", DeflateRaw(nested.data(), nested.size()));
    Write(folder / "big.dbnames", TBytes(text.begin(), text.end()));
    // The same configuration as an 8.3 infobase keeps it: one deflated row per element in
    // config/, the DBnames value in params/, as the folder form of its tables holds them; and
    // as an 8.3 configuration file, each element deflated in the file's own container.
    b.Format(TConfigVersion::V83);
    TDBNamesWriter laterNames(TConfigVersion::V83);
    laterNames.AddConfiguration(b);
    const fs::path later = folder / "later";
    fs::remove_all(later);
    fs::create_directories(later / "config");
    fs::create_directories(later / "params");
    auto deflated = [](const std::string& plain) {
        return DeflateRaw(reinterpret_cast<const std::uint8_t*>(plain.data()), plain.size());
    };
    for (const auto& [name, element] : b.LaterElementTexts())
        Write(later / "config" / name, deflated(element));
    Write(later / "params" / "DBNames", deflated(laterNames.TextOfLaterFormat()));
    Write(folder / "later.cf", b.ConfigFile());
    std::printf("scale %gx: %d objects (%d catalogs, %d documents, %d registers), %zu DBnames "
                "lines\n",
                scale, enums + constants + catalogs + documents + registers, catalogs, documents,
                registers, names.Count());
}

double PeakMb() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

struct TTimed {
    double Seconds = 1e30; // the best of three
    double PeakMb = 0;     // the process's peak after the first, all it built still held
};

// `setup` readies a run off the clock; `f` returns what it built; `inspect` looks at it and it
// is released after the clock stops, as the command-line tool leaves its tree to the end of
// the process. The peak is taken after the first run: later runs would count what the
// allocator keeps of earlier ones.
template <class S, class F, class I> TTimed BestOf3(S&& setup, F&& f, I&& inspect) {
    TTimed timed;
    for (int i = 0; i < 3; ++i) {
        setup();
        const auto start = std::chrono::steady_clock::now();
        auto built = f();
        timed.Seconds = std::min(
            timed.Seconds,
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        inspect(*built);
        if (i == 0) timed.PeakMb = PeakMb();
        built.reset();
    }
    return timed;
}

// One road in this process, so that its peak memory is its own: prints seconds, peak MB and
// its count (bytes inflated or nodes).
int MeasureRoad(const std::string& road, const fs::path& folder) {
    std::size_t count = 0;
    TTimed timed;
    if (road == "floor") {
        const TBytes config = ReadWholeFile((folder / "big.config").string());
        timed = BestOf3([] {},
                        [&] {
                            return std::make_shared<TMemoryStream>(
                                InflateRawBufferToStream(config.data(), config.size()));
                        },
                        [&](const TMemoryStream& inflated) { count = inflated.Size(); });
    } else if (road == "tree") {
        const std::string cf = (folder / "big.cf").string();
        timed =
            BestOf3([] {},
                    [&] {
                        auto flow =
                            std::make_shared<TMetaDataTreeFlow>(TMetaDataTreeFlow::TEvents{});
                        flow->OpenConfigFile(cf);
                        return flow;
                    },
                    [&](const TMetaDataTreeFlow& flow) { count = CountDescendants(flow.Tree()); });
    } else {
        // As the command line does once it has read them (the floor's value is read off the
        // clock too): both values handed over to the run.
        TBytes config, dbnames;
        timed = BestOf3(
            [&] {
                config = ReadWholeFile((folder / "big.config").string());
                dbnames = ReadWholeFile((folder / "big.dbnames").string());
            },
            [&] {
                auto run = std::make_shared<TSQLBaseRun>(TSQLBaseRun::TEvents{});
                run->ProcessStoredValues(std::move(config), std::move(dbnames));
                return run;
            },
            [&](const TSQLBaseRun& run) { count = CountDescendants(run.Tree()); });
    }
    std::printf("%.6f %.1f %zu\n", timed.Seconds, timed.PeakMb, count);
    return 0;
}

double ResidentMb() {
    long pages = 0, resident = 0;
    if (FILE* f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
        std::fclose(f);
    }
    return static_cast<double>(resident) * static_cast<double>(::sysconf(_SC_PAGESIZE)) / 1e6;
}

} // namespace

// jemalloc's control, where the program allocates through it; glibc's figures otherwise.
extern "C" int mallctl(const char* name, void* old, std::size_t* oldSize, void* value,
                       std::size_t valueSize) __attribute__((weak));

namespace {

// Bytes allocated and not yet freed (large blocks counted whole).
std::size_t AllocatedBytes() {
    if (mallctl) {
        // The figures are those of the last epoch: a new one refreshes them.
        std::uint64_t epoch = 1;
        std::size_t size = sizeof epoch;
        mallctl("epoch", &epoch, &size, &epoch, sizeof epoch);
        std::size_t allocated = 0;
        size = sizeof allocated;
        if (mallctl("stats.allocated", &allocated, &size, nullptr, 0) == 0) return allocated;
    }
    const struct mallinfo2 heap = mallinfo2();
    return heap.uordblks + heap.hblkhd;
}

// Where a road spends its time and memory: the log lines it writes, each with the time since
// the start, the resident megabytes and those allocated and not yet freed (large blocks are
// counted whole, though only their touched pages are resident).
void PrintPhasesOnce(const std::string& road, const fs::path& folder) {
    const auto start = std::chrono::steady_clock::now();
    // Counting the heap walks its free lists, which takes milliseconds: that time is left
    // out of the times that follow.
    std::chrono::steady_clock::duration counting{};
    auto print = [&](const std::string& line) {
        const auto now = std::chrono::steady_clock::now();
        const double ms = std::chrono::duration<double, std::milli>(now - start - counting).count();
        std::printf("%8.1f ms %6.1f MB %6.1f MB  %s\n", ms, ResidentMb(),
                    static_cast<double>(AllocatedBytes()) / 1e6, Win1251ToUtf8(line).c_str());
        counting += std::chrono::steady_clock::now() - now;
    };
    std::size_t count = 0;
    if (road == "tree") {
        TMetaDataTreeFlow::TEvents events;
        events.Log = [&](const TLogEntry& entry) { print(entry.Text); };
        TMetaDataTreeFlow flow(events);
        flow.OpenConfigFile((folder / "big.cf").string());
        count = CountDescendants(flow.Tree());
        print(std::to_string(count) + " nodes");
    } else {
        TSQLBaseRun::TEvents events;
        events.Log = print;
        TSQLBaseRun run(events);
        if (road == "later")
            run.ProcessInfobase((folder / "later").string());
        else
            run.ProcessFiles((folder / "big.config").string(), (folder / "big.dbnames").string());
        count = CountDescendants(run.Tree());
        print(std::to_string(count) + " nodes");
    }
    print("released");
}

int PrintPhases(const std::string& road, const fs::path& folder) {
    PrintPhasesOnce(road, folder);
    std::printf("\n");
    PrintPhasesOnce(road, folder);
    return 0;
}

double Mb(std::size_t bytes) {
    return static_cast<double>(bytes) / 1e6;
}

// The room of the display tree in the allocator's own figures: the size of a node; rows that
// many objects show alike ("Тип: Строка") kept once against each with its own text; and a
// group cleared and filled again in ranges side by side, as a window switching between its
// trees does, against the room of one fill.
int PrintTreeRoom() {
    constexpr std::size_t kRows = 200000;
    const std::string type = Utf8ToWin1251("Тип: "), string = Utf8ToWin1251("Строка"),
                      number = Utf8ToWin1251("Число");
    const auto roomOf = [&](bool shared) {
        const std::size_t before = AllocatedBytes();
        TDisplayNode top;
        for (std::size_t i = 0; i < kRows; ++i) {
            const std::string_view value = i % 2 ? string : number;
            if (shared)
                top.AddSharedChild({type, value});
            else
                top.AddJoinedChild({type, value});
        }
        return AllocatedBytes() - before;
    };
    const std::size_t shared = roomOf(true), own = roomOf(false);
    std::printf("display tree: %zu bytes a node; %zu rows of two short texts: %.1f MB kept once, "
                "%.1f MB each with its own\n",
                sizeof(TDisplayNode), kRows, Mb(shared), Mb(own));

    TWorkers workers;
    for (const std::size_t objects : {5000u, 50000u}) {
        const std::size_t before = AllocatedBytes();
        TDisplayNode top;
        TDisplayNode& group = top.AddChild("group");
        std::size_t first = 0, most = 0, last = 0;
        for (int round = 0; round < 20; ++round) {
            group.Clear();
            AddInRanges(
                workers, group, objects, [](std::size_t) {},
                [](TDisplayNode& parent, std::size_t i, std::size_t) {
                    const std::string n = std::to_string(i);
                    const std::string guid =
                        "AAAAAAAA-0000-4000-8000-" + std::string(12 - n.size(), '0') + n;
                    TDisplayNode& node =
                        parent.AddJoinedChild({"object ", n}, TNodeInfo{guid, 0, 0});
                    node.AddChild("row");
                    node.AddChild("rows").AddChild(n);
                },
                [](std::size_t) {});
            last = AllocatedBytes() - before;
            if (round == 0) first = last;
            most = std::max(most, last);
        }
        std::printf("  a group of %zu objects cleared and filled again twenty times in ranges: "
                    "%.1f MB after the first fill, %.1f MB at most, %.1f MB after the last\n",
                    objects, Mb(first), Mb(most), Mb(last));
    }
    return 0;
}

struct TRoadFigures {
    double Seconds = 0;
    double PeakMb = 0;
    std::size_t Count = 0;
};

TRoadFigures RunRoad(const std::string& road, const fs::path& folder) {
    const std::string command = "'" + fs::read_symlink("/proc/self/exe").string() + "' --road " +
                                road + " '" + folder.string() + "'";
    TRoadFigures figures;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe ||
        std::fscanf(pipe, "%lf %lf %zu", &figures.Seconds, &figures.PeakMb, &figures.Count) != 3)
        Fail("the road " + road + " failed");
    if (::pclose(pipe) != 0) Fail("the road " + road + " failed");
    return figures;
}

// The processors' time so far, in ticks: that they were wanted (busy, or taken away while
// wanted), and what a virtual machine's host took of it for others (the "steal" of
// /proc/stat); zeros where there is no such file.
struct TCpuTicks {
    unsigned long long Wanted = 0;
    unsigned long long Stolen = 0;
};

TCpuTicks CpuTicks() {
    TCpuTicks ticks;
    if (FILE* f = std::fopen("/proc/stat", "r")) {
        unsigned long long v[8] = {};
        if (std::fscanf(f, "cpu %llu %llu %llu %llu %llu %llu %llu %llu", &v[0], &v[1], &v[2],
                        &v[3], &v[4], &v[5], &v[6], &v[7]) == 8) {
            // All but idle and waiting for input or output.
            for (const int i : {0, 1, 2, 5, 6, 7})
                ticks.Wanted += v[i];
            ticks.Stolen = v[7];
        }
        std::fclose(f);
    }
    return ticks;
}

int Measure(const fs::path& folder) {
    auto size = [&](const char* name) { return static_cast<double>(fs::file_size(folder / name)); };
    const TCpuTicks before = CpuTicks();
    // The three take turns, three rounds, each keeping its best: a machine whose speed drifts
    // then slows them alike rather than the one that happened to run in the slow spell.
    TRoadFigures floor, file, stored;
    auto best = [&](TRoadFigures& kept, const char* road, int round) {
        const TRoadFigures run = RunRoad(road, folder);
        if (round == 0 || run.Seconds < kept.Seconds) kept.Seconds = run.Seconds;
        kept.PeakMb = std::max(kept.PeakMb, run.PeakMb);
        kept.Count = run.Count;
    };
    for (int round = 0; round < 3; ++round) {
        best(floor, "floor", round);
        best(file, "tree", round);
        best(stored, "dbtree", round);
    }
    const double inflated = static_cast<double>(floor.Count) / 1e6;
    const double config = size("big.config") / 1e6, dbnames = size("big.dbnames") / 1e6,
                 cf = size("big.cf") / 1e6;
    std::printf("  stored value %.1f MB, inflated %.1f MB; DBnames %.1f MB\n", config, inflated,
                dbnames);
    std::printf(
        "                              time      ratio    peak   peak / (stored + inflated)\n");
    std::printf("  floor: inflate alone      %7.3f s            %5.0f MB\n", floor.Seconds,
                floor.PeakMb);
    std::printf("  configuration file -> tree %6.3f s %6.2fx  %5.0f MB  %5.2fx  (%zu nodes)\n",
                file.Seconds, file.Seconds / floor.Seconds, file.PeakMb,
                file.PeakMb / (cf + inflated), file.Count);
    std::printf("  stored values -> db tree  %7.3f s %6.2fx  %5.0f MB  %5.2fx  (%zu nodes)\n",
                stored.Seconds, stored.Seconds / floor.Seconds, stored.PeakMb,
                stored.PeakMb / (config + dbnames + inflated), stored.Count);
    // Threads lose more than one thread does when the host takes the processors away: the
    // figures are those of a quiet machine only when this is small.
    const TCpuTicks after = CpuTicks();
    if (after.Wanted > before.Wanted)
        std::printf("  taken by the host meanwhile: %.0f%% of the processor time wanted\n",
                    100.0 * static_cast<double>(after.Stolen - before.Stolen) /
                        static_cast<double>(after.Wanted - before.Wanted));
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    try {
        if (argc == 3 && std::string(argv[1]) == "--measure") return Measure(argv[2]);
        if (argc == 4 && std::string(argv[1]) == "--road") return MeasureRoad(argv[2], argv[3]);
        if (argc == 4 && std::string(argv[1]) == "--phases") return PrintPhases(argv[2], argv[3]);
        if (argc == 2 && std::string(argv[1]) == "--room") return PrintTreeRoom();
        if (argc == 4 && std::string(argv[1]) == "--generate") {
            Generate(std::atof(argv[2]), argv[3]);
            return 0;
        }
        PrintTreeRoom();
        std::fflush(stdout);
        const fs::path folder =
            fs::temp_directory_path() / ("mirovar-bench-" + std::to_string(::getpid()));
        for (int scale : {1, 2, 4}) {
            Generate(scale, folder);
            std::fflush(stdout);
            Measure(folder);
            std::fflush(stdout);
        }
        fs::remove_all(folder);
    } catch (const EMirovarError& e) {
        std::fprintf(stderr, "%s\n", Win1251ToUtf8(e.what()).c_str());
        return 1;
    }
    return 0;
}
