/*
 * Builds the help and version texts of the command line from one table of commands, each described
 * in English and in Russian. HelpText sets the whole table between a head and a tail, while
 * CommandHelp takes the one row whose name matches; both return a string and print nothing. The
 * language is a flag from the caller, which RussianLocale can supply from the environment, so the
 * functions that build text never read the environment themselves. The table is constant, so no
 * call depends on an earlier one.
 */
#include "Help.h"

#include <cstdlib>

namespace mirovar::cli {

namespace {

// One row of the table below. Rows are filled by position and all four fields are C strings, so a
// swapped English and Russian text would still compile and show only in the printed help. The
// order of the rows is the order of the commands in the full help.
struct TCommandHelp {
    // Compared exactly, case included, with the name CommandHelp is given: "dbtree" finds its row,
    // "DBTree" finds none.
    const char* Name;
    // Starts with the command's name but not the program's, which CommandHelp puts in front. A
    // long usage carries its own line breaks and six spaces of indent, since it is added to the
    // output in one piece; the six match the indent AppendCommand gives the description.
    const char* Usage;
    // Whole lines without indent, each ended by \n, the last one too. The loop of AppendCommand
    // depends on that final line end, and so does the blank line before the closing note of
    // CommandHelp.
    const char* English;
    // Follows the same rules as English. Option names and words such as FILE, NAME and OUT stay as
    // they are in Usage, which both languages share.
    const char* Russian;
};

// clang-format off
const TCommandHelp kCommands[] = {
    {"list", "list FILE [-o OUT]",
     "Prints the element listing of the container: one line per entry of its table\n"
     "of contents, in file order: the element name, two spaces, then\n"
     "[header offset] [data offset] as 8 upper-case hexadecimal digits each.\n",
     "Печатает список элементов контейнера: по строке на запись его оглавления, в\n"
     "порядке файла: имя элемента, два пробела, затем [смещение заголовка]\n"
     "[смещение данных], по 8 шестнадцатеричных цифр.\n"},
    {"extract", "extract FILE NAME [-o OUT] [--inflate]",
     "Writes the data of the element NAME (found ignoring the case of ASCII\n"
     "letters) to OUT, or to standard output without -o. With --inflate the data\n"
     "are inflated (raw DEFLATE) first.\n",
     "Записывает данные элемента NAME (имя сравнивается без учёта регистра латинских\n"
     "букв) в OUT или без -o на стандартный вывод. С --inflate данные сначала\n"
     "распаковываются (raw DEFLATE).\n"},
    {"tree", "tree FILE.cf [--all] [--json] [--log] [-o OUT]",
     "Prints the metadata tree of a configuration file as the metadata window shows\n"
     "it: one node per line, two spaces of indent per level; with --json as nested\n"
     "objects {\"text\", \"id\" (objects only), \"children\"}. With --all every\n"
     "section (catalogs, registers, plans...), as the window's \"Все разделы\".\n",
     "Печатает дерево метаданных файла конфигурации, как его показывает окно\n"
     "метаданных: узел на строку, два пробела отступа на уровень; с --json вложенными\n"
     "объектами {\"text\", \"id\" (только у объектов), \"children\"}. С --all все\n"
     "разделы (справочники, регистры, планы...), как кнопка окна \"Все разделы\".\n"},
    {"dbtree",
     "dbtree (--metadata FILE --dbnames FILE | --infobase PATH) [--name NAME] [--json]\n"
     "      [--log] [-o OUT]",
     "Prints the tree with database names that a processing run builds from the two\n"
     "values stored in an infobase: the config row \"metadata\" as stored (raw\n"
     "DEFLATE; for 8.1 and later the container of its element rows, as sql --dump\n"
     "writes it) and the params row \"DBnames\" as stored. --infobase PATH reads\n"
     "them from an infobase: its tables kept as folders (PATH/config/<filename>, one\n"
     "file per row, and PATH/params/DBNames), a file infobase (PATH a .1CD file,\n"
     "read-only and without a lock), or the folder of a file infobase, which holds\n"
     "its 1Cv8.1CD (the File=\"...\" of the infobase list). A configuration\n"
     "repository (1cv8ddb.1CD) is refused. NAME is the infobase name shown in the\n"
     "top node. With --json the nodes with a database name carry it as \"dbname\".\n"
     "map, views, translate and find take --infobase PATH as well.\n"
     "With --log the steps of the flow also go to standard error.\n",
     "Печатает дерево с именами в базе данных, которое обработка строит из двух\n"
     "значений, хранимых в информационной базе: строки \"metadata\" таблицы config как\n"
     "она хранится (raw DEFLATE; для 8.1 и позже контейнер строк её элементов, как его\n"
     "пишет sql --dump) и строки \"DBnames\" таблицы params. --infobase PATH читает их\n"
     "из информационной базы: её таблиц в папках (PATH/config/<filename>, по файлу\n"
     "на строку, и PATH/params/DBNames), файловой базы (PATH - файл .1CD, только\n"
     "чтение, без блокировки) или папки файловой базы с её 1Cv8.1CD (File=\"...\"\n"
     "списка баз). Хранилище конфигурации (1cv8ddb.1CD) не принимается. NAME - имя\n"
     "базы в верхнем узле. С --json узлы с именем в базе данных несут его в \"dbname\".\n"
     "map, views, translate и find тоже принимают --infobase PATH.\n"
     "С --log шаги обработки выводятся и в стандартный поток ошибок.\n"},
    {"sql",
     "sql [--server S] [--port P] [--database D] [--user U] [--trusted] [--postgresql]\n"
     "      [--odbc CONNECTION-STRING] [--name NAME] [--dump DIR] [--json] [--log]\n"
     "      [--query-timeout SECONDS] [--map [--csv|--json] | --views | --translate FILE]\n"
     "      [-o OUT]",
     "Connects to an infobase on Microsoft SQL Server (through FreeTDS or Microsoft's\n"
     "ODBC driver) or, with --postgresql, on PostgreSQL (psqlODBC), as the SQL window\n"
     "does, reads the two stored values and prints the tree with database names as\n"
     "dbtree does. --trusted uses Windows authentication (Kerberos); --odbc takes an\n"
     "ODBC connection string as typed, in place of the other connection options.\n"
     "The password comes from the environment variable MIROVAR_PASSWORD, or is asked\n"
     "for without echo when standard input is a terminal; never from the command\n"
     "line. Values reach the driver as typed, in any script. A login gives up after\n"
     "15 seconds, a statement after --query-timeout SECONDS (60; 0: never). --dump\n"
     "DIR writes the two values as read to DIR/metadata and DIR/DBNames (what dbtree\n"
     "reads). --map and --views print what map and views do, the views made against\n"
     "the columns the infobase's tables really have; --translate FILE what translate\n"
     "does, in the dialect of the server.\n",
     "Соединяется с информационной базой на Microsoft SQL Server (через FreeTDS или\n"
     "ODBC-драйвер Microsoft) или с --postgresql на PostgreSQL (psqlODBC), как окно\n"
     "SQL, читает два хранимых значения и печатает дерево с именами в базе данных, как\n"
     "dbtree. --trusted - проверка подлинности Windows (Kerberos); --odbc - строка\n"
     "соединения ODBC как она есть, вместо остальных параметров соединения. Пароль\n"
     "берётся из переменной окружения MIROVAR_PASSWORD или запрашивается без эха,\n"
     "когда стандартный ввод - терминал; из командной строки - никогда. Значения\n"
     "доходят до драйвера как набраны, в любой письменности. Вход ждёт 15 секунд,\n"
     "запрос - --query-timeout SECONDS (60; 0 - без предела). --dump DIR записывает\n"
     "оба значения как прочитаны в DIR/metadata и DIR/DBNames (их читает dbtree).\n"
     "--map и --views печатают то же, что map и views, представления - по колонкам,\n"
     "которые есть у таблиц базы; --translate FILE - то же, что translate, в диалекте\n"
     "сервера.\n"},
    {"map",
     "map (--metadata FILE --dbnames FILE | --infobase PATH) [--csv [--delimiter C]|--json]\n"
     "      [-o OUT] [--log]",
     "Prints the mapping of every object with a database name: its kind, full 1C\n"
     "name, synonym, identifier, SQL table, SQL columns and value type; CSV (UTF-8\n"
     "with a byte-order mark, RFC 4180) or JSON. --delimiter ';' parts the fields\n"
     "with a semicolon, as a spreadsheet of a Russian locale opens them at once.\n"
     "\"? \" stands for a name that DBnames does not give.\n",
     "Печатает соответствие имён каждого объекта с именем в базе данных: вид, полное\n"
     "имя 1С, синоним, идентификатор, таблицу SQL, колонки SQL и тип значения; CSV\n"
     "(UTF-8 с меткой порядка байтов, RFC 4180) или JSON. --delimiter ';' разделяет\n"
     "поля точкой с запятой: так таблицу сразу открывает электронная таблица с\n"
     "русскими региональными настройками. \"? \" стоит вместо имени, которого нет в\n"
     "DBnames.\n"},
    {"views",
     "views (--metadata FILE --dbnames FILE | --infobase PATH) [--postgresql] [-o OUT]\n"
     "      [--log]",
     "Prints the script that creates one SQL view per table, named by its 1C name,\n"
     "its columns named by theirs, for Microsoft SQL Server or PostgreSQL, from the\n"
     "standard layout of the tables.\n",
     "Печатает скрипт, создающий по SQL-представлению на таблицу с её именем 1С и\n"
     "колонками под их именами, для Microsoft SQL Server или PostgreSQL, по\n"
     "стандартному составу колонок таблиц.\n"},
    {"translate",
     "translate (--metadata FILE --dbnames FILE | --infobase PATH) [--postgresql] [--utf8]\n"
     "      [-o OUT] [--log] [SQL-FILE]",
     "Reads SQL text (a statement from a trace, say) from SQL-FILE or standard input\n"
     "and prints it with every table and column name that the mapping knows replaced\n"
     "by its 1C name in the dialect's quotes ([...], or \"...\" with --postgresql):\n"
     "_Reference12 -> [Справочник.Номенклатура], T1._Fld345 -> T1.[Номенклатура.Артикул].\n"
     "Literals, comments and unknown names stay as they are; the statement of a call\n"
     "of sp_executesql or sp_prepexec is translated inside its literal. The text may\n"
     "be UTF-8 (with or without a byte-order mark), UTF-16 with a byte-order mark or\n"
     "Windows-1251; it is written in the same encoding, or with --utf8 in UTF-8.\n",
     "Читает текст SQL (например, запрос из трассировки) из SQL-FILE или стандартного\n"
     "ввода и печатает его, заменив каждое известное соответствию имя таблицы и колонки\n"
     "его именем 1С в кавычках диалекта ([...] или с --postgresql \"...\"):\n"
     "_Reference12 -> [Справочник.Номенклатура], T1._Fld345 -> T1.[Номенклатура.Артикул].\n"
     "Литералы, комментарии и неизвестные имена остаются как есть; запрос вызова\n"
     "sp_executesql или sp_prepexec переводится внутри литерала. Текст может быть в\n"
     "UTF-8 (с меткой порядка байтов или без), UTF-16 с меткой или Windows-1251;\n"
     "он записывается в той же кодировке, с --utf8 - в UTF-8.\n"},
    {"find",
     "find (--metadata FILE --dbnames FILE | --infobase PATH) [--contains] [--json]\n"
     "      [-o OUT] [--log] TEXT",
     "Prints the path of every node of the tree with database names (as dbtree\n"
     "prints it) that TEXT names, one per line, the texts joined with \"/\". A\n"
     "database name (_Fld345, _Reference12_VT34, _Fld345RRef, _Fld345_TYPE) finds\n"
     "the object it is the whole name of; other text, or any with --contains, the\n"
     "nodes whose text contains it, ignoring case. With --json the mapping records\n"
     "of the objects found, as map --json prints them. Nothing found: exit status 1.\n",
     "Печатает путь каждого узла дерева с именами в базе данных (как его печатает\n"
     "dbtree), который называет TEXT, по строке на узел, тексты через \"/\". Имя в\n"
     "базе данных (_Fld345, _Reference12_VT34, _Fld345RRef, _Fld345_TYPE) находит\n"
     "объект, чьё это полное имя; другой текст или любой с --contains - узлы, текст\n"
     "которых его содержит, без учёта регистра. С --json - записи соответствия\n"
     "найденных объектов, как их печатает map --json. Ничего не найдено - код 1.\n"},
    {"bases", "bases [FILE] [--json] [-o OUT]",
     "Prints the tree of the infobase list window for the list FILE, or for the\n"
     "first list found: $USERPROFILE/Application Data/1C/1Cv8/v8ib.lst,\n"
     "~/.1C/1cestart/ibases.v8i, then the Windows profile of ~/.wine. With --json\n"
     "one object {\"server\": [...], \"file\": [...], \"web\": [...]} of the infobases' records.\n",
     "Печатает дерево окна списка информационных баз для списка FILE или первого\n"
     "найденного: $USERPROFILE/Application Data/1C/1Cv8/v8ib.lst,\n"
     "~/.1C/1cestart/ibases.v8i, затем профиль Windows в ~/.wine. С --json - объект\n"
     "{\"server\": [...], \"file\": [...], \"web\": [...]} с записями баз.\n"},
};
// clang-format on

constexpr const char* kEnglishHead =
    "Usage: mirovar-cli COMMAND [ARGUMENTS]\n"
    "\n"
    "Reads the containers of 1C:Enterprise 8 (configuration files *.cf, external data\n"
    "processors *.epf and the like) and the stored values of infobases.\n"
    "\n"
    "Commands:\n";
// Ends right after the heading of the command list, as the English head does, so that the first
// command starts on a line of its own. The two heads say the same and have to be changed together.
constexpr const char* kRussianHead =
    "Использование: mirovar-cli КОМАНДА [АРГУМЕНТЫ]\n"
    "\n"
    "Читает контейнеры 1С:Предприятия 8 (файлы конфигурации *.cf, внешние обработки\n"
    "*.epf и подобные) и значения, хранимые в информационных базах.\n"
    "\n"
    "Команды:\n";

// The entries at the top are not rows of kCommands: their indents of two and six spaces are typed
// by hand to line up with what AppendCommand produces, and CommandHelp finds nothing for them. The
// doubled backslash prints a backslash and an n instead of breaking the line.
constexpr const char* kEnglishTail =
    "  COMMAND --help, --help, -h\n"
    "      Shows the help of the command, or this text.\n"
    "  --version\n"
    "      Shows the version.\n"
    "\n"
    "Every FILE may be \"-\" for standard input, or a pipe. -o OUT writes the output to\n"
    "OUT whole or not at all; -o - is standard output. --name=value is --name value;\n"
    "\"--\" ends the options.\n"
    "Output is UTF-8 with \\n line ends. On an error the message goes to standard error\n"
    "as one line (and a line of what to do, where there is one), nothing is written to\n"
    "standard output or OUT, and the exit status is 1; a usage error exits with 2.\n"
    "dbtree and sql print a tree whose database names DBnames does not give, then exit 1\n"
    "with the reason on standard error.\n"
    "Configuration files of 8.0 to 8.3 are read, the 8.3.16+ format (64-bit containers) too.\n";
// Has to promise the same as the English tail, exit statuses included. In "-o - -" the first
// hyphen is the argument and the second is the dash of the Russian sentence.
constexpr const char* kRussianTail =
    "  КОМАНДА --help, --help, -h\n"
    "      Показывает справку по команде или этот текст.\n"
    "  --version\n"
    "      Показывает версию.\n"
    "\n"
    "Любой FILE может быть \"-\" (стандартный ввод) или каналом. -o OUT записывает вывод\n"
    "в OUT целиком или не записывает вовсе; -o - - стандартный вывод. --name=value\n"
    "равно --name value; \"--\" заканчивает параметры.\n"
    "Вывод - UTF-8 с концами строк \\n. При ошибке сообщение одной строкой (и строкой о\n"
    "том, что делать, где она есть) идёт в стандартный поток ошибок, на стандартный\n"
    "вывод и в OUT ничего не пишется, код завершения 1; ошибка вызова - код 2.\n"
    "dbtree и sql печатают дерево, имён в базе данных которого DBnames не даёт, и\n"
    "завершаются с кодом 1, причина - в стандартном потоке ошибок.\n"
    "Читаются файлы конфигурации 8.0-8.3, и формата 8.3.16+ (64-битные контейнеры).\n";

// Adds one command to the full help, its usage two spaces in and its description six. The
// description is stored without indent because CommandHelp prints the same text flush left, so the
// indent is put in here, line by line.
void AppendCommand(std::string& out, const TCommandHelp& command, bool russian) {
    out += "  ";
    out += command.Usage;
    out += "\n";
    const std::string_view text = russian ? command.Russian : command.English;
    // Each pass takes one line, from `at` through its \n. For "ab\ncd\n" the passes start at 0 and
    // 3, then `at` becomes 6, the size, and the loop ends. An empty text adds nothing.
    for (std::size_t at = 0; at < text.size();) {
        // Without a final \n in the text, find would return npos, end + 1 would wrap to 0 and the
        // loop would start over without end. Every text in the table ends in \n, and a new one has
        // to as well.
        const std::size_t end = text.find('\n', at);
        out += "      ";
        // The + 1 keeps the line end in the piece: a line that starts at 0 with its \n at 2 takes
        // 3 characters, so no line end is added separately.
        out += text.substr(at, end - at + 1);
        at = end + 1;
    }
}

} // namespace

// The first of the three variables with a value decides alone: LC_ALL=C beside LANG=ru_RU.UTF-8
// gives false, LANG=ru_RU.UTF-8 by itself gives true. The environment is read anew at each call.
bool RussianLocale() {
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* value = std::getenv(name);
        // An empty value counts as unset, and the next variable is asked. rfind from position 0
        // can match only at the start, which makes it a prefix test: "ru" and "ru_RU.UTF-8" pass,
        // "en_RU" does not. Case counts, so "RU" fails.
        if (value && *value) return std::string_view(value).rfind("ru", 0) == 0;
    }
    // None of the three variables has a value, which leaves English.
    return false;
}

// The same flag goes to the head, the rows and the tail, so the languages do not mix; only Usage
// is common to both. A row added to kCommands appears here and in CommandHelp without another
// change.
std::string HelpText(bool russian) {
    std::string out = russian ? kRussianHead : kEnglishHead;
    for (const TCommandHelp& command : kCommands)
        AppendCommand(out, command, russian);
    // The parentheses are needed because + binds tighter than the conditional operator.
    return out + (russian ? kRussianTail : kEnglishTail);
}

// Searches the table from the top and stops at the first match, so a second row of the same name
// would show in HelpText but never here.
std::string CommandHelp(std::string_view name, bool russian) {
    for (const TCommandHelp& command : kCommands) {
        if (name != command.Name) continue;
        // The usage goes on along this same line; its continuation lines keep their own six
        // spaces.
        std::string out = russian ? "Использование: mirovar-cli " : "Usage: mirovar-cli ";
        out += command.Usage;
        // The first \n ends the usage, the second leaves a blank line before the description.
        out += "\n\n";
        out += russian ? command.Russian : command.English;
        // The description has already ended its last line, so the leading \n makes a blank line.
        // The note repeats a rule from the tail of the full help, which is not part of this text.
        out += russian ? "\nФайл \"-\" - стандартный ввод; -o - - стандартный вывод.\n"
                       : "\nA FILE of \"-\" is standard input; -o - is standard output.\n";
        return out;
    }
    // Empty means that no row has this name. A match holds at least its usage line, so a caller
    // can tell the two apart by empty().
    return {};
}

// Ends with a line end, as the help texts do, so it can be written out as it is.
std::string VersionText() {
    // The std::string has to come first, since + does not join two plain C strings. The macro has
    // to expand to text such as a string literal; a bare number would not compile.
    return std::string("mirovar-cli ") + MIROVAR_CLI_VERSION + "\n";
}

} // namespace mirovar::cli
