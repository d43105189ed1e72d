#pragma once
// Document journals: the base description and the names of their columns.

#include "MetaBaseObj.h"

#include <string>
#include <vector>

namespace mirovar {

class TMetaJournal : public TBaseMetaObject {
public:
    static constexpr std::string_view ColumnsId = "5AEE69DF-0513-4C6C-9815-103102471712";
    // From the object's element: the description among the children of Root[0][0], the
    // columns from the first column collection among the children of Root[0].
    explicit TMetaJournal(const TMetaStringTree& element);

    const std::vector<std::string>& Columns() const { return columns_; }

private:
    std::vector<std::string> columns_;
};

class TMetaJournalList : public TOwningList<TMetaJournal> {
public:
    static constexpr std::string_view SectionId = "4612BD75-71B7-4A5C-8CC5-2B0B65F9FA0D";
    // `node` is the configuration description node; its sections are searched in
    // parent(node)[2][0][0].
    TMetaJournalList(const TMetaNode& node, TMetaSource& source);
};

} // namespace mirovar
