// The metadata model and both tree builders over an arbitrary nested container: what a
// damaged configuration file or infobase can hand them.

#include "base/Errors.h"
#include "container/Inflate.h"
#include "sqlbase/SQLBaseRun.h"
#include "viewer/MetaDataTreeFlow.h"

#include <cstddef>
#include <cstdint>
#include <string>

using namespace mirovar;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    try {
        TMetaDataTreeFlow flow({});
        flow.LoadMetadataContainer(TMemoryStream(TBytes(data, data + size)));
    } catch (const EMirovarError&) {
    }
    try {
        // The road of 8.1 and later: the input as a container of deflated elements.
        TMetaDataTreeFlow flow({});
        flow.LoadLaterContainer(TBytes(data, data + size));
    } catch (const EMirovarError&) {
    }
    try {
        // The stored road gets the same container as an infobase keeps it: compressed,
        // with a DBnames text made of the input's own bytes.
        const TBytes stored = DeflateRaw(data, size, 1);
        TSQLBaseRun run({});
        run.ProcessStoredValues(stored, TBytes(data, data + size));
    } catch (const EMirovarError&) {
    }
    try {
        // An infobase of 8.1 and later: its rows as one container, as they stand, and a
        // DBnames deflated behind a byte-order mark.
        std::string names = "\xEF\xBB\xBF";
        names.append(reinterpret_cast<const char*>(data), size);
        const TBytes deflatedNames =
            DeflateRaw(reinterpret_cast<const std::uint8_t*>(names.data()), names.size(), 1);
        TSQLBaseRun run({});
        run.ProcessStoredValues(TBytes(data, data + size), deflatedNames);
    } catch (const EMirovarError&) {
    }
    return 0;
}
