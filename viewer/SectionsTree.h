#pragma once
// The tree of every section of a configuration, in the order of the tree with database
// names: the task with its properties, constants, journals, catalogs, enumerations,
// documents with their sequences, registers of the four kinds, reports, data processors,
// charts, numerators, the common objects and the plans of characteristic types. With a
// resolver each object carries its database text; without one the same tree carries none.

#include "meta/MetaConfig.h"
#include "tree/DisplayTree.h"

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace mirovar {

struct TSectionsTreeNames {
    // The database name of an object for a kind ("Fld", "Reference"...); unset: the tree
    // has no database names. Called from several threads at once.
    std::function<std::string(std::string_view guid, std::string_view kind)> Resolve;
    // The log line before a section (UTF-8 source text).
    std::function<void(std::string_view utf8)> Log;
    // identifier "=" database text, for constants, catalogs, enumerations, documents,
    // plans of characteristic types and registers, in tree order.
    std::function<void(std::string line)> NameLine;
};

// A configuration extension as its tree shows it; texts in Windows-1251.
struct TExtensionTree {
    std::string Name;
    std::string Synonym; // the first language's text
    std::string Version;
    std::string Purpose;
    const TMetaConfig* Config = nullptr; // null when its elements could not be read
};

// Adds "Расширения" under `top` with a node per extension: its synonym, version and
// purpose, then its sections as AddSectionsToTree shows them. Nothing without extensions.
void AddExtensionsToTree(const std::vector<TExtensionTree>& extensions, TDisplayNode& top,
                         const TSectionsTreeNames& names);

// Adds "Задача: " + name with the properties, then every section, under `top`.
void AddSectionsToTree(const TMetaConfig& config, TDisplayNode& top,
                       const TSectionsTreeNames& names);

} // namespace mirovar
