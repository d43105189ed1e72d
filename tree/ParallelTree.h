#pragma once
// Filling one group of a display tree with the nodes of many objects side by side: ranges of
// the objects are built on the workers, each into a branch of its own, and the group takes
// the branches in order, so the tree is the one a plain loop would build.

#include "tree/DisplayTree.h"
#include "tree/Workers.h"

#include <algorithm>
#include <cstddef>
#include <exception>
#include <memory>

namespace mirovar {

// Objects per range at least, so that a range outweighs its hand-over, and ranges per list
// at most, so that the room each branch leaves unused stays small.
inline constexpr std::size_t kTreeRange = 64;
inline constexpr std::size_t kTreeRanges = 32;

// Calls prepare(ranges) with the number of ranges, then add(parent, i, range) for i in
// 0 .. count - 1 in order, where `parent` is `group` or the holder of range `range`'s branch;
// then, on the calling thread and in order, the group takes each range's nodes and
// taken(range) is called. A short list is built in place, as one range. `add` must be safe
// to call from several threads at once for different ranges. The first failure in the order
// of the objects is rethrown after the nodes made before it joined the group, as a plain
// loop would leave them.
template <class Prepare, class Add, class Taken>
void AddInRanges(TWorkers& workers, TDisplayNode& group, std::size_t count, Prepare&& prepare,
                 Add&& add, Taken&& taken) {
    if (count < 2 * kTreeRange) {
        prepare(std::size_t{1});
        for (std::size_t i = 0; i < count; ++i)
            add(group, i, std::size_t{0});
        taken(std::size_t{0});
        return;
    }
    const std::size_t ranges = std::min(kTreeRanges, (count + kTreeRange - 1) / kTreeRange);
    const std::size_t size = (count + ranges - 1) / ranges;
    prepare(ranges);
    const auto branches = std::make_unique<TDisplayBranch[]>(ranges);
    const auto errors = std::make_unique<std::exception_ptr[]>(ranges);
    TDisplayBranch::JoinAllLater(branches.get(), ranges, group);
    workers.Run(
        ranges,
        [&](std::size_t r) {
            try {
                const std::size_t end = std::min(count, (r + 1) * size);
                for (std::size_t i = r * size; i < end; ++i)
                    add(branches[r].Holder(), i, r);
                branches[r].Finish();
            } catch (...) {
                errors[r] = std::current_exception();
            }
        },
        2);
    for (std::size_t r = 0; r < ranges; ++r) {
        group.Adopt(branches[r]);
        taken(r);
        if (errors[r]) std::rethrow_exception(errors[r]);
    }
}

} // namespace mirovar
