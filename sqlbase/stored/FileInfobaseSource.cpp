/*
 * Serves the stored values of an infobase from a single file, through a TFileInfobase that exists
 * only between Connect and Disconnect. Every read goes through Opened, which fails when there is
 * no open file, so Connect has to come first. The methods mostly convert the reader's rows and
 * table descriptions into the types shared by the infobase sources.
 */
#include "sqlbase/stored/FileInfobaseSource.h"

#include "base/Encoding.h"
#include "base/Errors.h"
#include "onecd/FileInfobase.h"

#include <filesystem>
#include <utility>

namespace mirovar {

TFileInfobaseSource::TFileInfobaseSource(std::string path) : path_(std::move(path)) {}

// Defined here because the header only forward-declares TFileInfobase, and the unique_ptr needs
// the full type to delete it.
TFileInfobaseSource::~TFileInfobaseSource() = default;

void TFileInfobaseSource::Connect() {
    // Dropped first, so a failed attempt leaves the source disconnected, not on the earlier file.
    infobase_.reset();
    std::error_code error;
    if (!std::filesystem::exists(path_, error))
        throw EConnectFailed(Utf8ToWin1251Lossy("Не найден файл: " + path_));
    try {
        infobase_ = std::make_unique<TFileInfobase>(path_);
    } catch (const EMirovarError& e) {
        // Rethrown so that callers see one exception type for a missing file and for one the
        // reader refuses.
        throw EConnectFailed(e.what());
    }
}

void TFileInfobaseSource::Disconnect() {
    infobase_.reset();
}

// The reference holds until the next Connect or Disconnect, which destroy the object.
const TFileInfobase& TFileInfobaseSource::Opened() const {
    if (!infobase_) Fail("Файл информационной базы не открыт: " + path_);
    return *infobase_;
}

TBytes TFileInfobaseSource::ReadConfigValue() {
    std::optional<TStoredFile> row = Opened().ReadStoredFile("CONFIG", "metadata");
    // A missing row gives empty bytes, not an error.
    return row ? std::move(row->Data) : TBytes{};
}

TBytes TFileInfobaseSource::ReadDBNamesValue() {
    std::optional<TStoredFile> row = Opened().ReadStoredFile("PARAMS", "DBNames");
    return row ? std::move(row->Data) : TBytes{};
}

std::vector<TConfigElement> TFileInfobaseSource::ReadConfigElements() {
    std::vector<TStoredFile> files = Opened().ReadConfigElements();
    std::vector<TConfigElement> elements;
    elements.reserve(files.size());
    for (TStoredFile& file : files)
        elements.push_back({std::move(file.Name), std::move(file.Data)});
    return elements;
}

std::optional<TColumnCatalog> TFileInfobaseSource::ReadColumnCatalog() {
    TColumnCatalog catalog;
    for (const TOneCDTable& table : Opened().Tables()) {
        if (!table.Name.starts_with('_')) continue;
        TTableColumns columns{table.Name, {}};
        columns.Columns.reserve(table.Fields.size());
        for (const TOneCDField& field : table.Fields)
            columns.Columns.push_back(field.Name);
        catalog.Tables.push_back(std::move(columns));
    }
    return catalog;
}

std::size_t TFileInfobaseSource::ReadSavedChangeCount() {
    return Opened().StoredFileCount("CONFIGSAVE");
}

std::vector<TExtensionInfo> TFileInfobaseSource::ReadExtensions() {
    return Opened().ReadExtensions();
}

std::vector<TConfigElement> TFileInfobaseSource::ReadConfigCasRows() {
    std::vector<TStoredFile> files = Opened().ReadStoredFiles("CONFIGCAS");
    std::vector<TConfigElement> rows;
    rows.reserve(files.size());
    for (TStoredFile& file : files)
        rows.push_back({std::move(file.Name), std::move(file.Data)});
    return rows;
}

} // namespace mirovar
