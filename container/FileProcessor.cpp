#include "FileProcessor.h"

#include "BlockHeaders.h"
#include "Encoding.h"
#include "Errors.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace mirovar {

namespace {

[[noreturn]] void FailSystem(const char* what, const std::string& fileName, int error) {
    Fail(std::string(what) + fileName + ": " + std::strerror(error));
}

// Closes the descriptor on every exit.
struct TFileHandle {
    int fd;
    ~TFileHandle() {
        if (fd >= 0) ::close(fd);
    }
};

} // namespace

TBytes ReadWholeFile(const std::string& fileName) {
    TFileHandle file{::open(fileName.c_str(), O_RDONLY | O_CLOEXEC)};
    if (file.fd < 0) FailSystem("Не удается открыть файл ", fileName, errno);
    struct stat info {};
    if (::fstat(file.fd, &info) != 0) FailSystem("Не удается прочитать файл ", fileName, errno);
    if (!S_ISREG(info.st_mode)) FailSystem("Не удается прочитать файл ", fileName, EISDIR);
    TBytes bytes;
    bytes.reserve(static_cast<std::size_t>(info.st_size));
    std::uint8_t chunk[65536];
    while (true) {
        const ssize_t n = ::read(file.fd, chunk, sizeof chunk);
        if (n < 0) {
            if (errno == EINTR) continue;
            FailSystem("Не удается прочитать файл ", fileName, errno);
        }
        if (n == 0) break;
        bytes.insert(bytes.end(), chunk, chunk + n);
    }
    return bytes;
}

void WriteWholeFile(const std::string& fileName, ByteSpan bytes, unsigned mode) {
    std::string temp = fileName + ".XXXXXX";
    const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0) FailSystem("Не удается создать файл ", fileName, errno);
    TFileHandle file{fd};
    const auto fail = [&](const char* what, int error) {
        ::unlink(temp.c_str());
        FailSystem(what, fileName, error);
    };
    const std::uint8_t* p = bytes.data();
    std::size_t left = bytes.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, p, left);
        if (n < 0) {
            if (errno == EINTR) continue;
            fail("Не удается записать файл ", errno);
        }
        p += n;
        left -= static_cast<std::size_t>(n);
    }
    if (::fchmod(fd, static_cast<mode_t>(mode)) != 0) fail("Не удается записать файл ", errno);
    file.fd = -1;
    if (::close(fd) != 0) fail("Не удается записать файл ", errno);
    if (::rename(temp.c_str(), fileName.c_str()) != 0) fail("Не удается записать файл ", errno);
}

void MakePrivateFolder(const std::string& dir) {
    for (std::size_t at = 1; at <= dir.size(); ++at) {
        if (at != dir.size() && dir[at] != '/') continue;
        const std::string part = dir.substr(0, at);
        if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST)
            FailSystem("Не удается создать папку ", part, errno);
    }
    struct stat info {};
    if (::stat(dir.c_str(), &info) != 0 || !S_ISDIR(info.st_mode))
        FailSystem("Не удается создать папку ", dir, ENOTDIR);
}

TFileReader::TFileReader(std::string fileName) : fileName_(std::move(fileName)) {
    struct stat info {};
    // Only absence is reported here; other reasons surface from Load with their cause.
    if (::stat(fileName_.c_str(), &info) != 0 && (errno == ENOENT || errno == ENOTDIR))
        Fail("Не найден файл: " + fileName_);
}

void TFileReader::Load() {
    // The old table points into the old memory: both go before anything can fail.
    paragraphs_.reset();
    if (loaded_) memory_.Clear();
    loaded_ = false;
    memory_.Assign(ReadWholeFile(fileName_));
    CheckContainerFile(memory_.Bytes());
    paragraphs_ = std::make_unique<TFileParagraphList>(memory_.Bytes(), kFileHeaderSize);
    loaded_ = true;
}

bool TFileReader::HasContainerHeader() const {
    return mirovar::HasContainerHeader(Memory());
}

const TFileParagraphList& TFileReader::Paragraphs() const {
    if (!loaded_ || !paragraphs_) Fail("Файл не загружен");
    return *paragraphs_;
}

} // namespace mirovar
