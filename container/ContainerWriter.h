#pragma once
// Writes containers: the reverse of the readers, for test fixtures and the demo.

#include "MemoryStream.h"

#include <cstdint>
#include <string>
#include <vector>

namespace mirovar {

class TContainerWriter {
public:
    struct TOptions {
        // Capacity of each table-of-contents page; a longer table chains further pages,
        // the first one carrying the length of the whole table.
        std::uint32_t TocPageSize = 512;
        // 0: every element's data on one page; otherwise chained pages of this capacity.
        std::uint32_t DataPageSize = 0;
        // The 8.3.16+ form: 64-bit offsets and 16-digit page header fields.
        bool Wide = false;
    };

    TContainerWriter() = default;
    explicit TContainerWriter(TOptions options) : options_(options) {}

    // `name` is Windows-1251; with `deflate` the data are stored raw-DEFLATE compressed.
    void Add(std::string name, TBytes data, bool deflate = false);
    void Add(std::string name, std::string_view data, bool deflate = false);
    std::size_t Count() const { return elements_.size(); }

    TBytes Save() const;
    // A configuration file of the 8.3.16+ form: a 32-bit placeholder container holding
    // `placeholder`'s elements, followed by this writer's container in 64-bit form.
    TBytes SaveBehind(const TContainerWriter& placeholder) const;

private:
    struct TElement {
        std::string Name;
        TBytes Data;
    };
    TOptions options_;
    std::vector<TElement> elements_;
};

} // namespace mirovar
