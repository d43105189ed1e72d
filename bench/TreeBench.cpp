// Times both roads to a tree on a large generated configuration, against the floor of
// inflating its stored bytes alone, at 1x, 2x and 4x the size.
//
//   TreeBench            generate and measure every size (each measured in a fresh process)
//   TreeBench --generate SCALE FOLDER   only generate, e.g. for a profiler
//   TreeBench --measure FOLDER          measure the files generated into FOLDER

#include "container/ContainerWriter.h"
#include "container/Encoding.h"
#include "container/Errors.h"
#include "container/FileProcessor.h"
#include "container/Inflate.h"
#include "sqlbase/SQLBaseRun.h"
#include "tools/configbuilder/ConfigBuilder.h"
#include "tools/configbuilder/DBNamesWriter.h"
#include "viewer/MetaDataTreeFlow.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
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
// 200 000 DBnames lines.
void Generate(int scale, const fs::path& folder) {
    TConfigBuilder b;
    b.Name("Большая").Synonym("Большая конфигурация");
    const TType types[] = {TType::String(50), TType::Number(15, 2), TType::Date(),
                           TType::Number(10, 0) | TType::String(20)};
    for (int i = 0; i < 1000 * scale; ++i)
        b.Enum("Перечисление" + std::to_string(i), {"Первое", "Второе", "Третье"});
    for (int i = 0; i < 1000 * scale; ++i)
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
    for (int i = 0; i < 2000 * scale; ++i)
        fill(b.Catalog("Справочник" + std::to_string(i)).Synonym("Справочник"));
    for (int i = 0; i < 2000 * scale; ++i)
        fill(b.Document("Документ" + std::to_string(i)).Synonym("Документ"));
    for (int i = 0; i < 500 * scale; ++i) {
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
    std::printf("scale %dx: %d catalogs, %d documents, %d registers, %zu DBnames lines\n", scale,
                2000 * scale, 2000 * scale, 500 * scale, names.Count());
}

template <class F> double BestOf3(F&& f) {
    double best = 1e30;
    for (int i = 0; i < 3; ++i) {
        const auto start = std::chrono::steady_clock::now();
        f();
        best = std::min(
            best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    return best;
}

int Measure(const fs::path& folder) {
    const std::string cf = (folder / "big.cf").string();
    const TBytes config = ReadWholeFile((folder / "big.config").string());
    const TBytes dbnames = ReadWholeFile((folder / "big.dbnames").string());
    std::size_t inflated = 0, nodes = 0;

    const double floor =
        BestOf3([&] { inflated = InflateRawBuffer(config.data(), config.size()).size(); });
    const double file = BestOf3([&] {
        TMetaDataTreeFlow flow({});
        flow.OpenConfigFile(cf);
        nodes = CountDescendants(flow.Tree());
    });
    std::size_t dbNodes = 0;
    const double stored = BestOf3([&] {
        TSQLBaseRun run({});
        run.ProcessStoredValues(config, dbnames);
        dbNodes = CountDescendants(run.Tree());
    });
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    auto mb = [](std::size_t bytes) { return static_cast<double>(bytes) / 1e6; };
    std::printf("  stored value %.1f MB, inflated %.1f MB; DBnames %.1f MB\n", mb(config.size()),
                mb(inflated), mb(dbnames.size()));
    std::printf("  floor: inflate alone       %8.3f s\n", floor);
    std::printf("  configuration file -> tree %8.3f s  %5.2fx floor  (%zu nodes)\n", file,
                file / floor, nodes);
    std::printf("  stored values -> db tree   %8.3f s  %5.2fx floor  (%zu nodes)\n", stored,
                stored / floor, dbNodes);
    std::printf("  peak memory                %8.0f MB\n",
                static_cast<double>(usage.ru_maxrss) / 1024.0);
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    try {
        if (argc == 3 && std::string(argv[1]) == "--measure") return Measure(argv[2]);
        if (argc == 4 && std::string(argv[1]) == "--generate") {
            Generate(std::atoi(argv[2]), argv[3]);
            return 0;
        }
        const fs::path folder =
            fs::temp_directory_path() / ("mirovar-bench-" + std::to_string(::getpid()));
        for (int scale : {1, 2, 4}) {
            Generate(scale, folder);
            std::fflush(stdout);
            const std::string command = "'" + fs::read_symlink("/proc/self/exe").string() +
                                        "' --measure '" + folder.string() + "'";
            if (std::system(command.c_str()) != 0) return 1;
        }
        fs::remove_all(folder);
    } catch (const EMirovarError& e) {
        std::fprintf(stderr, "%s\n", Win1251ToUtf8(e.what()).c_str());
        return 1;
    }
    return 0;
}
