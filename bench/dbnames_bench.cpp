// Times ParseDBNames over a large DBnames text in random (not key) order, and lookups in the
// resulting list, one per link in random order, as building the tree with database names
// does them.

#include "dbnames/MetaLinks.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <numeric>
#include <random>
#include <string>
#include <vector>

namespace {

using TClock = std::chrono::steady_clock;

double MillisecondsSince(TClock::time_point start) {
    return std::chrono::duration<double, std::milli>(TClock::now() - start).count();
}

void AppendRandomGuid(std::mt19937& random, std::string& out) {
    static const char hex[] = "0123456789abcdef";
    for (int group : {8, 4, 4, 4, 12}) {
        if (group != 8) out += '-';
        for (int i = 0; i < group; ++i)
            out += hex[random() % 16];
    }
}

} // namespace

int main() {
    constexpr std::size_t kLines = 200000;
    std::mt19937 random(1);

    // Most numbers name columns; an owner object has a table and a few more kinds.
    const char* kinds[] = {"Fld", "Fld",    "Fld",       "Fld",      "Fld",    "Fld",
                           "VT",  "LineNo", "Reference", "Document", "InfoRg", "AccumRg"};
    std::vector<std::string> guids(kLines);
    std::vector<const char*> kindOf(kLines);
    for (std::size_t n = 0; n < kLines; ++n) {
        AppendRandomGuid(random, guids[n]);
        kindOf[n] = kinds[random() % std::size(kinds)];
    }

    // Random GUIDs put the lines in no key order; the numbers run as the stream writes them.
    std::string text =
        "{" + std::to_string(kLines + 2) + ",\r\n{" + std::to_string(kLines) + ",\r\n";
    text.reserve(kLines * 64);
    for (std::size_t n = 0; n < kLines; ++n) {
        text += '{';
        text += guids[n];
        text += ",\"";
        text += kindOf[n];
        text += "\",";
        text += std::to_string(n + 1);
        text += "},\r\n";
    }
    text += "}\r\n}";

    mirovar::TLinksList links;
    auto start = TClock::now();
    mirovar::ParseDBNames(text, links);
    const double parseMs = MillisecondsSince(start);

    std::vector<std::size_t> queries(kLines);
    std::iota(queries.begin(), queries.end(), std::size_t{0});
    std::shuffle(queries.begin(), queries.end(), random);
    start = TClock::now();
    std::size_t found = 0;
    for (const std::size_t n : queries)
        if (links.IndexOfLink(guids[n], kindOf[n]) >= 0) ++found;
    const double lookupMs = MillisecondsSince(start);

    std::printf("DBnames text: %zu lines, %zu bytes\n", kLines, text.size());
    std::printf("ParseDBNames: %zu links in %.1f ms\n", links.Count(), parseMs);
    std::printf("IndexOfLink:  %zu lookups, %zu found, in %.1f ms (%.0f ns each)\n", queries.size(),
                found, lookupMs, lookupMs * 1e6 / static_cast<double>(queries.size()));
    return links.Count() == kLines && found == kLines ? 0 : 1;
}
