// The command line as scripts use it: exit statuses, option syntax, standard streams and
// pipes, output files, encodings of SQL text, exact lookups and structured JSON.

#include "TestSupport.h"

#include "base/Files.h"
#include "container/ContainerWriter.h"
#include "container/Inflate.h"
#include "mapping/MappingFile.h"
#include "sqlbase/SQLBaseRun.h"
#include "tools/configbuilder/ConfigBuilder.h"
#include "tools/fixtures/StoredValues.h"

#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>

namespace mirovar::test {
namespace {

// What one command line left behind. The status stays -1 when the shell did not end by a normal
// exit, which no expected status equals.
struct TShellRun {
    int status = -1;
    std::string out;
    std::string err;
};

// `line` run by bash, with CLI standing for the tool; standard input /dev/null unless the
// line redirects it.
TShellRun Shell(const TTempDir& dir, const std::string& line) {
    std::string script;
    for (std::size_t at = 0;;) {
        // The search is for capital letters, so "mirovar-cli" in a line is left alone. It moves on
        // through `line` and not through `script`, so the inserted path is never searched again.
        const std::size_t cli = line.find("CLI", at);
        // When nothing more is found, `cli` is npos and the length reaches past the end, so substr
        // takes the whole rest of the line before the loop breaks.
        script += line.substr(at, cli - at);
        if (cli == std::string::npos) break;
        script += ShellQuote(MIROVAR_CLI);
        at = cli + 3;
    }
    // The line passes through two shells: std::system hands the command to the system shell, and
    // the script is quoted as one word for bash, which is needed for "<(...)". The exec gives the
    // whole script an empty standard input, which a pipe or a redirection inside the line still
    // overrides. The outer redirections also catch what bash itself prints.
    const std::string command = "bash -c " + ShellQuote("exec </dev/null; " + script) + " >" +
                                ShellQuote(dir.Path("stdout")) + " 2>" +
                                ShellQuote(dir.Path("stderr"));
    // system() returns a wait status, not an exit code: the code may be taken out only after
    // WIFEXITED confirms a normal exit.
    const int raw = std::system(command.c_str());
    // Each run overwrites the same two files, so their text is copied into the result before
    // another run can start.
    return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, ReadText(dir.Path("stdout")),
            ReadText(dir.Path("stderr"))};
}

// Paths of the inputs inside the test's temporary folder; they are good only while that TTempDir
// lives.
struct TDemoFiles {
    std::string config;
    std::string dbnames;
    std::string cf;
    std::string values; // "--metadata CONFIG --dbnames DBNAMES", quoted
};

// Writes the inputs that most tests here share. The stored configuration and DBNames come from the
// same demo and belong together, while the .cf is a separate small configuration with one
// enumeration, so output from the two must not be compared.
TDemoFiles Demo(const TTempDir& dir) {
    const TStoredValues& demo = DemoStoredValues();
    TDemoFiles files;
    files.config = dir.Write("demo.config", demo.Config);
    files.dbnames = dir.Write("demo.dbnames", demo.DBNames);
    builder::TConfigBuilder b;
    b.Name("Мини");
    b.Enum("Цвета", {"Белый"}).Guid("CCCCCCCC-0000-4000-8000-000000000001");
    files.cf = dir.Write("mini.cf", b.ConfigFile());
    // Already quoted for the shell, so tests paste it into a line as it is and must not quote it
    // again.
    files.values =
        "--metadata " + ShellQuote(files.config) + " --dbnames " + ShellQuote(files.dbnames);
    return files;
}

// The UTF-16 units of UTF-8 text of the Basic Multilingual Plane.
std::u16string Utf16Of(const std::string& utf8) {
    std::u16string out;
    for (std::size_t i = 0; i < utf8.size();) {
        // Without the cast a byte above 0x7F could be negative where char is signed, and would
        // pass for ASCII in the comparison below.
        const auto b = static_cast<unsigned char>(utf8[i]);
        // The first byte tells the length of the sequence: below 0x80 one byte, below 0xE0 two,
        // otherwise three. A four-byte sequence would be misread, hence the limit on the input.
        const std::size_t length = b < 0x80 ? 1 : b < 0xE0 ? 2 : 3;
        char32_t c = length == 1 ? b : length == 2 ? b & 0x1F : b & 0x0F;
        // Each following byte adds its low six bits. For "ц", bytes D1 86, the first gives 0x11;
        // shifted by six that is 0x440, and adding 0x06 makes 0x446.
        for (std::size_t k = 1; k < length; ++k)
            c = (c << 6) | (static_cast<unsigned char>(utf8[i + k]) & 0x3F);
        out += static_cast<char16_t>(c);
        i += length;
    }
    return out;
}

// The mapping computed inside the test program, from the same demo values that the tool reads from
// files, as the measure for its output.
const TDBMapping& DemoMapping() {
    // Built on the first call and shared by later ones. The static keeps the whole run alive until
    // the program ends, so the returned reference stays valid, which it would not if the run were
    // a local.
    static const auto run = [] {
        auto r = std::make_unique<TSQLBaseRun>(TSQLBaseRun::TEvents{});
        r->ProcessStoredValues(DemoStoredValues().Config, DemoStoredValues().DBNames);
        return r;
    }();
    return *run->Mapping();
}

TEST(CliScriptingTest, ExitStatusesFollowTheConventionsOfCommonTools) {
    TTempDir dir;
    const TDemoFiles demo = Demo(dir);
    // Status 2 means the command line itself is wrong, 1 that a sound command failed or found
    // nothing, and 0 success, including a request for help.
    struct TCase {
        std::string line;
        int status;
    };
    // The fifth case gives a value to a flag that takes none. _Document6 is only the beginning of
    // _Document67, so looking it up finds nothing and gives 1, as does a name that is not there at
    // all.
    const TCase cases[] = {
        {"CLI", 2},
        {"CLI frobnicate", 2},
        {"CLI tree " + ShellQuote(demo.cf) + " --frob", 2},
        {"CLI tree --frob=1 " + ShellQuote(demo.cf), 2},
        {"CLI tree --all=yes " + ShellQuote(demo.cf), 2},
        {"CLI dbtree --metadata", 2},
        {"CLI find " + demo.values, 2},
        {"CLI list", 2},
        {"CLI --help", 0},
        {"CLI --version", 0},
        {"CLI help find", 0},
        {"CLI tree --help", 0},
        {"CLI find -h", 0},
        {"CLI tree " + ShellQuote(demo.cf), 0},
        {"CLI tree " + ShellQuote(dir.Path("absent.cf")), 1},
        {"CLI find " + demo.values + " _Document6", 1},
        {"CLI find " + demo.values + " 'нет такого узла'", 1},
        {"CLI find " + demo.values + " _Fld78", 0},
    };
    for (const TCase& c : cases) {
        const TShellRun run = Shell(dir, c.line);
        EXPECT_EQ(run.status, c.status) << c.line << "\n" << run.err;
        // Only mistakes in the command line point to the help; a missing file or an empty search
        // result does not need it.
        if (c.status == 2) {
            EXPECT_NE(run.err.find("(см. mirovar-cli --help)"), std::string::npos);
        }
        // On failure standard output must stay empty, so that a script reading it through a pipe
        // never takes an error for data.
        if (c.status != 0) {
            EXPECT_EQ(run.out, "") << c.line;
        }
    }
    // The whole output is compared, so this line has to change together with the version of the
    // tool.
    EXPECT_EQ(Shell(dir, "CLI --version").out, "mirovar-cli 1.0.0.34\n");
}

TEST(CliScriptingTest, HelpSpeaksTheLanguageOfTheLocale) {
    TTempDir dir;
    // `starts` must open the output and `holds` must occur somewhere in it; the pair shows both
    // the language and that the right help text was printed.
    struct TCase {
        std::string line;
        std::string starts;
        std::string holds;
    };
    // The variables rank as LC_ALL, then LC_MESSAGES, then LANG. In the first case LC_ALL=C wins
    // over a Russian LANG; in the second the two stronger ones are set but empty, which counts as
    // not set, so LANG decides.
    const TCase cases[] = {
        {"LC_ALL=C LANG=ru_RU.UTF-8 CLI --help", "Usage: mirovar-cli COMMAND", "find (--metadata"},
        {"LC_ALL= LC_MESSAGES= LANG=ru_RU.UTF-8 CLI --help", "Использование: mirovar-cli КОМАНДА",
         "Ничего не найдено - код 1"},
        {"LC_ALL=ru_RU.UTF-8 CLI tree --help", "Использование: mirovar-cli tree FILE.cf",
         "Печатает дерево метаданных"},
        {"LC_ALL=en_US.UTF-8 CLI tree --help", "Usage: mirovar-cli tree FILE.cf",
         "Prints the metadata tree"},
        {"LC_ALL=C CLI help translate", "Usage: mirovar-cli translate", "--utf8"},
    };
    for (const TCase& c : cases) {
        const TShellRun run = Shell(dir, c.line);
        EXPECT_EQ(run.status, 0) << c.line;
        // rfind with position 0 can match only at the very start, so this is a prefix test that
        // does not scan the rest of the output.
        EXPECT_EQ(run.out.rfind(c.starts, 0), 0u) << c.line << "\n" << run.out;
        EXPECT_NE(run.out.find(c.holds), std::string::npos) << c.line;
    }
    // One command's help is that command's alone.
    EXPECT_EQ(Shell(dir, "LC_ALL=C CLI tree --help").out.find("translate"), std::string::npos);
}

TEST(CliScriptingTest, OptionsTakeTheirValueAfterAnEqualsSignAndEndAtADoubleDash) {
    TTempDir dir;
    const TDemoFiles demo = Demo(dir);
    // The form with a space between option and value is the reference for the form with an equals
    // sign.
    const std::string expected = Shell(dir, "CLI dbtree " + demo.values).out;
    // Without this check two failed runs with empty output would compare as equal.
    ASSERT_FALSE(expected.empty());
    EXPECT_EQ(Shell(dir, "CLI dbtree --metadata=" + ShellQuote(demo.config) +
                             " --dbnames=" + ShellQuote(demo.dbnames))
                  .out,
              expected);
    // A file whose name begins with a dash, after "--".
    const std::string dashed = dir.Path("-mini.cf");
    // The same configuration under a name that looks like an option.
    std::filesystem::copy_file(demo.cf, dashed);
    // The tool has to be started in that folder: a full path begins with a slash, and the dash at
    // the start of the argument would be lost.
    const TShellRun tree =
        Shell(dir, "cd " + ShellQuote(dir.Path(".")) + " && CLI tree -- -mini.cf");
    EXPECT_EQ(tree.status, 0) << tree.err;
    // The content is the same, so the tree must be too, whatever the file is called.
    EXPECT_EQ(tree.out, Shell(dir, "CLI tree " + ShellQuote(demo.cf)).out);
}

TEST(CliScriptingTest, EveryInputTakesStandardInputAndPipes) {
    TTempDir dir;
    const TDemoFiles demo = Demo(dir);
    // The outputs for plain file paths are the reference for the pipes and redirections below.
    const std::string tree = Shell(dir, "CLI tree " + ShellQuote(demo.cf)).out;
    const std::string dbtree = Shell(dir, "CLI dbtree " + demo.values).out;
    const std::string listing = Shell(dir, "CLI list " + ShellQuote(demo.cf)).out;
    // An empty reference would let a run that prints nothing pass.
    ASSERT_FALSE(tree.empty());
    ASSERT_FALSE(dbtree.empty());
    struct TCase {
        std::string line;
        // A reference to one of the strings above and not a copy; they are declared before the
        // cases and outlive them.
        const std::string& out;
    };
    const std::string fifo = dir.Path("fifo");
    // The FIFO must exist before the shell line runs, or the redirection in it would create an
    // ordinary file of that name.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // Standard input is tried as "-" and as /dev/stdin, both from a pipe and from a redirected
    // file, and "<(...)" hands the tool a path that is really a pipe. In the last case the writer
    // must run in the background: opening a FIFO for writing waits for a reader, so in the
    // foreground the line would never get to the tool.
    const TCase cases[] = {
        {"cat " + ShellQuote(demo.cf) + " | CLI tree -", tree},
        {"CLI tree - <" + ShellQuote(demo.cf), tree},
        {"CLI tree <(cat " + ShellQuote(demo.cf) + ")", tree},
        {"CLI tree /dev/stdin <" + ShellQuote(demo.cf), tree},
        {"cat " + ShellQuote(demo.cf) + " | CLI list -", listing},
        {"cat " + ShellQuote(demo.config) + " | CLI dbtree --metadata - --dbnames " +
             ShellQuote(demo.dbnames),
         dbtree},
        {"CLI dbtree --metadata <(cat " + ShellQuote(demo.config) + ") --dbnames <(cat " +
             ShellQuote(demo.dbnames) + ")",
         dbtree},
        // A named FIFO that a writer fills meanwhile.
        {"(cat " + ShellQuote(demo.cf) + " >" + ShellQuote(fifo) + " &) ; CLI tree " +
             ShellQuote(fifo),
         tree},
    };
    for (const TCase& c : cases) {
        const TShellRun run = Shell(dir, c.line);
        EXPECT_EQ(run.status, 0) << c.line << "\n" << run.err;
        EXPECT_EQ(run.out, c.out) << c.line;
    }
    // Devices that never end and folders are refused, each with its own reason.
    const std::pair<std::string, std::string> refused[] = {
        {"CLI tree /dev/zero",
         "Не удается прочитать файл /dev/zero: это устройство, а не файл: его чтение может не "
         "кончиться"},
        {"CLI tree - </dev/zero", "Не удается прочитать файл - (стандартный ввод): это "
                                  "устройство, а не файл: его чтение может не кончиться"},
        {"CLI tree " + ShellQuote(dir.Path(".")),
         "Не удается прочитать файл " + dir.Path(".") + ": это папка, а не файл"},
        {"CLI dbtree --metadata /dev/zero --dbnames " + ShellQuote(demo.dbnames),
         "Не удается прочитать файл /dev/zero: это устройство, а не файл: его чтение может не "
         "кончиться"},
    };
    // The status is 1 and not 2, because the command line is well formed and only its input is
    // unusable. The message is compared in full, so it must name the input as the user gave it and
    // be the only thing printed.
    for (const auto& [line, message] : refused) {
        const TShellRun run = Shell(dir, line);
        EXPECT_EQ(run.status, 1) << line;
        EXPECT_EQ(run.out, "") << line;
        EXPECT_EQ(run.err, message + "\n") << line;
    }
}

TEST(CliScriptingTest, EveryPrintingCommandWritesToOutOrStandardOutput) {
    TTempDir dir;
    const TDemoFiles demo = Demo(dir);
    const std::string list =
        dir.Write("ibases.v8i", Bytes("[Склад]\nConnect=File=\"/srv/1c/Склад\";\nID=id-2\n"));
    const std::string sql = dir.Write("q.sql", Bytes("SELECT _Fld78 FROM _Document67_VT74"));
    // The commands come without CLI and without an output option, so that each can be run in three
    // ways: plain, with -o and a file, and with "-o -".
    const std::string commands[] = {
        "list " + ShellQuote(demo.cf),
        "extract " + ShellQuote(demo.cf) + " metadata",
        "tree " + ShellQuote(demo.cf),
        "tree --json " + ShellQuote(demo.cf),
        "dbtree " + demo.values,
        "dbtree --json " + demo.values,
        "find " + demo.values + " _Fld78",
        "find --json " + demo.values + " _Fld78",
        "map " + demo.values,
        "views " + demo.values,
        "translate " + demo.values + " " + ShellQuote(sql),
        "bases " + ShellQuote(list),
    };
    for (const std::string& command : commands) {
        const TShellRun plain = Shell(dir, "CLI " + command);
        EXPECT_EQ(plain.status, 0) << command << "\n" << plain.err;
        // Guards the comparisons below, which two empty outputs would satisfy.
        ASSERT_FALSE(plain.out.empty()) << command;
        const std::string out = dir.Path("out");
        // All the commands share one output name. If the file of the previous command stayed, a
        // command that wrote nothing could be judged by old content.
        std::filesystem::remove(out);
        const TShellRun toFile = Shell(dir, "CLI " + command + " -o " + ShellQuote(out));
        EXPECT_EQ(toFile.status, 0) << command << "\n" << toFile.err;
        // With a file named, nothing may go to standard output as well.
        EXPECT_EQ(toFile.out, "") << command;
        EXPECT_EQ(ReadText(out), plain.out) << command;
        // A dash after -o means standard output, as it means standard input for the inputs.
        const TShellRun dash = Shell(dir, "CLI " + command + " -o -");
        EXPECT_EQ(dash.out, plain.out) << command;
    }
    // A failure writes no file.
    const std::string never = dir.Path("never");
    // Two different failures, a search without a result and an input that is no container, are
    // both given the same output path. The file may not even be created empty, so it can be opened
    // only once there is something to write.
    EXPECT_EQ(Shell(dir, "CLI find " + demo.values + " _Document6 -o " + ShellQuote(never)).status,
              1);
    EXPECT_EQ(Shell(dir, "CLI tree " + ShellQuote(sql) + " -o " + ShellQuote(never)).status, 1);
    EXPECT_FALSE(std::filesystem::exists(never));
}

TEST(CliScriptingTest, FindAnswersADatabaseNameWithItsObjectAlone) {
    TTempDir dir;
    const TDemoFiles demo = Demo(dir);
    const TDBMapping& mapping = DemoMapping();
    // The answer is the full path from the root of the tree, with parts separated by slashes and
    // the database name after each object that has one.
    const std::string price = "Документы/ПоступлениеТоваров _Document67/Табличные части/Товары "
                              "_Document67_VT74/Реквизиты/Цена _Fld78\n";
    struct TCase {
        std::string args;
        std::string out; // "" for none: exit status 1
    };
    // Letter case does not matter, and a column name with the RRef ending leads to the field
    // itself. A name must match whole in both directions: _Document6 is shorter than the real name
    // and _Fld7800 is longer, and neither finds anything.
    const TCase cases[] = {
        {"_Fld78", price},
        {"_fld78", price},
        {"_Fld78RRef", price},
        // Beginnings of longer names are no match of their own.
        {"_Document6", ""},
        {"_Fld7800", ""},
        {"_Fld63_RRRef", "Константы/ЗначениеПоУмолчанию [_Consts._Fld63]_RTRef\n"},
        {"_Document67_VT74",
         "Документы/ПоступлениеТоваров _Document67/Табличные части/Товары _Document67_VT74\n"},
    };
    for (const TCase& c : cases) {
        const TShellRun run = Shell(dir, "CLI find " + demo.values + " " + c.args);
        // The expected status follows from the expected text: no output goes with 1, a found
        // object with 0.
        EXPECT_EQ(run.status, c.out.empty() ? 1 : 0) << c.args << "\n" << run.err;
        EXPECT_EQ(run.out, c.out) << c.args;
        // Finding nothing is told by the status alone, without a message, so a script can use the
        // command as a test.
        EXPECT_EQ(run.err, "") << c.args;
    }
    // --contains keeps the substring search: _Fld7 is in _Fld71, _Fld77, _Fld78...
    const TShellRun contains = Shell(dir, "CLI find --contains " + demo.values + " _Fld7");
    EXPECT_EQ(contains.status, 0);
    EXPECT_NE(contains.out.find(price), std::string::npos) << contains.out;
    // One line is printed for each match, so more than two line ends mean at least three matches,
    // where the exact search for the same text would not bring in the longer names.
    EXPECT_GT(std::count(contains.out.begin(), contains.out.end(), '\n'), 2);
    // --json prints the mapping record of the object.
    const TMappedObject* object = mapping.FindByDBName("_Fld78");
    // Has to stop the test here, since the pointer goes into the expected JSON next.
    ASSERT_NE(object, nullptr);
    const TShellRun json = Shell(dir, "CLI find --json " + demo.values + " _Fld78");
    EXPECT_EQ(json.status, 0);
    // The tool must print the same as the library does for a list holding just this object.
    EXPECT_EQ(json.out, MappingJson(std::vector<const TMappedObject*>{object}));
    // Checks literal text as well, because the comparison above would still pass if the library
    // and the tool changed together.
    EXPECT_NE(json.out.find("\"table\":\"_Document67_VT74\",\"columns\":[\"_Fld78\"]"),
              std::string::npos)
        << json.out;
}

TEST(CliScriptingTest, FindOnTheRealInfobaseMatchesWholeNames) {
    REQUIRE_REALDATA(real);
    TTempDir dir;
    // The whole path is quoted once here, as the folder of real files may hold blanks.
    const std::string base = ShellQuote(real + "/83-fitness-infobase");
    // _Fld10 is the beginning of _Fld108, which the next command does find, so a search by
    // beginnings would wrongly succeed here.
    const TShellRun none = Shell(dir, "CLI find --infobase " + base + " _Fld10");
    EXPECT_EQ(none.status, 1);
    EXPECT_EQ(none.out, "");
    // The option stands after the name, so options must be accepted behind the plain arguments
    // too.
    const TShellRun json = Shell(dir, "CLI find --infobase " + base + " _Fld108 --json");
    EXPECT_EQ(json.status, 0) << json.err;
    EXPECT_NE(json.out.find("\"name\":\"Константа.НапоминатьОТренировках\""), std::string::npos)
        << json.out;
    EXPECT_NE(json.out.find("\"table\":\"_Const107\",\"columns\":[\"_Fld108\"]"),
              std::string::npos);
}

TEST(CliScriptingTest, TranslateWritesTheEncodingItRead) {
    TTempDir dir;
    const TDemoFiles demo = Demo(dir);
    // The Russian word in the comment makes the encodings differ in more than their marks: it has
    // one byte per letter in Windows-1251 and two in UTF-8.
    const std::string sql = "SELECT T1._Fld78 FROM _Document67_VT74 T1 -- цена";
    const std::string translated =
        "SELECT T1.[Товары.Цена] FROM [Документ.ПоступлениеТоваров.ТабличнаяЧасть.Товары] T1 -- "
        "цена";
    // Puts the byte-order mark first and then two bytes for each unit. The letter "ц", 0x0446,
    // becomes 46 04 in little-endian order and 04 46 in big-endian order.
    const auto utf16 = [](const std::string& utf8, bool bigEndian) {
        std::string out = bigEndian ? "\xFE\xFF" : "\xFF\xFE";
        for (const char16_t u : Utf16Of(utf8)) {
            const char high = static_cast<char>(u >> 8), low = static_cast<char>(u & 0xFF);
            out += bigEndian ? high : low;
            out += bigEndian ? low : high;
        }
        return out;
    };
    struct TCase {
        const char* name;
        std::string in;
        std::string out;
    };
    // Input and expected output are built by the same conversion, so each pair differs only in the
    // translated names. The Windows-1251 case has no mark and must be recognised by its bytes.
    const TCase cases[] = {
        {"UTF-8", sql, translated},
        {"UTF-8 with a byte-order mark", "\xEF\xBB\xBF" + sql, "\xEF\xBB\xBF" + translated},
        {"UTF-16 LE", utf16(sql, false), utf16(translated, false)},
        {"UTF-16 BE", utf16(sql, true), utf16(translated, true)},
        {"Windows-1251", W(sql), W(translated)},
    };
    for (const TCase& c : cases) {
        const std::string file = dir.Write("q.sql", Bytes(c.in));
        // Without an option the result returns in the encoding of the input, with the byte-order
        // mark if there was one.
        const TShellRun same = Shell(dir, "CLI translate " + demo.values + " " + ShellQuote(file));
        EXPECT_EQ(same.status, 0) << c.name << "\n" << same.err;
        EXPECT_EQ(same.out, c.out) << c.name;
        // With --utf8 the result is the same for all five inputs, plain UTF-8 without a mark. The
        // text comes through standard input here, so the encoding is recognised there as well.
        const TShellRun utf8 =
            Shell(dir, "CLI translate --utf8 " + demo.values + " <" + ShellQuote(file));
        EXPECT_EQ(utf8.out, translated) << c.name;
    }
    // The length is given because the text holds a zero byte, at which a plain C string would end.
    // The mark takes two bytes and three follow, so the last unit has only half of its bytes.
    const std::string odd = dir.Write("odd.sql", Bytes(std::string("\xFF\xFE"
                                                                   "S\0E",
                                                                   5)));
    const TShellRun cut = Shell(dir, "CLI translate " + demo.values + " " + ShellQuote(odd));
    // A cut text is refused as a whole and not translated up to the break.
    EXPECT_EQ(cut.status, 1);
    EXPECT_EQ(cut.err, "Текст SQL " + odd + " в UTF-16 обрезан: нечётное число байтов\n");
}

TEST(CliScriptingTest, JsonIsStructuredAndConsistent) {
    TTempDir dir;
    const TDemoFiles demo = Demo(dir);
    // The tree: lower-case identifiers, and the database name beside the text.
    const TShellRun tree = Shell(dir, "CLI dbtree --json " + demo.values);
    EXPECT_EQ(tree.status, 0) << tree.err;
    const TMappedObject* object = DemoMapping().FindByDBName("_Fld78");
    ASSERT_NE(object, nullptr);
    // The mapping may hold the identifier in capitals, while JSON has it in lower case, so the
    // copy is lowered before it goes into the expected text.
    std::string id = object->Guid;
    // tolower is defined only for values of unsigned char and EOF, so a char must be cast before
    // the call.
    for (char& c : id)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    EXPECT_NE(tree.out.find("{\"text\":\"Цена _Fld78\",\"id\":\"" + id +
                            "\",\"dbname\":\"_Fld78\",\"children\":["),
              std::string::npos);
    EXPECT_NE(tree.out.find("\"dbname\":\"_Document67_VT74\""), std::string::npos);
    // Walks through the identifiers of three JSON outputs. The text "id":" is six characters long,
    // so the inner loop starts at the value and runs to its closing quote, failing on the first
    // capital letter.
    for (const std::string& out :
         {tree.out, Shell(dir, "CLI tree --json " + ShellQuote(demo.cf)).out,
          Shell(dir, "CLI map --json " + demo.values).out})
        for (std::size_t at = out.find("\"id\":\""); at != std::string::npos;
             at = out.find("\"id\":\"", at + 1))
            for (std::size_t i = at + 6; out[i] != '"'; ++i)
                ASSERT_FALSE(out[i] >= 'A' && out[i] <= 'Z') << out.substr(at, 50);
    // One key serves for identifiers; the same value must not appear under a second name.
    EXPECT_EQ(tree.out.find("\"guid\""), std::string::npos);
    // The list's records in the same style as the mapping's: lower case, words parted by "_".
    const std::string list = dir.Write(
        "ibases.v8i",
        Bytes("[Бухгалтерия]\r\nConnect=Srvr=\"srv1\";Ref=\"acc\";\r\n"
              "ID=ABCDEF01-0000-4000-8000-00000000000A\r\nOrderInList=1.5\r\nOrderInTree=2\r\n\r\n"
              "[Склад]\nConnect=File=\"/srv/1c/Склад\";\nID=id-2\nOrderInTree=3\n"));
    const TShellRun bases = Shell(dir, "CLI bases --json " + ShellQuote(list));
    EXPECT_EQ(bases.status, 0) << bases.err;
    // For the two order fields only the key is looked for, not the number, so the way numbers are
    // written can change without breaking this test.
    for (const char* key : {"\"is_server\":true", "\"order_in_list\":", "\"order_in_tree\":",
                            "\"id\":\"abcdef01-0000-4000-8000-00000000000a\""})
        EXPECT_NE(bases.out.find(key), std::string::npos) << key << "\n" << bases.out;
}

TEST(CliScriptingTest, MapWritesTheDelimiterOfARussianSpreadsheet) {
    TTempDir dir;
    const TDemoFiles demo = Demo(dir);
    // The semicolon is quoted because the shell would otherwise end the command there.
    const TShellRun semicolons = Shell(dir, "CLI map --csv --delimiter ';' " + demo.values);
    EXPECT_EQ(semicolons.status, 0) << semicolons.err;
    EXPECT_EQ(semicolons.out, MappingCsv(DemoMapping(), ';'));
    // Pins the heading literally: the byte-order mark comes first, so that a spreadsheet reads the
    // text as UTF-8, and the row ends with CR LF.
    EXPECT_EQ(semicolons.out.rfind("\xEF\xBB\xBFВид;Имя 1С;Синоним;Идентификатор;Таблица SQL;"
                                   "Колонки SQL;Тип значения\r\n",
                                   0),
              0u);
    // A cell with a semicolon is quoted; the commas of composite columns then need no quotes.
    EXPECT_NE(semicolons.out.find(";_Fld63_TYPE, _Fld63_N, "), std::string::npos);
    // Naming a delimiter is enough to get CSV; leaving out --csv must not change the output.
    EXPECT_EQ(Shell(dir, "CLI map --delimiter=';' " + demo.values).out, semicolons.out);
    // A delimiter must be a single character, so two and none are refused, and it has no meaning
    // for JSON. All three are mistakes in the command line, hence 2.
    for (const std::string wrong : {"--delimiter ';;'", "--delimiter ''", "--json --delimiter ';'"})
        EXPECT_EQ(Shell(dir, "CLI map " + wrong + " " + demo.values).status, 2) << wrong;
}

TEST(CliScriptingTest, ErrorsSayWhichFileAndWhatToDo) {
    TTempDir dir;
    const TDemoFiles demo = Demo(dir);
    const std::string text = dir.Write("notes.txt", Bytes("просто текст"));
    // Readable text in the brace notation, put where the tool expects compressed data, so that
    // unpacking fails within the first bytes.
    const std::string names = dir.Write(
        "dbnames.txt", Bytes("{1,\r\n{cccccccc-0000-4000-8000-000000000001,\"Enum\",7}\r\n}"));
    struct TCase {
        std::string line;
        int status;
        std::string err;
    };
    // Each message says what is wrong, with which file, and where possible what to do instead. A
    // configuration file given to dbtree as an option value is a wrong input, status 1; given as a
    // plain argument it is a wrong command line, status 2; both point to the tree command.
    const TCase cases[] = {
        {"CLI dbtree --metadata " + ShellQuote(names) + " --dbnames " + ShellQuote(names), 1,
         "data error — байт 5 сжатых данных, значение metadata из файла " + names + "\n"},
        {"CLI dbtree --metadata " + ShellQuote(demo.cf) + " --dbnames " + ShellQuote(demo.dbnames),
         1,
         "Файл " + demo.cf +
             " — файл конфигурации, а не значения, хранимые в информационной базе\n"
             "Его дерево печатает команда tree: mirovar-cli tree " +
             demo.cf + "\n"},
        {"CLI dbtree " + ShellQuote(demo.cf), 2,
         "Команда dbtree читает значения, хранимые в информационной базе; дерево файла "
         "конфигурации печатает команда tree: mirovar-cli tree " +
             demo.cf + " (см. mirovar-cli --help)\n"},
        {"CLI bases " + ShellQuote(text), 1,
         "Файл " + text +
             " не является списком информационных баз: в нём нет ни одной записи\n"
             "Список баз - файл ibases.v8i или v8ib.lst, записи вида [Имя] с Connect=...\n"},
        {"CLI tree " + ShellQuote(text), 1,
         "Неверный формат файла!\nФайл " + text +
             ": это не контейнер 1С:Предприятия 8; откройте файл конфигурации (*.cf), внешней "
             "обработки (*.epf) или отчёта (*.erf)\n"},
        {"CLI tree " + ShellQuote(demo.dbnames), 1,
         "Неверный формат файла!\nФайл " + demo.dbnames +
             ": это текст в скобочной записи 1С, а не контейнер; откройте файл конфигурации "
             "(*.cf), внешней обработки (*.epf) или отчёта (*.erf)\n"},
        {"CLI tree " + ShellQuote(dir.Path("absent.cf")), 1,
         "Не найден файл: " + dir.Path("absent.cf") + "\nВ папке " +
             dir.Path(".").substr(0, dir.Path(".").size() - 2) +
             " нет файла absent.cf: проверьте имя файла\n"},
        {"CLI tree " + ShellQuote(dir.Path("no/such/absent.cf")), 1,
         "Не найден файл: " + dir.Path("no/such/absent.cf") + "\nНет папки " + dir.Path("no/such") +
             ": проверьте путь к файлу\n"},
    };
    // The messages are compared whole, so a change of wording, punctuation or line ends in the
    // tool has to be repeated in the cases above. Where only the file is missing the advice is
    // about its name; where the folder is missing too, it is about the path.
    for (const TCase& c : cases) {
        const TShellRun run = Shell(dir, c.line);
        EXPECT_EQ(run.status, c.status) << c.line;
        EXPECT_EQ(run.err, c.err) << c.line;
    }
}

TEST(CliScriptingTest, OpeningErrorsOfTheRealFilesExplainThem) {
    REQUIRE_REALDATA(real);
    TTempDir dir;
    // The second entry is used again after the loop by its index, so the order of the entries
    // matters. The path of the real folder is part of that message, which is why it is built at
    // run time.
    const std::pair<std::string, std::string> cases[] = {
        {"80-ГенерацияUNDEF.epf",
         "Не найден узел описания задачи!\nВ описании метаданных нет конфигурации: так выглядит "
         "внешняя обработка или внешний отчёт (*.epf, *.erf), открытые как конфигурация; "
         "откройте файл конфигурации (*.cf) или выгрузите её из конфигуратора\n"},
        {"empty-container.cf",
         "Длина потока недостаточна для чтения заголовка параграфа! — страница оглавления по "
         "смещению 16\nФайл " +
             real +
             "/empty-container.cf — пустой контейнер: в нём нет ни одного элемента, открывать "
             "нечего; сохраните конфигурацию заново\n"},
    };
    // Both files can be read, yet neither gives a tree, so the status is 1 and the message must
    // explain the cause beyond the low-level error.
    for (const auto& [file, err] : cases) {
        const TShellRun run = Shell(dir, "CLI tree " + ShellQuote(real + "/" + file));
        EXPECT_EQ(run.status, 1) << file;
        EXPECT_EQ(run.err, err) << file;
    }
    // The listing of the empty container says so too.
    EXPECT_EQ(Shell(dir, "CLI list " + ShellQuote(real + "/empty-container.cf")).err,
              cases[1].second);
}

} // namespace
} // namespace mirovar::test
