// Files read whole: what is not a regular file is refused with its true reason before a byte
// is read, so that no FIFO found in a folder or typed into a window can hang a read; the
// command line's own inputs take pipes besides.

#include "TestSupport.h"

#include "base/Errors.h"
#include "base/Files.h"
#include "baselist/BaseList.h"
#include "sqlbase/SQLBaseRun.h"
#include "sqlbase/stored/DumpFilesSource.h"
#include "tools/fixtures/StoredValues.h"

#include <filesystem>
#include <sys/stat.h>

namespace mirovar::test {
namespace {

std::string ReadError(const std::string& path, TReadFrom from = TReadFrom::RegularFile) {
    try {
        ReadWholeFile(path, from);
    } catch (const EMirovarError& e) {
        return Win1251ToUtf8(e.what()) + (e.Hint().empty() ? "" : " | " + Win1251ToUtf8(e.Hint()));
    }
    return "read";
}

TEST(FileReadingTest, WhatIsNotARegularFileIsRefusedWithItsReason) {
    TTempDir dir;
    const std::string fifo = dir.Path("fifo");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string zero = dir.Path("zero");
    std::filesystem::create_symlink("/dev/zero", zero);
    const std::string folder = std::filesystem::path(fifo).parent_path().string();
    struct TCase {
        std::string path;
        TReadFrom from;
        std::string error;
    };
    const TCase cases[] = {
        // A FIFO without a writer: refused at once, not waited for.
        {fifo, TReadFrom::RegularFile,
         "Не удается прочитать файл " + fifo + ": это канал (FIFO), а не файл"},
        {zero, TReadFrom::RegularFile,
         "Не удается прочитать файл " + zero + ": это устройство, а не файл"},
        {zero, TReadFrom::AnyStream,
         "Не удается прочитать файл " + zero +
             ": это устройство, а не файл: его чтение может не кончиться"},
        {folder, TReadFrom::RegularFile,
         "Не удается прочитать файл " + folder + ": это папка, а не файл"},
        {folder, TReadFrom::AnyStream,
         "Не удается прочитать файл " + folder + ": это папка, а не файл"},
        {"/dev/null", TReadFrom::RegularFile,
         "Не удается прочитать файл /dev/null: это устройство, а не файл"},
        {"/dev/null", TReadFrom::AnyStream, "read"},
        {dir.Path("absent"), TReadFrom::RegularFile,
         "Не найден файл: " + dir.Path("absent") + " | В папке " + folder +
             " нет файла absent: проверьте имя файла"},
        {dir.Path("no/absent"), TReadFrom::AnyStream,
         "Не найден файл: " + dir.Path("no/absent") + " | Нет папки " + dir.Path("no") +
             ": проверьте путь к файлу"},
    };
    for (const TCase& c : cases)
        EXPECT_EQ(ReadError(c.path, c.from), c.error) << c.path;
}

TEST(FileReadingTest, TheWindowsRoadsRefuseAFifoWithoutWaitingForIt) {
    TTempDir dir;
    const TStoredValues& demo = DemoStoredValues();
    const std::string dbnames = dir.Write("DBNames", demo.DBNames);
    const std::string fifo = dir.Path("fifo");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // The stream-file window (mirovar --streams).
    TDumpFilesSource streams(fifo, dbnames);
    try {
        streams.Connect();
        ADD_FAILURE() << "a FIFO connected";
    } catch (const EConnectFailed& e) {
        EXPECT_EQ(Win1251ToUtf8(e.what()),
                  "Не удается прочитать файл " + fifo + ": это не обычный файл");
    }
    // The infobase list (mirovar --bases).
    try {
        ReadBaseList(fifo);
        ADD_FAILURE() << "a FIFO read as a list";
    } catch (const EMirovarError& e) {
        EXPECT_EQ(Win1251ToUtf8(e.what()),
                  "Не удается прочитать файл " + fifo + ": это канал (FIFO), а не файл");
    }
    // The folder road: a FIFO or a device as the row of the configuration.
    for (const char* target : {"fifo", "/dev/zero"}) {
        const std::string base =
            dir.Path(std::string("base-") + (target[0] == '/' ? "zero" : "fifo"));
        std::filesystem::create_directories(base + "/config");
        std::filesystem::create_directories(base + "/params");
        std::filesystem::copy_file(dbnames, base + "/params/DBNames");
        if (target[0] == '/')
            std::filesystem::create_symlink(target, base + "/config/metadata");
        else
            ASSERT_EQ(::mkfifo((base + "/config/metadata").c_str(), 0600), 0);
        std::vector<std::string> log;
        TSQLBaseRun::TEvents events;
        events.Log = [&](const std::string& line) { log.push_back(Win1251ToUtf8(line)); };
        TSQLBaseRun run(events);
        std::string error;
        try {
            run.ProcessInfobase(base);
        } catch (const EMirovarError& e) {
            error = Win1251ToUtf8(e.what());
        }
        EXPECT_EQ(run.Config(), nullptr) << target;
        for (const std::string& line : log)
            EXPECT_EQ(line.find("directory"), std::string::npos) << line;
        EXPECT_EQ(error.find("directory"), std::string::npos) << error;
    }
}

} // namespace
} // namespace mirovar::test
