/*
 * Runs the header's section builders over display nodes, handing them a functor that splits each
 * list it is given into ranges for a set of workers.
 */
#include "viewer/SectionsTree.h"

#include "tree/ParallelTree.h"

namespace mirovar {

namespace {

// Large lists in ranges side by side; the name lines follow in the order of the objects.
struct TEachInRanges {
    // Held by reference: the workers must outlive this object, so both callers declare them as a
    // local first.
    TWorkers& workers;

    template <class TList, class Add, class Taken>
    void operator()(TDisplayNode& group, const TList& list, Add&& add, Taken&& taken) const {
        // One vector per range, so ranges running at once never append to the same one; it must be
        // sized before an add indexes it.
        std::vector<std::vector<std::string>> lines;
        AddInRanges(
            workers, group, list.Count(), [&](std::size_t ranges) { lines.resize(ranges); },
            [&](TDisplayNode& parent, std::size_t i, std::size_t range) {
                add(parent, list.Items(i), lines[range]);
            },
            [&](std::size_t range) { taken(lines[range]); });
    }
};

} // namespace

void AddSectionsToTree(const TMetaConfig& c, TDisplayNode& top, const TSectionsTreeNames& names) {
    TWorkers workers;
    AddSections(c, top, names, TEachInRanges{workers});
}

void AddExtensionsToTree(const std::vector<TExtensionTree>& extensions, TDisplayNode& top,
                         const TSectionsTreeNames& names) {
    TWorkers workers;
    // The same workers serve the lists of every extension in turn.
    AddExtensions(extensions, top, names, TEachInRanges{workers});
}

} // namespace mirovar
