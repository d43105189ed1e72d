#pragma once
// Table descriptions (the brace text kept for each table) and the values of a record's fields.

#include "base/Bytes.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mirovar {

// The type codes B L N NC NVC RV NT T I DT VB.
enum class TOneCDType {
    Binary,
    Logical,
    Numeric,
    FixedText,
    Text,
    RowVersion,
    LongText,
    LongAnsiText,
    Image,
    DateTime,
    VarBinary,
};

const char* TypeCode(TOneCDType type);

struct TOneCDField {
    std::string Name; // Windows-1251, as the description writes it
    TOneCDType Type = TOneCDType::Binary;
    bool Nullable = false;
    std::uint32_t Length = 0;
    std::uint32_t Precision = 0;
    bool CaseInsensitive = false;
    // Place in the record: the NULL flag, when there is one, is the first byte.
    std::uint32_t Offset = 0;
    std::uint32_t Size = 0;
};

struct TOneCDTable {
    std::string Name;                // Windows-1251, in the case the file writes it
    std::vector<TOneCDField> Fields; // in the order of the description
    bool RecordLock = false;
    // Header pages of the records, the long values and the indexes; 0 for none.
    std::uint32_t DataObject = 0;
    std::uint32_t BlobObject = 0;
    std::uint32_t IndexObject = 0;
    std::uint32_t RecordLength = 0;

    // The field named `name`, ignoring case; nullptr when there is none.
    const TOneCDField* FindField(std::string_view name) const;
};

// Parses the description text (UTF-8); `pageCount` bounds its object numbers. Fails with a
// message naming the table, or its number when the name cannot be read.
TOneCDTable ParseTableDescription(std::string_view utf8, std::size_t number,
                                  std::uint32_t pageCount);

// A date and time as the DT type keeps it; all zero is the empty date.
struct TOneCDDateTime {
    int Year = 0, Month = 0, Day = 0, Hour = 0, Minute = 0, Second = 0;
    bool Empty() const { return Year == 0; }
    bool operator==(const TOneCDDateTime&) const = default;
};

// A reference to a long value: its first chunk and its length.
struct TBlobRef {
    std::uint32_t Start = 0;
    std::uint32_t Length = 0;
};

// The value of `field` in `record` (RecordLength bytes); nullopt for NULL. Each fails on a
// field of another type and on a value the type cannot hold.
std::optional<std::string> FieldText(const TOneCDField& field, ByteSpan record);     // NC, NVC
std::optional<std::int64_t> FieldInteger(const TOneCDField& field, ByteSpan record); // N, scale 0
std::optional<TBlobRef> FieldBlob(const TOneCDField& field, ByteSpan record);        // NT, T, I
std::optional<TBytes> FieldBytes(const TOneCDField& field, ByteSpan record);         // B, VB
std::optional<bool> FieldBool(const TOneCDField& field, ByteSpan record);            // L
std::optional<TOneCDDateTime> FieldDate(const TOneCDField& field, ByteSpan record);  // DT

// UTF-16LE text (a long NT value, a description) as UTF-8, and as Windows-1251; each fails on
// a lone surrogate and an odd length, naming `what` (UTF-8).
std::string Utf16TextUtf8(ByteSpan bytes, std::string_view what);
std::string Utf16Text(ByteSpan bytes, std::string_view what);

// 1C's text of a 16-byte identifier: the bytes 12-15, 10-11, 8-9, 0-1, 2-7 in hex.
std::string GuidText(ByteSpan bytes);

} // namespace mirovar
