#pragma once
// The processing run of the SQL window without its widgets: the two stored values (the
// compressed configuration, or the rows of its elements, and the DBnames text), read from a
// source, become links, a model and the tree with database names, with the log lines of
// every step.

#include "container/MemoryStream.h"
#include "dbnames/DBMapping.h"
#include "dbnames/MetaLinks.h"
#include "dbnames/ReferencedTypes.h"
#include "meta/ConfigOpening.h"
#include "meta/MetaConfig.h"
#include "sqlbase/BaseInfo.h"
#include "sqlbase/stored/InfobaseSource.h"
#include "tree/DisplayTree.h"
#include "viewer/SectionsTree.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mirovar {

class TSQLBaseRun {
public:
    struct TEvents {
        std::function<void(const std::string&)> Log;    // one plain log line, Windows-1251
        std::function<void(const std::string&)> Notify; // needs the user's attention; goes on
        std::function<void(int)> Progress;              // model build, 0..100
        // A line of the log that says the run failed or its tree is faulty: that it could
        // not connect, or that the tree has no database names (see Warning()); it goes to
        // Log when this is not set.
        std::function<void(const std::string&)> Warning = {};
    };

    // Takes the tree's sections and extensions as the run comes to them, in place of building
    // them below the top node: a caller that prints the tree and needs nothing else of it
    // spares the whole display tree. Everything else of the run, its log lines, name lines
    // and warning included, stays as it is.
    class TTreePrinter {
    public:
        virtual ~TTreePrinter() = default;
        // The top node's text, then the sections below it.
        virtual void Sections(std::string_view top, const TMetaConfig& config,
                              const TSectionsTreeNames& names) = 0;
        // The extensions' group below the top node, after the sections (AddExtensions).
        virtual void Extensions(const std::vector<TExtensionTree>& extensions,
                                const TSectionsTreeNames& names) = 0;
    };

    explicit TSQLBaseRun(TEvents events);

    // The infobase name shown in the top node.
    void SetBaseName(std::string name) { baseName_ = std::move(name); }
    // Null: the tree is built (the default). The printer must outlive the runs it takes.
    void SetTreePrinter(TTreePrinter* printer) { printer_ = printer; }
    // Where the two values go as read (files `metadata` and `DBNames`, as WritePrivateFile
    // writes them: the folder closed to others, no symbolic link followed, each file 0600,
    // whole or not at all); empty writes nothing.
    void SetDumpFolder(std::string dir) { dumpFolder_ = std::move(dir); }

    // The whole processing of "Обработка": the opening log lines of the infobase, then
    // RunProcessing over `source` for a server, or for a file infobase the reading of its
    // Location as OpenStoredValues opens it (the line of changes saved and not applied, when
    // there are any), then the closing lines with the time it took. Errors other than a
    // failed connection to a server pass on.
    void Process(const TBaseInfo& base, TInfobaseSource& source);
    // The run over a server: connect, read both values, process them, disconnect, each step
    // logged; a failed connection is logged and ends it quietly.
    void RunProcessing(TInfobaseSource& source);
    // The run of the stream-file window: the opening line, the two files named, both read
    // whole (an error naming the file when one cannot be read, before anything is processed),
    // processed, then the closing lines with the time it took. Paths are in the system's
    // encoding.
    void ProcessFiles(const std::string& metadataPath, const std::string& dbnamesPath);
    // The run of an infobase that a path names (OpenStoredValues): its tables kept as folders,
    // a file infobase (*.1CD) or a folder holding one. The opening line names the folder or
    // the file, then both values are read and processed, then the closing lines.
    void ProcessInfobase(const std::string& path);
    // Everything a run does with two values read already, from "Получаем метаданные" on. The
    // values are taken over: the configuration value goes once it is inflated, and a DBnames
    // value that is its own text becomes the DBnames text.
    void ProcessStoredValues(TBytes configValue, TBytes dbnamesValue);

    // Whether the last run could not connect, and the driver's message then.
    bool ConnectFailed() const { return connectFailed_; }
    const std::string& ConnectError() const { return connectError_; }
    // Why the last tree shows no database names, as its log line says it (Windows-1251): the
    // DBNames value was missing, empty or undecodable, or it named no object of the
    // configuration. Empty when the tree has them, or when no tree was built.
    const std::string& Warning() const { return warning_; }
    // A file infobase chosen in the infobase list; a record typed by hand is never one.
    static bool IsFileInfobase(const TBaseInfo& base);
    // A duration as a time of day, H:MM:SS ("0:00:07").
    static std::string FormatElapsed(double seconds);

    // How many trees this run object has begun to build: a window tells by it whether a
    // run replaced the tree.
    std::size_t TreeBuilds() const { return treeBuilds_; }
    // The invisible root: its one child is the top node "Метаданные: " + base name.
    const TDisplayNode& Tree() const { return tree_; }
    TDisplayNode& Tree() { return tree_; }
    const TLinksList& Links() const { return *links_; }
    const TMetaConfig* Config() const { return opened_.Config.get(); }
    const TRefTypesList* RefTypes() const { return refTypes_.get(); }
    const std::string& MetadataGuid() const { return opened_.DescriptionGuid; }
    // 8.1 and later; nullopt for 8.0.
    std::optional<TConfigVersion> Version() const { return version_; }
    std::string_view DBNamesText() const {
        const ByteSpan text = dbnamesText_.Bytes();
        return {reinterpret_cast<const char*>(text.data()), text.size()};
    }
    // identifier "=" database text, for constants, catalogs, enumerations, documents,
    // plans of characteristic types and registers, in tree order.
    const std::vector<std::string>& DBNameLines() const { return dbNameLines_; }
    // The mapping of the tree's model, with the names the tree shows, made at its first use
    // (a run costs nothing for it); nullptr until a tree has been built whole, and after a
    // build that failed.
    const TDBMapping* Mapping() const;

    // A configuration extension of the infobase with its model; no model when its elements
    // could not be read or opened.
    struct TOpenedExtension {
        TExtensionInfo Info;
        std::unique_ptr<TMetaConfig> Config;
    };
    // The extensions of the last tree, in the order of the infobase's list.
    const std::vector<TOpenedExtension>& Extensions() const { return extensions_; }

private:
    // How a road frames the steps of a run.
    enum class TRoad {
        Server, // connecting and disconnecting are steps of the log, the values are read
                // under its lines, and a failed connection ends the run quietly
        Stored, // the values are read before the processing, and every error passes on
    };
    struct TStoredValues;
    struct TModelBuild;

    void Log(std::string_view utf8);
    void Run(TInfobaseSource& source, TRoad road);
    TStoredValues ReadValues(TInfobaseSource& source, TRoad road);
    void ReadExtensionValues(TInfobaseSource& source, TStoredValues& values);
    void ProcessValues(TStoredValues& values, TInfobaseSource& source, TRoad road);
    void ReadMetadataValue(TStoredValues& values);
    void BuildModel(TStoredValues& values, TModelBuild& build);
    void TakeModel(TModelBuild& build);
    void BuildDBTree();
    void BuildExtensionsTree(TStoredValues& values);
    void CheckDBNames();
    void RebuildReferencedTypes();
    // "_" + kind + number, or "? " + identifier when no link exists.
    std::string ResolveDBName(std::string_view identifier, std::string_view kind) const;
    TSectionsTreeNames SectionNames();
    void Dump(const char* name, ByteSpan value);
    void LogClosing(std::chrono::steady_clock::time_point start);

    TEvents events_;
    TTreePrinter* printer_ = nullptr;
    std::string baseName_;
    std::string dumpFolder_;
    bool connectFailed_ = false;
    std::string connectError_;
    std::string warning_;
    bool dbnamesEmpty_ = false; // the value read was empty: no row, or nothing in it
    // Whether the tree asked a name for an object or field, and whether DBNames gave one.
    // Set from the tree's threads: each is read before it is written, so that the threads
    // do not pass its cache line between them for every name.
    std::atomic<bool> namesAsked_ = false;
    std::atomic<bool> namesFound_ = false;
    std::size_t treeBuilds_ = 0;
    TMemoryStream dbnamesText_; // single-byte text
    // A list of its own for each run: the tree of an earlier run keeps the one its names came
    // from, for its mapping, when a later run ends before a tree of its own.
    std::shared_ptr<TLinksList> links_ = std::make_shared<TLinksList>();
    std::shared_ptr<const TLinksList> treeLinks_;
    // The version the configuration's "version" element names, when it is 8.1 or later.
    std::optional<TConfigVersion> version_;
    TOpenedConfig opened_;
    std::unique_ptr<TRefTypesList> refTypes_;
    std::vector<std::string> dbNameLines_;
    mutable std::unique_ptr<TDBMapping> mapping_;
    std::vector<TOpenedExtension> extensions_;
    TDisplayNode tree_;
};

} // namespace mirovar
