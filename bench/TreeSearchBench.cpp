// Times the search of the tree windows on a display tree of 100 000 nodes (and 400 000):
// building the index once, then a search per typed text, as the search box runs it.
//
//   TreeSearchBench [NODES]

#include "base/Encoding.h"
#include "tree/TreeSearch.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

using namespace mirovar;

namespace {

double Milliseconds(std::chrono::steady_clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

// Sections of objects with attributes, names and database names as the SQL window shows them.
std::size_t Fill(TDisplayNode& root, std::size_t nodes) {
    // The labels are turned into Windows-1251 once, outside the loops, so filling a large tree
    // does not convert them anew for each node.
    const std::string section = Utf8ToWin1251("Справочники");
    const std::string attributes = Utf8ToWin1251("Реквизиты");
    const std::string goods = Utf8ToWin1251("Номенклатура");
    const std::string code = Utf8ToWin1251("Артикул");
    const std::string synonym = Utf8ToWin1251("Синоним: Артикул поставщика");
    TDisplayNode& top = root.AddChild(Utf8ToWin1251("Метаданные: "));
    // The top node is already in the tree, so the count starts at 1; root itself is not counted.
    std::size_t count = 1;
    int number = 1;
    while (count < nodes) {
        TDisplayNode& s = top.AddChild(section + " " + std::to_string(number));
        ++count;
        for (int o = 0; o < 100 && count < nodes; ++o) {
            // Tables and fields draw on one running number, 16 for a full object, so no two of
            // them share a database name.
            const std::string table = "_Reference" + std::to_string(number++);
            TDisplayNode& object = s.AddChild(goods + std::to_string(o) + " [" + table + "]");
            TDisplayNode& group = object.AddChild(attributes);
            count += 2;
            // A full object takes 2 + 15 * 2 = 32 nodes and a full section 1 + 100 * 32 = 3201, so
            // 100000 nodes need 32 sections. Nodes are added in pairs here, so the count can end
            // one above the number asked for.
            for (int a = 0; a < 15 && count < nodes; ++a) {
                TDisplayNode& field = group.AddChild(code + std::to_string(a) + " [" + table +
                                                     "._Fld" + std::to_string(number++) + "]");
                field.AddChild(synonym);
                count += 2;
            }
        }
    }
    return count;
}

void Measure(std::size_t nodes) {
    TDisplayNode root;
    Fill(root, nodes);
    const auto t0 = std::chrono::steady_clock::now();
    const TTreeSearch search(root);
    const auto t1 = std::chrono::steady_clock::now();
    std::printf("%zu nodes: index %.1f ms\n", search.NodeCount(), Milliseconds(t1 - t0));
    // Field numbers reach only about 50000 in the tree of 100000 nodes, so _Fld99999 is absent
    // there and present in the one of 400000.
    for (const char* typed : {"а", "ном", "номенклатура9", "_fld345", "_Fld99999", "нет такого"}) {
        const std::string text = Utf8ToWin1251(typed);
        double best = 1e9;
        std::size_t found = 0;
        // The best of five rounds counts, which leaves out rounds slowed by other work on the
        // machine.
        for (int round = 0; round < 5; ++round) {
            const auto start = std::chrono::steady_clock::now();
            found = search.Find(text).size();
            best = std::min(best, Milliseconds(std::chrono::steady_clock::now() - start));
        }
        std::printf("  %-16s %7zu found  %6.2f ms\n", typed, found, best);
    }
}

} // namespace

int main(int argc, char** argv) {
    if (argc > 1) {
        Measure(static_cast<std::size_t>(std::strtoul(argv[1], nullptr, 10)));
        return 0;
    }
    Measure(100000);
    Measure(400000);
    return 0;
}
