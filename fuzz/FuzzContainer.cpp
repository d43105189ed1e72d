// Every reader of container bytes over arbitrary input: the table of contents, each
// element's data, text, inflation and root GUID, and the stream inflater; and the faster
// inflater against zlib alone, which must give the same bytes or the same message.

#include "base/Errors.h"
#include "container/BlockHeaders.h"
#include "container/DataItems.h"
#include "container/Inflate.h"
#include "container/Paragraphs.h"
#include "container/SQLConfigProcessor.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

using namespace mirovar;

template <typename F> static void Guarded(F&& f) {
    try {
        f();
    } catch (const EMirovarError&) {
    }
}

// The inflation of `data`, or the message that refused it.
template <typename F> static std::string Outcome(F&& inflate) {
    try {
        const TBytes out = inflate();
        return "ok:" + std::string(out.begin(), out.end());
    } catch (const EMirovarError& e) {
        return std::string("error:") + e.what();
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
    const std::string zlib = Outcome([&] { return InflateRawBufferWithZlib(data, size); });
    if (Outcome([&] { return InflateRawBuffer(data, size); }) != zlib) std::abort();
    // The stream inflaters give the same bytes; they fail where zlib fails.
    for (const bool inPlace : {false, true}) {
        const std::string stream = Outcome([&] {
            TMemoryStream destination;
            if (inPlace) {
                InflateRawStream(ByteSpan(data, size), destination);
            } else {
                TMemoryStream source(TBytes(data, data + size));
                InflateRawStream(source, destination);
            }
            const ByteSpan bytes = destination.Bytes();
            return TBytes(bytes.begin(), bytes.end());
        });
        if ((stream.rfind("ok:", 0) == 0 || zlib.rfind("ok:", 0) == 0) && stream != zlib)
            std::abort();
    }
    return 0;
}
