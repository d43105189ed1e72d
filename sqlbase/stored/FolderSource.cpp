#include "sqlbase/stored/FolderSource.h"

#include "base/Encoding.h"
#include "base/Files.h"

#include <algorithm>
#include <filesystem>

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
    std::vector<TConfigElement> elements;
    elements.reserve(names.size());
    for (const std::string& name : names)
        elements.push_back({Utf8ToWin1251Lossy(name), ReadWholeFile(dir_ + "/config/" + name)});
    return elements;
}

} // namespace mirovar
