#pragma once
// The type identifiers of every plan of characteristic types of a configuration in one flat
// list, each with the value kind and flags of the plan it came from.

#include "meta/MetaConfig.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace mirovar {

struct TRefTypesItem {
    std::string TypeId; // as the plan holds it: upper case
    std::uint8_t ValueKind = 0;
    std::uint8_t ValueFlags = 0;
};

class TRefTypesList {
public:
    TRefTypesList() = default;
    // One record per type identifier of each plan, plans in list order, identifiers in the
    // plan's order; nothing is sorted or merged.
    explicit TRefTypesList(const TMetaConfig& config);

    void Add(TRefTypesItem item) { items_.push_back(std::move(item)); }
    std::size_t Count() const { return items_.size(); }
    // Fails with "List index out of bounds (i)" outside 0 .. Count() - 1.
    const TRefTypesItem& Items(std::size_t index) const;
    auto begin() const { return items_.begin(); }
    auto end() const { return items_.end(); }

private:
    std::vector<TRefTypesItem> items_;
};

} // namespace mirovar
