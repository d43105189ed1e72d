#include "sqlbase/stored/FolderSource.h"

#include "base/Encoding.h"
#include "base/Files.h"

#include <algorithm>
#include <filesystem>

namespace mirovar {

namespace {

// A file of the folder form, or the empty value when there is none.
TBytes ReadRowFile(const std::string& path) {
    std::error_code error;
    if (!std::filesystem::exists(path, error)) return {};
    return ReadWholeFile(path);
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
    return ReadRowFile(dir_ + "/config/metadata");
}

TBytes TInfobaseFolderSource::ReadDBNamesValue() {
    return ReadRowFile(dir_ + "/params/DBNames");
}

std::vector<TConfigElement> TInfobaseFolderSource::ReadConfigElements() {
    std::vector<std::string> names;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(dir_ + "/config", error)) {
        const std::string name = entry.path().filename().string();
        if (name.find('.') == std::string::npos && entry.is_regular_file(error))
            names.push_back(name);
    }
    if (error) Fail("Не удается прочитать папку " + dir_ + "/config: " + error.message());
    std::sort(names.begin(), names.end());
    std::vector<TConfigElement> elements;
    elements.reserve(names.size());
    for (const std::string& name : names)
        elements.push_back({Utf8ToWin1251Lossy(name), ReadWholeFile(dir_ + "/config/" + name)});
    return elements;
}

} // namespace mirovar
