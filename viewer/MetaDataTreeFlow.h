#pragma once
// The road of the configuration-file window without its widgets: file -> reader -> the
// "metadata" element -> nested container -> root -> description -> model -> tree, with
// the log entries of every step. The window and the command line show what it produces.

#include "container/DataItems.h"
#include "container/ElementSet.h"
#include "container/FileProcessor.h"
#include "container/MemoryStream.h"
#include "container/Paragraphs.h"
#include "meta/ConfigOpening.h"
#include "meta/MetaConfig.h"
#include "parser/ConfigVersion.h"
#include "tree/DisplayTree.h"

#include <functional>
#include <memory>
#include <string>

namespace mirovar {

// Log icons of the window: 1 a step starts, 2 a finding or a finished step, 3 a failure to
// find something, 5 none.
enum TLogIcon : int { IconQuestion = 0, IconClock = 1, IconInfo = 2, IconError = 3, IconNone = 5 };

struct TLogEntry {
    std::string Text; // Windows-1251
    bool WithTime = false;
    int Icon = IconNone;
};

class TMetaDataTreeFlow {
public:
    struct TEvents {
        std::function<void(const TLogEntry&)> Log;
        // The frame's status text; empty to clear it.
        std::function<void(const std::string&)> StatusText;
        // Receives the element listing (Windows-1251, CR LF lines) to store; unset: not kept.
        std::function<void(const std::string&)> WriteListing;
    };

    explicit TMetaDataTreeFlow(TEvents events);

    // The whole flow. Errors pass on after the status text is cleared; the tree and the log
    // stay as far as they got. Every error is an EMirovarError: running out of memory on a
    // damaged file becomes one too.
    void OpenConfigFile(const std::string& path);
    // What OpenConfigFile reads: a regular file (the window), or also "-" and pipes.
    void SetReadFrom(TReadFrom from) { readFrom_ = from; }

    // The invisible root: its one child is the top node "Метаданные".
    const TDisplayNode& Tree() const { return tree_; }
    TDisplayNode& Tree() { return tree_; }
    const std::string& FileName() const { return fileName_; }
    const std::string& MetadataGuid() const { return opened_.DescriptionGuid; }
    const TMetaConfig* Config() const { return opened_.Config.get(); }
    // Why the last run left the tree at its top node: the log text (Windows-1251) of the
    // element it did not find; empty when it found none to look for (no "metadata" element)
    // or when it built the model.
    const std::string& StopReason() const { return opened_.StopReason; }
    const TFileReader* Reader() const { return reader_.get(); }
    // The version a file without a "metadata" element names in its "version" element; empty
    // for the files of 8.0.
    std::optional<TConfigVersion> Version() const { return version_; }

    // Every section the model holds, in the order of the tree with database names and
    // without them, instead of the properties, constants, enumerations and documents alone.
    // Rebuilds the tree of a model already read.
    void SetAllSections(bool all);
    bool AllSections() const { return allSections_; }
    // Whether the tree holds the default sections when not every section is asked for. The
    // command line prints them straight from the model (AddDefaultTree) and asks for none:
    // the tree then keeps its top node alone, and a model opened so keeps the objects of the
    // default tree alone (DefaultTreeKinds), the others read all the same, so that a damaged
    // file fails as it does in the window. Such a model shows no other section.
    void SetBuildDefaultTree(bool build) { buildDefaultTree_ = build; }

    // The road of 8.0 from the "metadata" element on: its nested container, as inflated.
    void LoadMetadataContainer(TMemoryStream memory);
    // The road of 8.1 and later over a container in memory, when its "version" element names
    // 8.1 or later: the elements of the container itself, each deflated on its own.
    void LoadLaterContainer(TBytes bytes);

private:
    void AddLog(const std::string& utf8, bool withTime, int icon);
    TDisplayNode& TopNode();
    // The opening of the description over the elements, which stay alive while the model is
    // built, then the tree.
    void Open(const TElementSet& elements, std::optional<TConfigVersion> version);
    void FillTree();

    TEvents events_;
    std::string fileName_;
    bool allSections_ = false;
    bool buildDefaultTree_ = true;
    TReadFrom readFrom_ = TReadFrom::RegularFile;
    std::optional<TConfigVersion> version_;
    std::unique_ptr<TFileReader> reader_;
    TMemoryStream nestedMemory_;
    std::unique_ptr<TFileParagraphList> nestedParagraphs_;
    TOpenedConfig opened_;
    TDisplayNode tree_;
};

} // namespace mirovar
