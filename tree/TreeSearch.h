#pragma once
// Search in a display tree: the nodes whose text contains what was typed, ignoring the case
// of ASCII and Cyrillic letters (Windows-1251), and the node of one metadata object by its
// GUID (what a database name such as _Fld345_TYPE stands for). The texts are folded once,
// into one buffer, so that a search over 100 000 nodes is one pass over a few megabytes.

#include "tree/DisplayTree.h"

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace mirovar {

// Windows-1251 letters in upper case (Latin, Russian with Ё, the other Cyrillic letters of
// the code page); other bytes as they are.
char Win1251Upper(char c);
std::string Win1251UpperText(std::string_view text);

class TTreeSearch {
public:
    // Indexes every node below `root` in pre-order; the tree must outlive the index and
    // stay as it is.
    explicit TTreeSearch(const TDisplayNode& root);

    // In pre-order: the nodes whose text contains `text` (ignoring case), and those whose
    // record has the GUID `guid` (ignoring the case of ASCII letters); none for an empty
    // text and GUID.
    std::vector<const TDisplayNode*> Find(std::string_view text, std::string_view guid = {}) const;

    std::size_t NodeCount() const { return nodes_.size(); }

private:
    std::vector<const TDisplayNode*> nodes_;
    std::vector<std::size_t> starts_; // of each node's folded text in folded_, then the end
    std::string folded_;              // the folded texts, each followed by a zero byte
};

// The texts from the child of `top` down to `node`, joined with "/"
// ("Справочники/Номенклатура/Реквизиты/Артикул"); `node` lies below `top`.
std::string NodePath(const TDisplayNode& node, const TDisplayNode& top);

} // namespace mirovar
