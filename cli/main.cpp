// mirovar-cli: the command-line companion of Mirovar.

#include "container/BlockHeaders.h"
#include "container/DataItems.h"
#include "container/Encoding.h"
#include "container/Errors.h"
#include "container/FileProcessor.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

using namespace mirovar;

constexpr const char* kHelp =
    "Usage: mirovar-cli COMMAND [ARGUMENTS]\n"
    "\n"
    "Reads the containers of 1C:Enterprise 8 (configuration files *.cf, external data\n"
    "processors *.epf and the like).\n"
    "\n"
    "Commands:\n"
    "  list FILE\n"
    "      Prints the element listing of the container: one line per entry of its table\n"
    "      of contents, in file order: the element name, two spaces, then\n"
    "      [header offset] [data offset] as 8 upper-case hexadecimal digits each.\n"
    "  extract FILE NAME [-o OUT] [--inflate]\n"
    "      Writes the data of the element NAME (found ignoring the case of ASCII\n"
    "      letters) to OUT, or to standard output without -o. With --inflate the data\n"
    "      are inflated (raw DEFLATE) first.\n"
    "  --help, -h\n"
    "      Shows this text.\n"
    "\n"
    "Output is UTF-8 with \\n line ends. On an error the message goes to standard error\n"
    "as one line, nothing is written to standard output or OUT, and the exit status is 1.\n"
    "Files in the 8.3.16+ format (64-bit containers) are recognised and not read.\n";

// A usage mistake: reported like any error, with a pointer to --help.
[[noreturn]] void FailUsage(const std::string& utf8) {
    Fail(utf8 + " (см. mirovar-cli --help)");
}

void WriteAll(int fd, const void* data, std::size_t size) {
    const auto* p = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t n = ::write(fd, p, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            Fail(std::string("Ошибка записи: ") + std::strerror(errno));
        }
        p += n;
        size -= static_cast<std::size_t>(n);
    }
}

// Writes the file whole or not at all: a temporary file beside it, renamed into place.
void WriteFileAtomically(const std::string& path, const TBytes& bytes) {
    std::string temp = path + ".XXXXXX";
    std::vector<char> pattern(temp.begin(), temp.end());
    pattern.push_back('\0');
    const int fd = ::mkstemp(pattern.data());
    if (fd < 0) Fail("Не удается создать файл " + path + ": " + std::strerror(errno));
    temp = pattern.data();
    try {
        WriteAll(fd, bytes.data(), bytes.size());
        if (::fchmod(fd, 0644) != 0 || ::close(fd) != 0)
            Fail("Не удается записать файл " + path + ": " + std::strerror(errno));
    } catch (...) {
        ::close(fd);
        ::unlink(temp.c_str());
        throw;
    }
    if (::rename(temp.c_str(), path.c_str()) != 0) {
        const int error = errno;
        ::unlink(temp.c_str());
        Fail("Не удается записать файл " + path + ": " + std::strerror(error));
    }
}

std::string Hex8(std::int32_t value) {
    char text[9];
    std::snprintf(text, sizeof text, "%08X", static_cast<std::uint32_t>(value));
    return text;
}

int List(const std::vector<std::string>& args) {
    if (args.size() != 1) FailUsage("Команда list ожидает один файл");
    TFileReader reader(args[0]);
    reader.Load();
    std::string out;
    for (const TFileParagraph& paragraph : reader.Paragraphs())
        for (const TDataItem& item : paragraph.Items)
            out += Win1251ToUtf8(item.Name) + "  [" + Hex8(item.HeaderAddr) + "] [" +
                   Hex8(item.DataAddr) + "]\n";
    WriteAll(STDOUT_FILENO, out.data(), out.size());
    return 0;
}

int Extract(const std::vector<std::string>& args) {
    std::vector<std::string> positional;
    std::string output;
    bool inflate = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--inflate") {
            inflate = true;
        } else if (args[i] == "-o") {
            if (i + 1 >= args.size()) FailUsage("После -o нужно имя файла");
            output = args[++i];
        } else {
            positional.push_back(args[i]);
        }
    }
    if (positional.size() != 2) FailUsage("Команда extract ожидает файл и имя элемента");
    TFileReader reader(positional[0]);
    reader.Load();
    const TDataItem* item = reader.Paragraphs().FindItem(Utf8ToWin1251Lossy(positional[1]));
    if (!item) Fail("Не найден элемент " + positional[1]);
    TBytes data;
    if (inflate) {
        data = InflateItemData(reader.Memory(), *item);
    } else {
        TItemBuffer buffer = CopyItemData(reader.Memory(), *item);
        buffer.Data.pop_back(); // the terminating zero is not part of the data
        data = std::move(buffer.Data);
    }
    if (output.empty())
        WriteAll(STDOUT_FILENO, data.data(), data.size());
    else
        WriteFileAtomically(output, data);
    return 0;
}

int Run(const std::vector<std::string>& args) {
    if (args.empty()) FailUsage("Не указана команда");
    const std::string& command = args[0];
    const std::vector<std::string> rest(args.begin() + 1, args.end());
    if (command == "--help" || command == "-h" || command == "help") {
        WriteAll(STDOUT_FILENO, kHelp, std::strlen(kHelp));
        return 0;
    }
    if (command == "list") return List(rest);
    if (command == "extract") return Extract(rest);
    FailUsage("Неизвестная команда " + command);
}

} // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    try {
        return Run(args);
    } catch (const mirovar::EMirovarError& e) {
        const std::string message = mirovar::Win1251ToUtf8(e.what()) + "\n";
        std::fputs(message.c_str(), stderr);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
    }
    return 1;
}
