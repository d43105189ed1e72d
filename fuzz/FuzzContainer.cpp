// Every reader of container bytes over arbitrary input: the table of contents, each
// element's data, text, inflation and root GUID, and the stream inflater.

#include "container/BlockHeaders.h"
#include "container/DataItems.h"
#include "container/Errors.h"
#include "container/Inflate.h"
#include "container/Paragraphs.h"
#include "container/SQLConfigProcessor.h"

#include <cstddef>
#include <cstdint>

using namespace mirovar;

template <typename F> static void Guarded(F&& f) {
    try {
        f();
    } catch (const EMirovarError&) {
    }
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const ByteSpan bytes(data, size);
    Guarded([&] { CheckContainerFile(bytes); });
    Guarded([&] {
        const TFileParagraphList toc(bytes, kFileHeaderSize);
        for (const TFileParagraph& page : toc)
            for (const TDataItem& item : page.Items) {
                if (item.IsLast) continue;
                Guarded([&] { RootStreamGuid(CopyItemData(bytes, item)); });
                Guarded([&] { DecodeMetadataText(CopyItemData(bytes, item)); });
                Guarded([&] { ReadItemText(bytes, item); });
                Guarded([&] { InflateItemData(bytes, item); });
                toc.FindItem(item.Name);
            }
    });
    // The file reader's road: the container itself, or the 64-bit one behind a placeholder.
    Guarded([&] {
        const TContainerPlace place = LocateContainer(bytes);
        const ByteSpan container = bytes.subspan(place.Offset);
        const TFileParagraphList toc(container, place.Layout->FileHeaderSize, place.Layout);
        for (const TFileParagraph& page : toc)
            for (const TDataItem& item : page.Items) {
                if (item.IsLast) continue;
                Guarded([&] { ReadItemText(container, item); });
                Guarded([&] { InflateItemData(container, item); });
            }
        ElementListing(toc, "\n");
    });
    Guarded([&] {
        TMemoryStream source(TBytes(data, data + size));
        TSQLReader reader(source);
    });
    Guarded([&] {
        TMemoryStream source(TBytes(data, data + size));
        TMemoryStream destination;
        InflateRawStream(source, destination);
    });
    return 0;
}
