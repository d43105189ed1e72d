/*
 * Finds elements by name and gives their data, either from a container or from bytes handed over
 * one by one. Both sets fill entries_ in the constructor and don't change it afterwards, so a
 * pointer from Find holds while its set lives. That pointer goes back to Data of the same set,
 * which casts it to its own entry type. The functions at the end use only the TElementSet
 * interface and so serve both sets.
 */
#include "ElementSet.h"

#include "Inflate.h"
#include "base/Encoding.h"
#include "base/Errors.h"

#include <algorithm>

namespace mirovar {

namespace {

std::string ElementPlace(std::string_view name) {
    return Utf8ToWin1251("элемент ") + Excerpt(name);
}

} // namespace

TContainerElements::TContainerElements(const TFileParagraphList& paragraphs, ByteSpan container)
    : paragraphs_(paragraphs), container_(container) {
    const TItemNameRelationList& names = paragraphs.Names();
    // Entry i stands for relation i of the name index; Find counts on the two having the same
    // order.
    entries_.resize(names.Count());
    for (std::size_t i = 0; i < names.Count(); ++i) {
        const TDataItem* item = names.Relation(i).Item;
        entries_[i].Name = item->Name;
        // The address of the data page serves as the key, so entries that point at one page
        // compare as the same data.
        entries_[i].Key = item->DataAddr;
        entries_[i].Item = item;
    }
}

const TElementSet::TElement* TContainerElements::Find(std::string_view name) const {
    const TItemNameRelationList& names = paragraphs_.Names();
    const TItemNameRelation* found = names.Find(name);
    if (!found) return nullptr;
    // The distance of the found relation from the first one is its place in the index, and so in
    // entries_.
    return &entries_[static_cast<std::size_t>(found - &names.Relation(0))];
}

TBlockData TContainerElements::Data(const TElement& element) const {
    // Valid only for an element this set's Find returned: a plain TElement has no Item behind it.
    const TDataItem& item = *static_cast<const TEntry&>(element).Item;
    return WithWhere([&] { return ElementPlace(item.Name); },
                     [&] { return ReadBlockData(container_, item.DataAddr, LayoutOf(item.Wide)); });
}

TNamedElements::TNamedElements(const std::vector<TNamed>& elements) {
    entries_.resize(elements.size());
    for (std::size_t i = 0; i < elements.size(); ++i) {
        entries_[i].Name = elements[i].Name;
        // The place in the list as given, taken before the sort, so the keys differ even where two
        // elements share their bytes.
        entries_[i].Key = static_cast<std::int64_t>(i);
        entries_[i].Bytes = elements[i].Data;
    }
    // The order and the search of a container's name index, so that a name given twice
    // finds the element a container of these elements would.
    std::stable_sort(entries_.begin(), entries_.end(), [](const TEntry& a, const TEntry& b) {
        // Names that differ only in case compare equal, and the stable sort keeps them in the
        // order given.
        return CompareAsciiNoCase(a.Name, b.Name) < 0;
    });
}

const TElementSet::TElement* TNamedElements::Find(std::string_view name) const {
    // Signed, because high becomes -1 when the set is empty or the name sorts before the first
    // entry.
    std::ptrdiff_t low = 0;
    std::ptrdiff_t high = static_cast<std::ptrdiff_t>(entries_.size()) - 1;
    while (low <= high) {
        const std::ptrdiff_t mid = (low + high) / 2;
        const TEntry& entry = entries_[static_cast<std::size_t>(mid)];
        const int c = CompareAsciiNoCase(entry.Name, name);
        // The first match met is returned, not the leftmost: of three entries with one name, low 0
        // and high 2 give mid 1, the second.
        if (c == 0) return &entry;
        if (c < 0)
            low = mid + 1;
        else
            high = mid - 1;
    }
    return nullptr;
}

TBlockData TNamedElements::Data(const TElement& element) const {
    return TBlockData(static_cast<const TEntry&>(element).Bytes);
}

TItemBuffer CopyElementData(const TElementSet& set, const TElementSet::TElement& element) {
    const TBlockData data = set.Data(element);
    TItemBuffer buffer;
    buffer.Data.resize(data.Size() + 1, 0);
    std::copy(data.Bytes().begin(), data.Bytes().end(), buffer.Data.begin());
    return buffer;
}

void ElementTextInto(const TElementSet& set, const TElementSet::TElement& element,
                     std::string& text) {
    const TBlockData data = set.Data(element);
    ItemDataTextInto(data.Bytes(), text);
}

TBytes InflateElementData(const TElementSet& set, const TElementSet::TElement& element) {
    const TBlockData data = set.Data(element);
    // Only inflating is wrapped here, as a container set already names the element when reading
    // its data fails.
    return WithWhere([&] { return ElementPlace(element.Name); },
                     [&] { return InflateRawBuffer(data.Bytes().data(), data.Size()); });
}

TMemoryStream InflateElementStream(const TElementSet& set, const TElementSet::TElement& element) {
    const TBlockData data = set.Data(element);
    return WithWhere([&] { return ElementPlace(element.Name); },
                     [&] { return InflateRawBufferToStream(data.Bytes().data(), data.Size()); });
}

} // namespace mirovar
