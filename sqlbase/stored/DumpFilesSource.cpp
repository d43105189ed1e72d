#include "sqlbase/stored/DumpFilesSource.h"

#include "base/Encoding.h"
#include "base/Files.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace mirovar {

namespace {

void CheckReadable(const std::string& path) {
    // Non-blocking, so that a FIFO at the name cannot hang the window; the read refuses it.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) {
        throw EConnectFailed(
            Utf8ToWin1251Lossy("Не удается открыть файл " + path + ": " + SystemReason(errno)));
    }
    struct stat info {};
    const bool regular = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
    ::close(fd);
    if (!regular)
        throw EConnectFailed(
            Utf8ToWin1251Lossy("Не удается прочитать файл " + path + ": это не обычный файл"));
}

} // namespace

TDumpFilesSource::TDumpFilesSource(std::string metadataPath, std::string dbnamesPath)
    : metadataPath_(std::move(metadataPath)), dbnamesPath_(std::move(dbnamesPath)) {}

TDumpFilesSource TDumpFilesSource::InFolder(const std::string& dir) {
    return {dir + "/" + kMetadataDumpName, dir + "/" + kDBNamesDumpName};
}

void TDumpFilesSource::Connect() {
    // Both are opened at once, so a missing file shows before anything is read.
    connected_ = false;
    CheckReadable(metadataPath_);
    CheckReadable(dbnamesPath_);
    connected_ = true;
}

TBytes TDumpFilesSource::ReadConfigValue() {
    return ReadWholeFile(metadataPath_);
}

TBytes TDumpFilesSource::ReadDBNamesValue() {
    return ReadWholeFile(dbnamesPath_);
}

} // namespace mirovar
