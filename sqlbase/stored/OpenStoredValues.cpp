/*
 * Picks the stored-values source for a path from the file system alone, without opening a database
 * file or connecting, and leaves failures to the source's later Connect.
 */
#include "sqlbase/stored/OpenStoredValues.h"

#include "base/Encoding.h"
#include "sqlbase/stored/FileInfobaseSource.h"
#include "sqlbase/stored/FolderSource.h"

#include <filesystem>
#include <string_view>

namespace mirovar {

namespace {

namespace fs = std::filesystem;

bool EndsWithNoCase(std::string_view text, std::string_view end) {
    // The size check must come first: for a text shorter than the ending, the unsigned subtraction
    // would wrap and substr would throw.
    return text.size() >= end.size() && SameAsciiNoCase(text.substr(text.size() - end.size()), end);
}

// The file infobase inside `dir`: 1Cv8.1CD, or that name in another case (a copy made on
// Windows); empty when there is none.
std::string FileInfobaseIn(const fs::path& dir) {
    std::error_code error;
    const fs::path exact = dir / kFileInfobaseName;
    if (fs::is_regular_file(exact, error)) return exact.string();
    // Constructing the iterator resets the `error` a missing exact name leaves; an unreadable
    // folder ends the loop and counts as holding no file.
    for (fs::directory_iterator it(dir, error), end; !error && it != end; it.increment(error))
        if (SameAsciiNoCase(it->path().filename().string(), kFileInfobaseName) &&
            it->is_regular_file(error))
            return it->path().string();
    return {};
}

} // namespace

std::unique_ptr<TInfobaseSource> OpenStoredValues(const std::string& path) {
    std::error_code error;
    const fs::file_status status = fs::status(path, error);
    if (fs::is_directory(status)) {
        if (!fs::is_directory(fs::path(path) / "config", error))
            if (std::string file = FileInfobaseIn(path); !file.empty())
                return std::make_unique<TFileInfobaseSource>(std::move(file));
        return std::make_unique<TInfobaseFolderSource>(path);
    }
    // An existing file is taken whatever its extension; the ending matters only otherwise: missing
    // `base.1cd` goes here, missing `base` below.
    if (fs::exists(status) || EndsWithNoCase(path, ".1CD"))
        return std::make_unique<TFileInfobaseSource>(path);
    return std::make_unique<TInfobaseFolderSource>(path);
}

} // namespace mirovar
