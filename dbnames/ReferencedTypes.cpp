/*
 * Flattens the plans into one record per type identifier, repeating the plan's kind and flags; a
 * first pass sums the sizes so that the space is reserved once, before the second fills it.
 */
#include "ReferencedTypes.h"

namespace mirovar {

TRefTypesList::TRefTypesList(const TMetaConfig& config) {
    std::size_t total = 0;
    for (const TMetaCharPlan& plan : config.CharPlanList())
        total += plan.ValueTypeIds().size();
    items_.reserve(total);
    for (const TMetaCharPlan& plan : config.CharPlanList())
        for (const std::string& typeId : plan.ValueTypeIds())
            items_.push_back({typeId, plan.ValueKind(), plan.ValueFlags()});
}

const TRefTypesItem& TRefTypesList::Items(std::size_t index) const {
    if (index >= items_.size()) FailListIndex(index);
    return items_[index];
}

} // namespace mirovar
