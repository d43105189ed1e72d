#pragma once
// The processing run of the SQL window without its widgets and without the server: the two
// stored values (the compressed configuration and the DBnames text) become links, a model
// and the tree with database names, with the log lines of every step.

#include "container/DataItems.h"
#include "container/MemoryStream.h"
#include "container/SQLConfigProcessor.h"
#include "dbnames/MetaLinks.h"
#include "dbnames/ReferencedTypes.h"
#include "meta/DisplayTree.h"
#include "meta/MetaConfig.h"

#include <functional>
#include <memory>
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
    };

    explicit TSQLBaseRun(TEvents events);

    // The infobase name shown in the top node.
    void SetBaseName(std::string name) { baseName_ = std::move(name); }

    // Steps of a run after the server has been read, each writing its log lines.
    void ReadMetadataStream(ByteSpan value);
    void ReadDBNamesStream(ByteSpan value);
    void ParseLinks();
    void DecodeMetadata();
    void BuildDBTree();
    void RebuildReferencedTypes();

    // Everything a run does with the two values, from "Получаем метаданные" on.
    void ProcessStoredValues(ByteSpan configValue, ByteSpan dbnamesValue);

    // "_" + kind + number, or "? " + identifier when no link exists.
    std::string ResolveDBName(std::string_view identifier, std::string_view kind) const;
    void AddRegisters(const TMetaRegList* list, TDisplayNode& group, std::string_view kind);

    // The invisible root: its one child is the top node "Метаданные: " + base name.
    const TDisplayNode& Tree() const { return tree_; }
    TDisplayNode& Tree() { return tree_; }
    const TLinksList& Links() const { return links_; }
    const TMetaConfig* Config() const { return config_.get(); }
    const TRefTypesList* RefTypes() const { return refTypes_.get(); }
    const std::string& MetadataGuid() const { return metadataGuid_; }
    const std::string& DBNamesText() const { return dbnamesText_; }
    const TMemoryStream& ContainerMemory() const { return containerMemory_; }
    // identifier "=" database text, for constants, catalogs, enumerations, documents,
    // plans of characteristic types and registers, in tree order.
    const std::vector<std::string>& DBNameLines() const { return dbNameLines_; }

private:
    void Log(std::string_view utf8);

    TEvents events_;
    std::string baseName_;
    TMemoryStream containerMemory_;
    std::string dbnamesText_;
    TLinksList links_;
    std::unique_ptr<TSQLReader> reader_;
    std::unique_ptr<TItemBuffer> rootBuffer_;
    std::unique_ptr<TItemBuffer> descriptionBuffer_;
    std::string metadataGuid_;
    std::unique_ptr<TMetaConfig> config_;
    std::unique_ptr<TRefTypesList> refTypes_;
    std::vector<std::string> dbNameLines_;
    TDisplayNode tree_;
};

} // namespace mirovar
