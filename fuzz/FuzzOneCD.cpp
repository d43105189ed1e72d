// The .1CD reader over arbitrary input: the header, root and descriptions, every table's
// records with each field read by its type and its long values, and the infobase's stored
// files and extensions.

#include "base/Errors.h"
#include "onecd/FileInfobase.h"

#include <cstddef>
#include <cstdint>

using namespace mirovar;

// Swallows EMirovarError alone, the way a reader refuses bad input; other exceptions escape and
// end the run as a finding. Guards nest, so a refusal skips just the innermost step around it.
template <typename F> static void Guarded(F&& f) {
    try {
        f();
    } catch (const EMirovarError&) {
    }
}

static void ReadField(TTableReader& reader, const TOneCDField& field, const TBytes& record) {
    switch (field.Type) {
    case TOneCDType::Binary:
    case TOneCDType::VarBinary:
        FieldBytes(field, record);
        break;
    case TOneCDType::Logical:
        FieldBool(field, record);
        break;
    case TOneCDType::Numeric:
        FieldInteger(field, record);
        break;
    case TOneCDType::FixedText:
    case TOneCDType::Text:
        FieldText(field, record);
        break;
    case TOneCDType::DateTime:
        FieldDate(field, record);
        break;
    case TOneCDType::RowVersion:
        break;
    case TOneCDType::LongText:
    case TOneCDType::LongAnsiText:
    case TOneCDType::Image:
        // An empty result means there is no long value to fetch, so ReadBlob runs only with a
        // reference; of the three types, LongText alone is also decoded as UTF-16.
        if (const auto ref = FieldBlob(field, record)) {
            const TBytes value = reader.ReadBlob(*ref);
            if (field.Type == TOneCDType::LongText) Utf16Text(value, "NT");
        }
        break;
    }
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const TBytes bytes(data, data + size);
    Guarded([&] {
        const TOneCDFile file(MemorySource(bytes));
        for (const TOneCDTable& table : file.Tables())
            Guarded([&] {
                TTableReader reader(file, table);
                TBytes record;
                for (std::uint64_t r = 0; r < reader.RecordCount(); ++r) {
                    // A record for which Read gives false is passed over with its fields; one that
                    // throws ends this table, and CheckUnchanged below is then not reached.
                    if (!reader.Read(r, record)) continue;
                    for (const TOneCDField& field : table.Fields)
                        Guarded([&] { ReadField(reader, field, record); });
                }
                reader.CheckUnchanged();
            });
    });
    // A refusal by the constructor skips the calls below, which need the object; after that each
    // has its own guard, so a refusal stops its own call alone.
    Guarded([&] {
        const TFileInfobase infobase(MemorySource(bytes), "fuzz.1CD");
        Guarded([&] { infobase.ReadConfigElements(); });
        Guarded([&] { infobase.ReadStoredFiles("CONFIG"); });
        Guarded([&] { infobase.ReadStoredFile("PARAMS", "DBNames"); });
        Guarded([&] { infobase.StoredFileCount("CONFIGSAVE"); });
        Guarded([&] { infobase.ReadStoredFiles("CONFIGCAS"); });
        Guarded([&] { infobase.ReadExtensions(); });
    });
    return 0;
}
