#include "base/Files.h"

#include "base/Encoding.h"
#include "base/Errors.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <random>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace mirovar {

namespace {

[[noreturn]] void FailSystem(const char* what, const std::string& fileName, int error) {
    Fail(std::string(what) + fileName + ": " + SystemReason(error));
}

[[noreturn]] void FailRead(const std::string& fileName, const char* reason) {
    Fail("Не удается прочитать файл " + fileName + ": " + reason);
}

// What a file that is not a regular one is, for the reason it is refused.
const char* NotRegularReason(mode_t mode, TReadFrom from) {
    if (S_ISDIR(mode)) return "это папка, а не файл";
    if (S_ISCHR(mode) || S_ISBLK(mode))
        return from == TReadFrom::AnyStream
                   ? "это устройство, а не файл: его чтение может не кончиться"
                   : "это устройство, а не файл";
    if (S_ISFIFO(mode)) return "это канал (FIFO), а не файл";
    if (S_ISSOCK(mode)) return "это сокет, а не файл";
    return "это не обычный файл";
}

// What a stream read refuses: folders, and devices but /dev/null, which ends at once.
bool Endless(const struct stat& info) {
    if (S_ISDIR(info.st_mode) || S_ISBLK(info.st_mode)) return true;
    return S_ISCHR(info.st_mode) && !(major(info.st_rdev) == 1 && minor(info.st_rdev) == 3);
}

// Reads `fd` to its end into `bytes`, which already holds room for what is expected.
void ReadToEnd(int fd, TBytes& bytes, const std::string& fileName) {
    std::size_t used = 0;
    while (true) {
        if (used == bytes.size()) bytes.resize(std::max<std::size_t>(bytes.size() * 2, 65536));
        const ssize_t n = ::read(fd, bytes.data() + used, bytes.size() - used);
        if (n < 0) {
            if (errno == EINTR) continue;
            FailSystem("Не удается прочитать файл ", fileName, errno);
        }
        if (n == 0) break;
        used += static_cast<std::size_t>(n);
    }
    bytes.resize(used);
}

[[noreturn]] void FailWrite(const std::string& fileName, int error) {
    FailSystem("Не удалось записать файл ", fileName, error);
}

[[noreturn]] void FailWrite(const std::string& fileName, const char* reason) {
    Fail("Не удалось записать файл " + fileName + ": " + reason);
}

// Closes the descriptor on every exit.
struct TFileHandle {
    int fd;
    ~TFileHandle() {
        if (fd >= 0) ::close(fd);
    }
};

// The temporary file of a write in progress, removed if SIGINT, SIGTERM or SIGHUP ends the
// process meanwhile. The handler runs only async-signal-safe calls on storage of its own.
class TTempFileGuard {
public:
    TTempFileGuard(int dirFd, const std::string& name) {
        if (name.size() >= sizeof path_ || armed_) return;
        std::memcpy(path_, name.c_str(), name.size() + 1);
        dirFd_ = dirFd;
        struct sigaction action {};
        action.sa_handler = &Remove;
        sigemptyset(&action.sa_mask);
        // A signal the process ignores (nohup, say) stays ignored: it ends nothing.
        for (std::size_t i = 0; i < kSignals.size(); ++i)
            if (::sigaction(kSignals[i], nullptr, &previous_[i]) == 0 &&
                previous_[i].sa_handler != SIG_IGN)
                ::sigaction(kSignals[i], &action, nullptr);
        armed_ = 1;
        owner_ = true;
    }
    ~TTempFileGuard() {
        if (!owner_) return;
        armed_ = 0;
        for (std::size_t i = 0; i < kSignals.size(); ++i)
            ::sigaction(kSignals[i], &previous_[i], nullptr);
    }
    TTempFileGuard(const TTempFileGuard&) = delete;
    TTempFileGuard& operator=(const TTempFileGuard&) = delete;

private:
    static constexpr std::array<int, 3> kSignals = {SIGINT, SIGTERM, SIGHUP};

    static void Remove(int signal) {
        if (armed_) ::unlinkat(dirFd_, path_, 0);
        for (std::size_t i = 0; i < kSignals.size(); ++i)
            if (kSignals[i] == signal) ::sigaction(signal, &previous_[i], nullptr);
        ::raise(signal);
    }

    bool owner_ = false;
    static inline volatile std::sig_atomic_t armed_ = 0;
    static inline int dirFd_ = AT_FDCWD;
    static inline char path_[4096] = {};
    static inline struct sigaction previous_[3] = {};
};

void WriteAllTo(int fd, ByteSpan bytes, const std::string& fileName) {
    const std::uint8_t* p = bytes.data();
    std::size_t left = bytes.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, p, left);
        if (n < 0) {
            if (errno == EINTR) continue;
            FailWrite(fileName, errno);
        }
        p += n;
        left -= static_cast<std::size_t>(n);
    }
}

// A name beside `name` that no file has: the name, a dot and six random letters.
int CreateTemp(int dirFd, const std::string& name, unsigned mode, std::string& temp) {
    static constexpr char kLetters[] =
        "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    std::random_device random;
    for (int attempt = 0; attempt < 100; ++attempt) {
        temp = name + ".";
        for (int i = 0; i < 6; ++i)
            temp += kLetters[random() % (sizeof kLetters - 1)];
        const int fd =
            ::openat(dirFd, temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW,
                     static_cast<mode_t>(mode));
        if (fd >= 0 || errno != EEXIST) return fd;
    }
    errno = EEXIST;
    return -1;
}

struct TKeep {
    mode_t Mode;
    uid_t Owner;
    gid_t Group;
};

// Writes `bytes` to a temporary file in the folder `dirFd`, syncs it and renames it over
// `name`; `keep` carries the mode and owner of the file replaced. `shown` names it in errors.
void ReplaceWhole(int dirFd, const std::string& name, ByteSpan bytes, unsigned mode,
                  const TKeep* keep, const std::string& shown,
                  const std::function<void()>& beforeRename = {}) {
    std::string temp;
    TFileHandle file{CreateTemp(dirFd, name, mode, temp)};
    if (file.fd < 0) FailWrite(shown, errno);
    TTempFileGuard guard(dirFd, temp);
    try {
        WriteAllTo(file.fd, bytes, shown);
        if (keep) {
            // The owner first: changing it may clear set-id bits that the mode then restores.
            if (::fchown(file.fd, keep->Owner, keep->Group) != 0)
                (void)::fchown(file.fd, static_cast<uid_t>(-1), keep->Group);
            if (::fchmod(file.fd, keep->Mode & 07777) != 0) FailWrite(shown, errno);
        }
        if (::fsync(file.fd) != 0) FailWrite(shown, errno);
        const int fd = file.fd;
        file.fd = -1;
        if (::close(fd) != 0) FailWrite(shown, errno);
        if (beforeRename) beforeRename();
        if (::renameat(dirFd, temp.c_str(), dirFd, name.c_str()) != 0) FailWrite(shown, errno);
    } catch (...) {
        ::unlinkat(dirFd, temp.c_str(), 0);
        throw;
    }
    // The new name is durable only once the folder is.
    ::fsync(dirFd);
}

std::string FolderOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string BaseName(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

void ReplaceWholeAt(const std::string& path, ByteSpan bytes, unsigned mode, const TKeep* keep,
                    const std::string& shown) {
    const std::string folder = FolderOf(path);
    TFileHandle dir{::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)};
    // A folder one may write but not list still takes the file; only its sync is lost.
    if (dir.fd < 0 && errno == EACCES)
        dir.fd = ::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (dir.fd < 0) FailWrite(shown, errno);
    ReplaceWhole(dir.fd, BaseName(path), bytes, mode, keep, shown);
}

} // namespace

TBytes ReadWholeFile(const std::string& fileName, TReadFrom from) {
    const bool streams = from == TReadFrom::AnyStream;
    TBytes bytes;
    if (streams && fileName == "-") {
        struct stat info {};
        if (::fstat(STDIN_FILENO, &info) != 0)
            FailSystem("Не удается прочитать стандартный ввод", "", errno);
        // A terminal is a device too, but one that ends when the user says so.
        if (Endless(info) && !::isatty(STDIN_FILENO))
            FailRead("- (стандартный ввод)", NotRegularReason(info.st_mode, from));
        ReadToEnd(STDIN_FILENO, bytes, "- (стандартный ввод)");
        return bytes;
    }
    // The type first, from the name: a FIFO is not even opened for a regular-file read, and a
    // device never is. The open below is non-blocking besides, so that a name replaced in
    // between cannot hang it either.
    struct stat named {};
    if (::stat(fileName.c_str(), &named) != 0) {
        if (errno == ENOENT) FailMissingFile(fileName);
        FailSystem("Не удается открыть файл ", fileName, errno);
    }
    const auto refused = [&](const struct stat& what) {
        return streams ? Endless(what) : !S_ISREG(what.st_mode);
    };
    if (refused(named)) FailRead(fileName, NotRegularReason(named.st_mode, from));
    const bool fifo = S_ISFIFO(named.st_mode);
    TFileHandle file{
        ::open(fileName.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | (fifo ? 0 : O_NONBLOCK))};
    if (file.fd < 0) {
        if (errno == ENOENT) FailMissingFile(fileName);
        FailSystem("Не удается открыть файл ", fileName, errno);
    }
    struct stat info {};
    if (::fstat(file.fd, &info) != 0) FailSystem("Не удается прочитать файл ", fileName, errno);
    if (refused(info)) FailRead(fileName, NotRegularReason(info.st_mode, from));
    // Read straight into the result; a file that grows meanwhile is read to its end.
    bytes.resize(S_ISREG(info.st_mode) ? static_cast<std::size_t>(info.st_size) + 1 : 65536);
    ReadToEnd(file.fd, bytes, fileName);
    return bytes;
}

void FailMissingFile(const std::string& fileName) {
    EMirovarError error(Utf8ToWin1251Lossy("Не найден файл: " + fileName));
    std::string folder = FolderOf(fileName);
    struct stat info {};
    const bool folderThere = ::stat(folder.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
    error.SetHint(Utf8ToWin1251Lossy(folderThere
                                         ? "В папке " + folder + " нет файла " +
                                               BaseName(fileName) + ": проверьте имя файла"
                                         : "Нет папки " + folder + ": проверьте путь к файлу"));
    throw error;
}

std::string SystemReason(int error) {
    switch (error) {
    case ENOENT:
        return "нет такого файла или папки";
    case EACCES:
        return "нет прав доступа";
    case EPERM:
        return "операция не разрешена";
    case EISDIR:
        return "это папка, а не файл";
    case ENOTDIR:
        return "часть пути не является папкой";
    case ELOOP:
        return "слишком много символьных ссылок на пути";
    case ENAMETOOLONG:
        return "слишком длинное имя";
    case EEXIST:
        return "файл уже существует";
    case EMFILE:
    case ENFILE:
        return "открыто слишком много файлов";
    case ENOMEM:
        return "не хватает памяти";
    case EIO:
        return "ошибка ввода-вывода";
    case ENOSPC:
        return "нет места на устройстве";
    case EDQUOT:
        return "превышена квота диска";
    case EROFS:
        return "файловая система только для чтения";
    case EFBIG:
        return "файл слишком велик";
    case ETXTBSY:
        return "файл занят";
    case EBUSY:
        return "устройство или ресурс занят";
    case EXDEV:
        return "файлы на разных файловых системах";
    case EAGAIN:
        return "ресурс временно недоступен";
    case ENXIO:
        return "нет такого устройства или адреса";
    case ENODEV:
        return "нет такого устройства";
    case EINVAL:
        return "недопустимый аргумент";
    case EPIPE:
        return "канал закрыт читающей стороной";
    case ENOTEMPTY:
        return "папка не пуста";
    case EOVERFLOW:
        return "значение слишком велико для типа данных";
    default:
        return "системная ошибка " + std::to_string(error);
    }
}

void WriteWholeFile(const std::string& fileName, ByteSpan bytes, unsigned mode) {
    struct stat target {};
    if (::stat(fileName.c_str(), &target) != 0) {
        if (errno != ENOENT) FailWrite(fileName, errno);
        struct stat link {};
        if (::lstat(fileName.c_str(), &link) == 0)
            FailWrite(fileName, "символьная ссылка ведёт к несуществующему файлу");
        ReplaceWholeAt(fileName, bytes, mode, nullptr, fileName);
        return;
    }
    if (S_ISDIR(target.st_mode)) FailWrite(fileName, EISDIR);
    if (!S_ISREG(target.st_mode)) {
        // Devices and FIFOs take the data as they come; there is nothing to replace.
        TFileHandle out{::open(fileName.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY)};
        if (out.fd < 0) FailWrite(fileName, errno);
        WriteAllTo(out.fd, bytes, fileName);
        const int fd = out.fd;
        out.fd = -1;
        if (::close(fd) != 0) FailWrite(fileName, errno);
        return;
    }
    // The file the name leads to, links resolved: it is replaced in its own folder.
    char* resolved = ::realpath(fileName.c_str(), nullptr);
    if (!resolved) FailWrite(fileName, errno);
    const std::string path = resolved;
    std::free(resolved);
    // Only a file the user may write is replaced, whatever its folder allows.
    TFileHandle probe{::open(path.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW)};
    if (probe.fd < 0) FailWrite(fileName, errno);
    if (target.st_nlink > 1 || (target.st_uid != ::geteuid() && ::geteuid() != 0)) {
        // Replacing would split the links silently, or give another user's file to this one:
        // every link is to see the new data, and the file keeps its owner.
        if (::ftruncate(probe.fd, 0) != 0) FailWrite(fileName, errno);
        WriteAllTo(probe.fd, bytes, fileName);
        if (::fsync(probe.fd) != 0) FailWrite(fileName, errno);
        return;
    }
    const TKeep keep{target.st_mode, target.st_uid, target.st_gid};
    ReplaceWholeAt(path, bytes, mode, &keep, fileName);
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

void WritePrivateFile(const std::string& dir, const std::string& name, ByteSpan bytes) {
    const std::string path = dir + "/" + name;
    MakePrivateFolder(dir);
    TFileHandle folder{::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC)};
    if (folder.fd < 0) {
        if (errno == ELOOP || errno == ENOTDIR) FailWrite(path, "папка файла — символьная ссылка");
        FailWrite(path, errno);
    }
    struct stat info {};
    if (::fstat(folder.fd, &info) != 0) FailWrite(path, errno);
    if (info.st_uid != ::geteuid()) FailWrite(path, "папка файла принадлежит другому пользователю");
    if ((info.st_mode & 077) != 0 && ::fchmod(folder.fd, 0700) != 0) FailWrite(path, errno);
    // Checked again just before the rename: whatever stands at the name must be a file.
    ReplaceWhole(folder.fd, name, bytes, 0600, nullptr, path, [&] {
        struct stat existing {};
        if (::fstatat(folder.fd, name.c_str(), &existing, AT_SYMLINK_NOFOLLOW) != 0) return;
        if (S_ISLNK(existing.st_mode)) FailWrite(path, "это символьная ссылка");
        if (!S_ISREG(existing.st_mode)) FailWrite(path, EISDIR);
    });
}

} // namespace mirovar
