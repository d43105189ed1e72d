// Every command example of the README ("$ mirovar-cli ...", with the lines that follow it as
// its output) runs, and prints what the README shows. A line "…" or "..." stands for any
// lines, indented or not; a line beginning with "…" for any line that ends in the rest (a time
// stamp and its tab), one ending in "…" for any line that begins with the rest. When a tree grows,
// run the command and paste its output over the old one: a failure prints it whole.

#include "TestSupport.h"

#include <fstream>
#include <sstream>
#include <sys/wait.h>

namespace mirovar::test {
namespace {

struct TExample {
    std::size_t line = 0; // in the README, from 1
    std::string command;  // after "mirovar-cli "
    std::vector<std::string> output;
};

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

std::size_t IndentOf(const std::string& line) {
    const std::size_t at = line.find_first_not_of(' ');
    return at == std::string::npos ? line.size() : at;
}

std::vector<TExample> ReadmeExamples() {
    const std::vector<std::string> lines = Lines(ReadText(MIROVAR_SOURCE_DIR "/README.md"));
    std::vector<TExample> examples;
    const std::string prompt = "$ mirovar-cli ";
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const std::size_t indent = IndentOf(lines[i]);
        if (indent < 4 || lines[i].compare(indent, prompt.size(), prompt) != 0) continue;
        TExample example;
        example.line = i + 1;
        example.command = lines[i].substr(indent + prompt.size());
        if (const std::size_t comment = example.command.find("  #"); comment != std::string::npos)
            example.command.resize(comment);
        while (!example.command.empty() && example.command.back() == ' ')
            example.command.pop_back();
        for (std::size_t k = i + 1; k < lines.size(); ++k) {
            const std::string& next = lines[k];
            if (next.empty() || IndentOf(next) < indent || next.compare(indent, 2, "$ ") == 0)
                break;
            example.output.push_back(next.substr(indent));
            i = k;
        }
        examples.push_back(std::move(example));
    }
    return examples;
}

std::string Replaced(std::string text, const std::string& from, const std::string& to) {
    for (std::size_t at = text.find(from); at != std::string::npos;
         at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

// A line of "…" or "...", indented or not.
bool IsGap(const std::string& line) {
    const std::string_view text = std::string_view(line).substr(IndentOf(line));
    return text == "…" || text == "...";
}

// Whether `actual` is what `expected` shows, its gaps standing for any lines.
bool Matches(const std::vector<std::string>& expected, const std::vector<std::string>& actual) {
    const std::string ellipsis = "…";
    const auto fits = [&](const std::string& e, const std::string& a) {
        if (e.rfind(ellipsis, 0) == 0) {
            const std::string end = e.substr(ellipsis.size());
            return a.size() >= end.size() && a.compare(a.size() - end.size(), end.size(), end) == 0;
        }
        if (e.size() >= ellipsis.size() &&
            e.compare(e.size() - ellipsis.size(), ellipsis.size(), ellipsis) == 0)
            return a.rfind(e.substr(0, e.size() - ellipsis.size()), 0) == 0;
        return a == e;
    };
    std::size_t at = 0;
    bool gap = false;
    for (const std::string& e : expected) {
        if (IsGap(e)) {
            gap = true;
            continue;
        }
        if (gap) {
            while (at < actual.size() && !fits(e, actual[at]))
                ++at;
        }
        if (at == actual.size() || !fits(e, actual[at])) return false;
        ++at;
        gap = false;
    }
    return gap || at == actual.size();
}

TEST(ReadmeExamplesTest, EveryCommandExamplePrintsWhatTheReadmeShows) {
    const std::vector<TExample> examples = ReadmeExamples();
    ASSERT_GE(examples.size(), 6u);
    const std::string realdata = RealDataFolder();
    TTempDir dir;
    for (const TExample& example : examples) {
        // The README's paths: the build folder's demo files, the real files beside the
        // repository.
        const bool real = example.command.find("../shared/realdata/") != std::string::npos;
        if (real && realdata.empty()) {
            if (RealDataRequired()) ADD_FAILURE() << "MIROVAR_REALDATA names no folder";
            continue;
        }
        const auto local = [&](const std::string& text) {
            return Replaced(Replaced(text, "../shared/realdata/", realdata + "/"), "build/demo/",
                            std::string(MIROVAR_BUILD_DIR) + "/demo/");
        };
        const std::string command = std::string("cd ") + MIROVAR_SOURCE_DIR + " && '" +
                                    MIROVAR_CLI + "' " + local(example.command) + " >" +
                                    dir.Path("out") + " 2>&1 </dev/null";
        const int raw = std::system(command.c_str());
        ASSERT_TRUE(WIFEXITED(raw)) << example.command;
        std::vector<std::string> expected;
        for (const std::string& line : example.output)
            expected.push_back(local(line));
        const std::string out = ReadText(dir.Path("out"));
        EXPECT_TRUE(Matches(expected, Lines(out)))
            << "README.md:" << example.line << ": mirovar-cli " << example.command << "\nprints:\n"
            << Replaced(Replaced(out, realdata + "/", "../shared/realdata/"),
                        std::string(MIROVAR_BUILD_DIR) + "/demo/", "build/demo/");
    }
}

TEST(ReadmeExamplesTest, GapsStandForAnyLinesAndLeadingEllipsesForAnyStart) {
    const std::vector<std::string> actual = {"12:00:00.000\tОткрытие", "a", "b", "c"};
    const std::pair<std::vector<std::string>, bool> cases[] = {
        {{"…\tОткрытие", "a", "b", "c"}, true},
        {{"…\tОткрытие", "…"}, true},
        {{"…", "c"}, true},
        {{"...", "b", "c"}, true},
        {{"…\tОткрытие", "b"}, false},
        {{"…\tОткрытие", "a"}, false},
        {{"…", "d"}, false},
        {{"  …", "c"}, true},
        {{"…\tЗакрытие", "…"}, false},
        {{"12:…", "a", "…"}, true},
        {{"13:…", "…"}, false},
    };
    for (const auto& [expected, matches] : cases)
        EXPECT_EQ(Matches(expected, actual), matches) << expected.front() << " " << expected.back();
}

} // namespace
} // namespace mirovar::test
