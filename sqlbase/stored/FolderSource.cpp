#include "sqlbase/stored/FolderSource.h"

#include "base/Encoding.h"
#include "base/Files.h"
#include "base/Processors.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <filesystem>
#include <system_error>
#include <thread>

namespace mirovar {

namespace {

// The files of a table's folder, as a server whose collation ignores case finds its rows:
// `wanted` (empty: every file) picks the names equal to it ignoring the case of ASCII
// letters; without `withDot` names holding a dot are left out. Two files whose names differ
// only in case would be one row there: an error naming both.
std::vector<std::string> RowFiles(const std::string& dir, std::string_view wanted, bool withDot) {
    std::vector<std::string> names;
    std::error_code error;
    if (!std::filesystem::is_directory(dir, error)) return names;
    for (const auto& entry : std::filesystem::directory_iterator(dir, error)) {
        std::string name = entry.path().filename().string();
        if (!wanted.empty() && !SameAsciiNoCase(name, wanted)) continue;
        if (!withDot && name.find('.') != std::string::npos) continue;
        if (entry.is_regular_file(error)) names.push_back(std::move(name));
    }
    if (error) Fail("Не удается прочитать папку " + dir + ": " + error.message());
    std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
        return CompareAsciiNoCase(a, b) < 0;
    });
    for (std::size_t i = 1; i < names.size(); ++i)
        if (SameAsciiNoCase(names[i - 1], names[i]))
            Fail("В папке " + dir + " два файла одной строки: " + names[i - 1] + " и " + names[i]);
    return names;
}

// The file of the row `name` of a table's folder, or the empty value when there is none.
TBytes ReadRowFile(const std::string& dir, std::string_view name) {
    const std::vector<std::string> found = RowFiles(dir, name, true);
    if (found.empty()) return {};
    return ReadWholeFile(dir + "/" + found.front());
}

} // namespace

TInfobaseFolderSource::TInfobaseFolderSource(std::string dir) : dir_(std::move(dir)) {}

void TInfobaseFolderSource::Connect() {
    connected_ = false;
    std::error_code error;
    const std::string config = dir_ + "/config";
    if (!std::filesystem::is_directory(config, error))
        throw EConnectFailed(Utf8ToWin1251Lossy("Не найдена папка таблицы config: " + config));
    connected_ = true;
}

TBytes TInfobaseFolderSource::ReadConfigValue() {
    return ReadRowFile(dir_ + "/config", "metadata");
}

TBytes TInfobaseFolderSource::ReadDBNamesValue() {
    // 8.0 names the row `DBnames`, later versions `DBNames`.
    return ReadRowFile(dir_ + "/params", "DBNames");
}

std::vector<TConfigElement> TInfobaseFolderSource::ReadConfigElements() {
    const std::vector<std::string> names = RowFiles(dir_ + "/config", {}, false);
    std::vector<TConfigElement> elements(names.size());
    std::vector<std::exception_ptr> errors(names.size());
    // Thousands of small files: opening and reading each costs the system more than the bytes
    // do, so they are read side by side, each straight into its own element. Every file
    // keeps its own error, and the first in name order is raised, as one reading after
    // another would meet it.
    std::atomic<std::size_t> next{0};
    std::atomic<bool> failed{false};
    const auto read = [&] {
        for (std::size_t i; !failed.load(std::memory_order_relaxed) &&
                            (i = next.fetch_add(1, std::memory_order_relaxed)) < names.size();) {
            try {
                elements[i].Name = Utf8ToWin1251Lossy(names[i]);
                elements[i].Data = ReadWholeFile(dir_ + "/config/" + names[i]);
            } catch (...) {
                errors[i] = std::current_exception();
                failed.store(true, std::memory_order_relaxed);
            }
        }
    };
    constexpr std::size_t kFilesPerThread = 256, kMaxThreads = 8;
    const std::size_t wanted =
        std::min({kMaxThreads, UsableProcessors(), names.size() / kFilesPerThread + 1});
    std::vector<std::thread> threads;
    try {
        for (std::size_t k = 1; k < wanted; ++k)
            threads.emplace_back(read);
    } catch (const std::system_error&) {
        // Fewer threads read the same files.
    }
    read();
    for (std::thread& thread : threads)
        thread.join();
    // A failure stops the others early: the files before it in order were all tried, so
    // the first error found is the first one a reading in order meets.
    for (const std::exception_ptr& error : errors)
        if (error) std::rethrow_exception(error);
    return elements;
}

} // namespace mirovar
