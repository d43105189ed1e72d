#pragma once
// The commands of mirovar-cli that read files (list, extract, tree, dbtree) and what every
// command shares: its options, where it writes, and the one line an error becomes.

#include "TreeOutput.h"
#include "sqlbase/SQLBaseRun.h"
#include "tree/DisplayTree.h"

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace mirovar::cli {

// Where a command writes: standard output and standard error, or buffers for the fuzz target.
class TCliStreams {
public:
    virtual ~TCliStreams() = default;
    virtual void Out(std::string_view bytes) = 0;
    virtual void Err(std::string_view bytes) = 0;
    // Takes what a command built, once its output is written. The standard streams keep it
    // until the process ends, which spares releasing a large tree just before the exit;
    // other streams let it go at once.
    virtual void Keep(std::shared_ptr<const void> built) { built.reset(); }
    // What was written so far stands, though the command fails next (a tree printed without
    // database names): an output file is written now.
    virtual void Commit() {}

    // What a run asked the user to notice (Windows-1251): told at the start of the line of the
    // error that ends the command, so that the error stays one line, or on a line of its own
    // when the command ends well.
    std::string Notice;
};

// Standard output and standard error.
TCliStreams& StandardStreams();

void WriteAll(int fd, const void* data, std::size_t size);

// A usage mistake (an unknown command or option, a missing argument): exit status 2.
class EUsageError : public EMirovarError {
public:
    using EMirovarError::EMirovarError;
};

// A usage mistake: reported like any error, with a pointer to --help, and exit status 2.
[[noreturn]] void FailUsage(const std::string& utf8);

// The local time as hh:mm:ss.zzz, with `separator` between the hours, minutes and seconds.
std::string LocalTime(char separator);

// One line (Windows-1251) to standard error, as UTF-8 with its control characters escaped.
void WriteError(const std::string& win1251, TCliStreams& streams = StandardStreams());
// A log line to standard error: `prefix` (the time stamp and its tab) as it is, the text
// escaped like a message.
void WriteLogLine(const std::string& prefix, const std::string& win1251,
                  TCliStreams& streams = StandardStreams());

// Options shared by the tree commands.
struct TTreeOptions {
    bool json = false;
    bool log = false;
    std::vector<std::string> positional;
    std::vector<std::pair<std::string, std::string>> values;
    // The flags of `flagOptions` given.
    std::vector<std::string> flags;

    bool Flag(std::string_view name) const;
};

// --json and --log, the options of `valueOptions` with their value (as the next argument,
// or a long one as --name=value), the flags of `flagOptions`; "-" is an argument (standard
// input), and everything after "--" is one. Anything else beginning with "-" is a usage error.
TTreeOptions ParseTreeOptions(const std::vector<std::string>& args,
                              const std::vector<std::string>& valueOptions,
                              const std::vector<std::string>& flagOptions = {});

// Runs `body` with the streams its output goes to: those given, or with -o FILE a buffer that
// is written to FILE whole once the body ends (or commits), nothing on an error. "-o -" is
// standard output.
int WithOutput(const TTreeOptions& options, TCliStreams& streams,
               const std::function<int(TCliStreams&)>& body);
// The last value given for `name`, or nullptr.
const std::string* OptionValue(const TTreeOptions& options, std::string_view name);

void PrintTree(const TDisplayNode& root, bool json, TCliStreams& streams = StandardStreams(),
               const TNodeDBName& dbname = {});

// The log of a processing run: kept, so that a run that built no tree can say why, and with
// `echo` copied to standard error as the SQL window writes it.
class TRunLog {
public:
    explicit TRunLog(bool echo, TCliStreams& streams = StandardStreams());
    void operator()(const std::string& line);
    // The line that ended the run before its tree ("Не найден корневой блок", "Не найдено
    // описание метаданных"), or empty.
    const std::string& StopReason() const { return stopReason_; }

private:
    bool echo_;
    TCliStreams* streams_;
    std::string stopReason_;
};

// The events of a processing run on the command line: its lines to `log`, and what the
// window shows in a message box to standard error (the run goes on).
TSQLBaseRun::TEvents RunEvents(TRunLog& log, TCliStreams& streams = StandardStreams());

// The value options of the commands that read the stored values of an infobase: the two
// files, or an infobase (the folder form of its tables, or a file infobase).
inline const std::vector<std::string> kStoredValueOptions{"--metadata", "--dbnames", "--infobase"};
// Whether the options name the stored values: --metadata FILE and --dbnames FILE, or
// --infobase PATH alone.
bool HasStoredValues(const TTreeOptions& options);
// Runs the processing on what they name: the files with the opening and closing lines of
// the stream-file window when `framed`, an infobase always with its own.
void ProcessStoredValues(TSQLBaseRun& run, const TTreeOptions& options, bool framed = false);

// Prints a run's tree in text to `streams` as the run comes to its parts, straight from the
// model (TSQLBaseRun::SetTreePrinter): the same text as PrintRunTree prints of a tree built.
class TStraightRunTree : public TSQLBaseRun::TTreePrinter {
public:
    explicit TStraightRunTree(TCliStreams& streams) : streams_(streams) {}
    void Sections(std::string_view top, const TMetaConfig& config,
                  const TSectionsTreeNames& names) override;
    void Extensions(const std::vector<TExtensionTree>& extensions,
                    const TSectionsTreeNames& names) override;
    // Whether a tree went out.
    bool Printed() const { return printed_; }

private:
    TCliStreams& streams_;
    bool printed_ = false;
};

// Prints the tree with database names of a run. A run that stopped at its top node fails
// with the reason its log gave, and prints nothing; a tree without database names is
// printed, then fails with the run's warning. With `printed` the tree went out already as
// the run built it (TStraightRunTree): only the failures are left.
void PrintRunTree(const TSQLBaseRun& run, const TRunLog& log, bool json,
                  TCliStreams& streams = StandardStreams(), bool printed = false);

// Runs `process`, the run printing its text tree to `streams` as it comes to it
// (TStraightRunTree), then `check`, then what PrintRunTree fails on.
void ProcessPrintingTree(TSQLBaseRun& run, const TRunLog& log, TCliStreams& streams,
                         const std::function<void()>& process,
                         const std::function<void()>& check = {});

int List(const std::vector<std::string>& args, TCliStreams& streams = StandardStreams());
int Extract(const std::vector<std::string>& args, TCliStreams& streams = StandardStreams());
int Tree(const std::vector<std::string>& args, TCliStreams& streams = StandardStreams());
int DBTree(const std::vector<std::string>& args, TCliStreams& streams = StandardStreams());

// Runs a command and turns whatever it throws into its message line on standard error, and
// the line of what to do after it where the error has one; returns the exit status: the
// command's, 1 for an error, 2 for a usage error.
int RunReporting(const std::function<int()>& command, TCliStreams& streams = StandardStreams());

} // namespace mirovar::cli
