/*
 * Implements two byte sources behind one interface: one reads an open file descriptor by position,
 * the other copies out of a buffer it owns. Both treat a read that runs past the data as a
 * failure, so a caller gets the whole span filled or an error. The file source takes its size once
 * at opening, while each read depends on what the file holds at that moment.
 */
#include "onecd/PageSource.h"

#include "base/Errors.h"
#include "base/Files.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace mirovar {

namespace {

[[noreturn]] void FailShort(std::uint64_t offset) {
    Fail("Файл 1CD обрезан или изменился во время чтения: нет данных по смещению " +
         std::to_string(offset));
}

class TFileSource : public TPageSource {
public:
    explicit TFileSource(const std::string& path) {
        // O_NONBLOCK keeps a FIFO given by name from stalling the open; it is refused below.
        fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
        if (fd_ < 0) Fail("Не удается открыть файл " + path + ": " + SystemReason(errno));
        struct stat st {};
        if (::fstat(fd_, &st) != 0) {
            // close() may overwrite errno, so it is kept first. The descriptor is closed by hand
            // because a constructor that fails never runs its destructor.
            const int error = errno;
            ::close(fd_);
            Fail("Не удается прочитать файл " + path + ": " + SystemReason(error));
        }
        if (!S_ISREG(st.st_mode)) {
            ::close(fd_);
            Fail("Не является файлом: " + path);
        }
        size_ = static_cast<std::uint64_t>(st.st_size);
    }
    ~TFileSource() override { ::close(fd_); }
    // A copy would share the descriptor, and the second destructor would close it again.
    TFileSource(const TFileSource&) = delete;
    TFileSource& operator=(const TFileSource&) = delete;

    std::uint64_t Size() const override { return size_; }

    void ReadAt(std::uint64_t offset, std::span<std::uint8_t> dest) const override {
        std::size_t done = 0;
        // pread may deliver fewer bytes than asked, so the loop continues from what has arrived.
        while (done < dest.size()) {
            const std::uint64_t at = offset + done;
            // off_t is signed; a larger offset would turn negative in the cast.
            if (at > static_cast<std::uint64_t>(INT64_MAX)) FailShort(at);
            const ssize_t got =
                ::pread(fd_, dest.data() + done, dest.size() - done, static_cast<off_t>(at));
            if (got < 0) {
                if (errno == EINTR) continue;
                Fail("Ошибка чтения файла 1CD по смещению " + std::to_string(at) + ": " +
                     SystemReason(errno));
            }
            if (got == 0) FailShort(at);
            done += static_cast<std::size_t>(got);
        }
    }

private:
    int fd_ = -1;
    std::uint64_t size_ = 0;
};

class TMemorySource : public TPageSource {
public:
    explicit TMemorySource(TBytes bytes) : bytes_(std::move(bytes)) {}

    std::uint64_t Size() const override { return bytes_.size(); }

    void ReadAt(std::uint64_t offset, std::span<std::uint8_t> dest) const override {
        // Subtracting instead of adding keeps a huge offset from wrapping: with 10 bytes, offset 8
        // and 3 wanted, 3 > 2 fails.
        if (offset > bytes_.size() || dest.size() > bytes_.size() - offset) FailShort(offset);
        if (!dest.empty()) std::memcpy(dest.data(), bytes_.data() + offset, dest.size());
    }

private:
    TBytes bytes_;
};

} // namespace

std::unique_ptr<TPageSource> OpenFileSource(const std::string& path) {
    return std::make_unique<TFileSource>(path);
}

std::unique_ptr<TPageSource> MemorySource(TBytes bytes) {
    return std::make_unique<TMemorySource>(std::move(bytes));
}

} // namespace mirovar
