#pragma once
// The display tree as the command line prints it: indented text or nested JSON, in UTF-8.

#include "meta/MetaConfig.h"
#include "tree/DisplayTree.h"
#include "viewer/SectionsTree.h"

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace mirovar {

// One node per line: the top nodes (the children of `root`) at column 0, two more spaces
// per level, texts as the window shows them.
std::string TreeAsText(const TDisplayNode& root);

// The database name of an object node ("_Reference12", "_Fld345"; Windows-1251), or empty.
// Called from several threads at once.
using TNodeDBName = std::function<std::string_view(const TNodeInfo& info)>;

// The top node as {"text": ..., "id": ..., "dbname": ..., "children": [...]}: "id" (lower
// case) on nodes with node information, "dbname" on those `dbname` gives one; several top
// nodes give an array of such objects.
std::string TreeAsJson(const TDisplayNode& root, const TNodeDBName& dbname = {});

// Receives the output piece by piece.
using TOutputSink = std::function<void(std::string_view utf8)>;
// TreeAsText or, with `json`, TreeAsJson, handed to `sink` in pieces as it is made: pieces
// are made side by side on several threads, a few megabytes at a time, and handed over in
// their order on the calling thread.
void WriteTree(const TDisplayNode& root, bool json, const TOutputSink& sink,
               const TNodeDBName& dbname = {});

// The default tree of `config` (AddDefaultTree) as WriteTree writes the window's tree of it
// in text, made straight from the model without a display tree, in pieces as WriteTree's.
void WriteDefaultTree(const TMetaConfig& config, const TOutputSink& sink);

// The tree with database names as WriteTree writes the run's tree in text, made straight
// from the model without a display tree: the top node `top` with the sections of `config`
// below it (AddSections), in pieces as WriteTree's; the name lines and log lines go to
// `names` as building the tree gives them.
void WriteSectionsTree(std::string_view top, const TMetaConfig& config,
                       const TSectionsTreeNames& names, const TOutputSink& sink);
// The group of extensions below that top node, printed the same way (AddExtensions).
void WriteExtensionsTree(const std::vector<TExtensionTree>& extensions,
                         const TSectionsTreeNames& names, const TOutputSink& sink);

// A Windows-1251 text as a JSON string, quotes included.
std::string JsonString(std::string_view win1251);

} // namespace mirovar
