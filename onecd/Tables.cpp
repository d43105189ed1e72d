/*
 * Turns the brace text of a table description into a record layout, and decodes field values out
 * of raw record bytes by that layout. The text first becomes a tree of nodes; the parser then
 * checks the tree's shape, fills in the fields and computes where each one lies in a record. The
 * value functions rely on those offsets and sizes, so they need a field from a parsed description
 * and a record of the same table. They share one step that checks the type, the bounds and the
 * NULL flag before any decoding. Malformed input ends in a failure whose message names the table
 * or field where it is known.
 */
#include "onecd/Tables.h"

#include "base/Encoding.h"
#include "base/Errors.h"
#include "onecd/LittleEndian.h"

#include <algorithm>
#include <array>
#include <initializer_list>

namespace mirovar {

namespace {

// Bounds well above anything the platform writes (NVC 256, NC 32, B 20 and N 31 in real
// files), so that a damaged length cannot size a record or a buffer.
constexpr std::uint32_t kMaxFieldLength = 65535;
constexpr std::uint32_t kMaxDigits = 99;
constexpr std::size_t kMaxFields = 65535;
// 16 MiB. Offsets are summed in 64 bits and held to this limit, so narrowing them to 32 bits loses
// nothing.
constexpr std::uint64_t kMaxRecordLength = 1u << 24;
// List and Value call each other, so this bounds the recursion that a hostile or damaged text can
// cause.
constexpr int kMaxDepth = 16;

struct TCode {
    const char* Code;
    TOneCDType Type;
};

// Searched in both directions: by code when a description is parsed, by type when a message is
// written. Codes are compared whole, so "N" does not match "NC".
constexpr TCode kCodes[] = {
    {"B", TOneCDType::Binary},     {"L", TOneCDType::Logical},      {"N", TOneCDType::Numeric},
    {"NC", TOneCDType::FixedText}, {"NVC", TOneCDType::Text},       {"RV", TOneCDType::RowVersion},
    {"NT", TOneCDType::LongText},  {"T", TOneCDType::LongAnsiText}, {"I", TOneCDType::Image},
    {"DT", TOneCDType::DateTime},  {"VB", TOneCDType::VarBinary},
};

// One item of the brace text: a list, a quoted string or a bare value.
struct TNode {
    // When set, only Items is filled; otherwise only Text is.
    bool List = false;
    bool Quoted = false;
    std::string Text;
    std::vector<TNode> Items;
};

// A recursive descent reader over one text. It keeps a view of the text and a reference to the
// message prefix, so both must outlive it.
class TBraceReader {
public:
    TBraceReader(std::string_view text, const std::string& where) : text_(text), where_(where) {}

    // The text must be exactly one list, with nothing but white space around it.
    TNode Whole() {
        SkipSpace();
        if (pos_ >= text_.size() || text_[pos_] != '{') Broken("нет открывающей скобки");
        TNode node = List(0);
        SkipSpace();
        if (pos_ != text_.size()) Broken("лишний текст после закрывающей скобки");
        return node;
    }

private:
    [[noreturn]] void Broken(std::string_view what) const {
        Fail(where_ + ": " + std::string(what) + " (позиция " + std::to_string(pos_) + ")");
    }

    static bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

    void SkipSpace() {
        while (pos_ < text_.size() && IsSpace(text_[pos_]))
            ++pos_;
    }

    // Entered with pos_ on the opening brace, left with pos_ just past the closing one.
    TNode List(int depth) {
        // The outermost list has depth 0, so 16 nested levels pass and the 17th fails.
        if (depth >= kMaxDepth) Broken("слишком глубокая вложенность скобок");
        TNode node;
        node.List = true;
        ++pos_;
        SkipSpace();
        // Without this check "{}" would give one empty value instead of no items. After a comma an
        // empty value does count: "{1,}" has two items.
        if (pos_ < text_.size() && text_[pos_] == '}') {
            ++pos_;
            return node;
        }
        for (;;) {
            node.Items.push_back(Value(depth));
            SkipSpace();
            if (pos_ >= text_.size()) Broken("нет закрывающей скобки");
            const char c = text_[pos_++];
            if (c == '}') return node;
            if (c != ',') Broken("ожидалась запятая");
        }
    }

    TNode Value(int depth) {
        SkipSpace();
        if (pos_ >= text_.size()) Broken("текст оборван");
        if (text_[pos_] == '{') return List(depth + 1);
        TNode node;
        if (text_[pos_] == '"') {
            node.Quoted = true;
            ++pos_;
            for (;;) {
                if (pos_ >= text_.size()) Broken("строка в кавычках не закрыта");
                const char c = text_[pos_++];
                if (c == '"') {
                    // A doubled quote stands for one quote inside the string: "a""b" reads as a"b.
                    // A single one ends it.
                    if (pos_ < text_.size() && text_[pos_] == '"') {
                        node.Text += '"';
                        ++pos_;
                        continue;
                    }
                    return node;
                }
                node.Text += c;
            }
        }
        // A bare value runs to the next comma or brace; line breaks may stand inside it.
        while (pos_ < text_.size() && text_[pos_] != ',' && text_[pos_] != '{' &&
               text_[pos_] != '}') {
            if (text_[pos_] == '"') Broken("кавычка внутри значения без кавычек");
            // White space is dropped wherever it stands in a bare value, so digits split by a line
            // break join: 12, break, 34 gives 1234.
            if (!IsSpace(text_[pos_])) node.Text += text_[pos_];
            ++pos_;
        }
        return node;
    }

    std::string_view text_;
    const std::string& where_;
    std::size_t pos_ = 0;
};

// Reads an unsigned decimal number of at most `max`. Signs, empty text and lists are refused.
std::uint64_t Number(const TNode& node, std::uint64_t max, const std::string& where,
                     std::string_view what) {
    // Nineteen digits reach at most 9999999999999999999, which is below 2^64, so the sum in the
    // loop cannot overflow before it is compared with `max`.
    if (node.List || node.Text.empty() || node.Text.size() > 19)
        Fail(where + ": " + std::string(what) + " не число");
    std::uint64_t value = 0;
    for (const char c : node.Text) {
        if (c < '0' || c > '9') Fail(where + ": " + std::string(what) + " не число");
        value = value * 10 + static_cast<std::uint64_t>(c - '0');
    }
    if (value > max)
        Fail(where + ": " + std::string(what) + " " + node.Text + " больше допустимого " +
             std::to_string(max));
    return value;
}

bool Flag(const TNode& node, const std::string& where, std::string_view what) {
    if (node.List || (node.Text != "0" && node.Text != "1"))
        Fail(where + ": " + std::string(what) + " не 0 и не 1");
    return node.Text == "1";
}

// Returns a list whose first item is the keyword; its contents therefore start at item 1. The
// index is not checked here: the caller must have made sure that `top` has that many items.
const TNode& Group(const TNode& top, std::size_t index, std::string_view keyword,
                   const std::string& where) {
    const TNode& group = top.Items[index];
    if (!group.List || group.Items.empty() || group.Items[0].List || group.Items[0].Text != keyword)
        Fail(where + ": нет группы " + std::string(keyword));
    return group;
}

// Bytes of the value without its NULL flag. Length counts characters for text, two bytes each, and
// digits for numbers.
std::uint32_t TypeSize(const TOneCDField& f) {
    switch (f.Type) {
    case TOneCDType::Binary:
        return f.Length;
    case TOneCDType::Logical:
        return 1;
    case TOneCDType::Numeric:
        // Half a byte for the sign and half for each digit, rounded up to whole bytes: 5 digits
        // take 6 halves, 3 bytes; 10 digits take 11 halves, 6 bytes.
        return f.Length / 2 + 1;
    case TOneCDType::FixedText:
        return 2 * f.Length;
    case TOneCDType::Text:
        // Two bytes of actual length precede the full declared room, which is occupied even by a
        // short string.
        return 2 * f.Length + 2;
    case TOneCDType::RowVersion:
        return 16;
    case TOneCDType::LongText:
    case TOneCDType::LongAnsiText:
    case TOneCDType::Image:
        return 8;
    case TOneCDType::DateTime:
        return 7;
    case TOneCDType::VarBinary:
        return f.Length + 2;
    }
    return 0;
}

// Reads the six values of a field: name, type, NULL flag, length, precision and comparison mode.
// Offset stays 0 here, because it depends on the other fields and is set by ParseTableDescription.
TOneCDField ParseField(const TNode& node, const std::string& where) {
    if (!node.List || node.Items.size() != 6) Fail(where + ": описание поля не из шести значений");
    TOneCDField field;
    if (!node.Items[0].Quoted || node.Items[0].Text.empty()) Fail(where + ": у поля нет имени");
    field.Name = Utf8ToWin1251Lossy(node.Items[0].Text);
    // Messages use the name as the text gives it, in UTF-8, not the converted field.Name.
    const std::string at = where + ", поле " + node.Items[0].Text;
    const TCode* code = nullptr;
    for (const TCode& c : kCodes)
        if (!node.Items[1].List && node.Items[1].Text == c.Code) code = &c;
    if (!code) Fail(at + ": неизвестный тип " + node.Items[1].Text);
    field.Type = code->Type;
    field.Nullable = Flag(node.Items[2], at, "признак NULL");
    const std::uint32_t maxLength =
        field.Type == TOneCDType::Numeric ? kMaxDigits : kMaxFieldLength;
    field.Length = static_cast<std::uint32_t>(Number(node.Items[3], maxLength, at, "длина"));
    field.Precision = static_cast<std::uint32_t>(Number(node.Items[4], maxLength, at, "точность"));
    if (field.Type == TOneCDType::Numeric && field.Precision > field.Length)
        Fail(at + ": точность больше длины");
    const TNode& mode = node.Items[5];
    if (mode.List || (mode.Text != "CS" && mode.Text != "CI"))
        Fail(at + ": неизвестный режим сравнения");
    field.CaseInsensitive = mode.Text == "CI";
    // The flag byte is part of the size: a nullable NVC of length 50 takes 2 * 50 + 2 + 1 = 103
    // bytes.
    field.Size = TypeSize(field) + (field.Nullable ? 1 : 0);
    return field;
}

} // namespace

const char* TypeCode(TOneCDType type) {
    for (const TCode& c : kCodes)
        if (c.Type == type) return c.Code;
    return "?";
}

// The pointer leads into Fields, so it is valid only while that vector is neither changed nor
// destroyed.
const TOneCDField* TOneCDTable::FindField(std::string_view name) const {
    for (const TOneCDField& f : Fields)
        if (SameAsciiNoCase(f.Name, name)) return &f;
    return nullptr;
}

// Checks the parts in order and computes the record layout last, once all fields and the lock flag
// are known.
TOneCDTable ParseTableDescription(std::string_view utf8, std::size_t number,
                                  std::uint32_t pageCount) {
    std::string where = "Неверное описание таблицы №" + std::to_string(number);
    // The reader refers to `where` but is gone at the end of this statement, so the prefix can be
    // replaced below.
    const TNode top = TBraceReader(utf8, where).Whole();
    // The name is checked before the number of parts, so that later messages can give it instead
    // of the table's number.
    if (top.Items.empty() || !top.Items[0].Quoted || top.Items[0].Text.empty())
        Fail(where + ": нет имени таблицы");
    TOneCDTable table;
    table.Name = Utf8ToWin1251Lossy(top.Items[0].Text);
    where = "Неверное описание таблицы " + top.Items[0].Text;
    // This makes the indexes 2 to 5 passed to Group valid.
    if (top.Items.size() != 6) Fail(where + ": в нём не шесть частей");

    const TNode& fields = Group(top, 2, "Fields", where);
    // Group guarantees the keyword item, so the subtraction cannot wrap; a table without fields
    // gives 0.
    if (fields.Items.size() - 1 > kMaxFields) Fail(where + ": слишком много полей");
    for (std::size_t i = 1; i < fields.Items.size(); ++i) {
        TOneCDField field = ParseField(fields.Items[i], where);
        // Compares converted names without regard to ASCII case, as lookups do, so that a name
        // finds one field only.
        if (table.FindField(field.Name))
            Fail(where + ": поле " + fields.Items[i].Items[0].Text + " описано дважды");
        table.Fields.push_back(std::move(field));
    }
    // Only the shape of the index descriptions is checked; nothing of them is kept in the table.
    const TNode& indexes = Group(top, 3, "Indexes", where);
    for (std::size_t i = 1; i < indexes.Items.size(); ++i)
        if (!indexes.Items[i].List) Fail(where + ": описание индекса не в скобках");
    const TNode& lock = Group(top, 4, "Recordlock", where);
    if (lock.Items.size() != 2) Fail(where + ": неверная группа Recordlock");
    table.RecordLock = Flag(lock.Items[1], where, "Recordlock");
    const TNode& files = Group(top, 5, "Files", where);
    if (files.Items.size() != 4) Fail(where + ": в группе Files не три числа");
    std::uint32_t objects[3];
    for (int i = 0; i < 3; ++i) {
        // Zero means that the table has no such object, which is accepted for long values and
        // indexes but refused for the records below.
        objects[i] = static_cast<std::uint32_t>(
            Number(files.Items[1 + i], UINT32_MAX, where, "номер объекта в группе Files"));
        // Pages 1 and 2 are the free-page list and the root.
        if (objects[i] != 0 && (objects[i] < 3 || objects[i] >= pageCount))
            Fail(where + ": номер объекта " + std::to_string(objects[i]) +
                 " вне файла или служебный (страниц в файле " + std::to_string(pageCount) + ")");
    }
    table.DataObject = objects[0];
    table.BlobObject = objects[1];
    table.IndexObject = objects[2];
    if (table.DataObject == 0) Fail(where + ": нет объекта записей");

    // Byte 0 is the deleted flag; the row versions come first, then a hidden version when
    // the records are locked and have none, then the rest in their order.
    std::uint64_t offset = 1;
    bool hasVersion = false;
    // Two passes over Fields set the offsets while the vector keeps the order of the description.
    // With a record lock and no RV, a plain N of 5 digits and a nullable NVC of 10 lie thus:
    // hidden version at 1, N at 9 (3 bytes), NVC at 12 (23 bytes), length 35.
    for (TOneCDField& f : table.Fields)
        if (f.Type == TOneCDType::RowVersion) {
            f.Offset = static_cast<std::uint32_t>(offset);
            offset += f.Size;
            hasVersion = true;
        }
    if (table.RecordLock && !hasVersion) offset += 8;
    for (TOneCDField& f : table.Fields) {
        if (f.Type == TOneCDType::RowVersion) continue;
        // Stops before an excessive offset is narrowed to 32 bits; the check after the loop
        // reports it.
        if (offset > kMaxRecordLength) break;
        f.Offset = static_cast<std::uint32_t>(offset);
        offset += f.Size;
    }
    if (offset > kMaxRecordLength) Fail(where + ": слишком длинная запись");
    // A record takes at least 5 bytes: a single L field ends at 2, yet the length becomes 5.
    table.RecordLength = static_cast<std::uint32_t>(std::max<std::uint64_t>(offset, 5));
    return table;
}

namespace {

[[noreturn]] void BadValue(const TOneCDField& field, std::string_view what) {
    Fail("Неверное значение поля " + Win1251ToUtf8(field.Name) + " (" + TypeCode(field.Type) +
         "): " + std::string(what));
}

// The value bytes of `field`, after its NULL flag; nullopt for NULL.
std::optional<ByteSpan> ValueOf(const TOneCDField& field, ByteSpan record,
                                std::initializer_list<TOneCDType> types) {
    // Guards the callers, which decode the bytes by type and would misread another one.
    if (std::find(types.begin(), types.end(), field.Type) == types.end())
        Fail("Поле " + Win1251ToUtf8(field.Name) + " имеет неожиданный тип " +
             TypeCode(field.Type));
    // Compared by subtraction, after the offset itself is known to fit, so that no sum can wrap.
    if (record.size() < field.Offset || record.size() - field.Offset < field.Size)
        BadValue(field, "поле за концом записи");
    ByteSpan value = record.subspan(field.Offset, field.Size);
    if (!field.Nullable) return value;
    // 0 marks NULL and 1 a present value. Anything else means damage or a wrong layout, so it
    // fails instead of passing as a value.
    if (value[0] == 0) return std::nullopt;
    if (value[0] != 1) BadValue(field, "признак NULL равен " + std::to_string(value[0]));
    return value.subspan(1);
}

// Appends UTF-8 of the UTF-16LE code units; false on a lone surrogate.
bool Utf16ToUtf8(ByteSpan bytes, std::string& out) {
    // An odd last byte would be ignored here, so callers pass an even number. On failure `out`
    // keeps what was converted before the bad unit.
    const std::size_t units = bytes.size() / 2;
    for (std::size_t i = 0; i < units; ++i) {
        char32_t cp = LeU16(bytes, 2 * i);
        if (cp >= 0xD800 && cp <= 0xDBFF) {
            if (i + 1 >= units) return false;
            const char32_t low = LeU16(bytes, 2 * (i + 1));
            if (low < 0xDC00 || low > 0xDFFF) return false;
            // Each half of a pair carries 10 bits: D83D DE00 gives 10000 + F400 + 200 = 1F600, all
            // in hex.
            cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
            ++i;
        } else if (cp >= 0xDC00 && cp <= 0xDFFF) {
            return false;
        }
        AppendUtf8(out, cp);
    }
    return true;
}

// Even positions are the high half of a byte, odd ones the low half. In the byte 47 (hex),
// position 0 is 4 and position 1 is 7.
int Digit(const TOneCDField& field, ByteSpan value, std::size_t nibble) {
    const std::uint8_t byte = value[nibble / 2];
    const int d = nibble % 2 == 0 ? byte >> 4 : byte & 0x0F;
    if (d > 9) BadValue(field, "цифра больше 9");
    return d;
}

int BcdNumber(const TOneCDField& field, ByteSpan value, std::size_t from, std::size_t digits) {
    int n = 0;
    for (std::size_t i = 0; i < digits; ++i)
        n = n * 10 + Digit(field, value, from + i);
    return n;
}

} // namespace

std::string Utf16TextUtf8(ByteSpan bytes, std::string_view what) {
    std::string utf8;
    if (bytes.size() % 2 != 0 || !Utf16ToUtf8(bytes, utf8))
        Fail("Неверный текст UTF-16 (" + std::string(what) +
             "): " + (bytes.size() % 2 != 0 ? "нечётное число байт" : "одиночный суррогат"));
    return utf8;
}

std::string Utf16Text(ByteSpan bytes, std::string_view what) {
    return Utf8ToWin1251(Utf16TextUtf8(bytes, what));
}

std::optional<std::string> FieldText(const TOneCDField& field, ByteSpan record) {
    const auto value = ValueOf(field, record, {TOneCDType::Text, TOneCDType::FixedText});
    if (!value) return std::nullopt;
    // An NC value is its full declared length, with any padding left in place. For NVC this is
    // replaced below by the counted part.
    ByteSpan units = value->subspan(0, 2 * field.Length);
    if (field.Type == TOneCDType::Text) {
        const std::uint16_t count = LeU16(*value, 0);
        // The stored count is checked first, since it sizes the span taken below.
        if (count > field.Length)
            BadValue(field, "длина " + std::to_string(count) + " больше объявленной " +
                                std::to_string(field.Length));
        units = value->subspan(2, 2 * std::size_t{count});
    }
    std::string utf8;
    if (!Utf16ToUtf8(units, utf8)) BadValue(field, "одиночный суррогат UTF-16");
    return Utf8ToWin1251(utf8);
}

std::optional<std::int64_t> FieldInteger(const TOneCDField& field, ByteSpan record) {
    const auto value = ValueOf(field, record, {TOneCDType::Numeric});
    if (!value) return std::nullopt;
    if (field.Precision != 0) BadValue(field, "ожидалось целое число");
    // Nibble 0 is the sign (0 negative), then the digits, most significant first.
    std::uint64_t magnitude = 0;
    // Starts at 1 to skip the sign. For a length of 5, the bytes 10 01 23 (hex) hold sign 1 and
    // digits 00123, which is 123.
    for (std::size_t i = 1; i <= field.Length; ++i) {
        const int d = Digit(field, *value, i);
        // Tests before multiplying, so the sum never passes INT64_MAX: after 922337203685477580 a
        // digit 7 is accepted and an 8 fails. The lowest int64 value, whose magnitude is one more,
        // is refused as well.
        if (magnitude > (static_cast<std::uint64_t>(INT64_MAX) - static_cast<unsigned>(d)) / 10)
            BadValue(field, "число слишком велико");
        magnitude = magnitude * 10 + static_cast<unsigned>(d);
    }
    const bool negative = ((*value)[0] >> 4) == 0;
    return negative ? -static_cast<std::int64_t>(magnitude) : static_cast<std::int64_t>(magnitude);
}

std::optional<TBlobRef> FieldBlob(const TOneCDField& field, ByteSpan record) {
    const auto value =
        ValueOf(field, record, {TOneCDType::Image, TOneCDType::LongText, TOneCDType::LongAnsiText});
    if (!value) return std::nullopt;
    // Only the reference is decoded, first chunk and then length; the long value itself is read
    // separately through the table's reader.
    return TBlobRef{LeU32(*value, 0), LeU32(*value, 4)};
}

std::optional<TBytes> FieldBytes(const TOneCDField& field, ByteSpan record) {
    const auto value = ValueOf(field, record, {TOneCDType::Binary, TOneCDType::VarBinary});
    if (!value) return std::nullopt;
    // B returns its whole declared length, while VB returns only as many bytes as its leading
    // count tells.
    if (field.Type == TOneCDType::Binary) return TBytes(value->begin(), value->end());
    const std::uint16_t count = LeU16(*value, 0);
    if (count > field.Length)
        BadValue(field, "длина " + std::to_string(count) + " больше объявленной " +
                            std::to_string(field.Length));
    return TBytes(value->begin() + 2, value->begin() + 2 + count);
}

std::optional<bool> FieldBool(const TOneCDField& field, ByteSpan record) {
    const auto value = ValueOf(field, record, {TOneCDType::Logical});
    if (!value) return std::nullopt;
    if ((*value)[0] > 1) BadValue(field, "не 0 и не 1");
    return (*value)[0] == 1;
}

std::optional<TOneCDDateTime> FieldDate(const TOneCDField& field, ByteSpan record) {
    const auto value = ValueOf(field, record, {TOneCDType::DateTime});
    if (!value) return std::nullopt;
    TOneCDDateTime t;
    // Seven bytes hold 14 decimal digits, four for the year and two for each other part: 20 24 02
    // 29 12 30 00 (hex) is 29 February 2024, 12:30:00.
    t.Year = BcdNumber(field, *value, 0, 4);
    t.Month = BcdNumber(field, *value, 4, 2);
    t.Day = BcdNumber(field, *value, 6, 2);
    t.Hour = BcdNumber(field, *value, 8, 2);
    t.Minute = BcdNumber(field, *value, 10, 2);
    t.Second = BcdNumber(field, *value, 12, 2);
    // The empty date must leave before the range checks, which refuse year 0.
    if (t == TOneCDDateTime{}) return t;
    static constexpr int kDays[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (t.Year % 4 == 0 && t.Year % 100 != 0) || t.Year % 400 == 0;
    // The month is tested before it indexes kDays; the order of these conditions matters. February
    // is listed with 29 days and loses one outside leap years, so 29.02.1900 fails and 29.02.2000
    // passes.
    if (t.Year < 1 || t.Month < 1 || t.Month > 12 || t.Day < 1 ||
        t.Day > kDays[t.Month - 1] - (t.Month == 2 && !leap ? 1 : 0) || t.Hour > 23 ||
        t.Minute > 59 || t.Second > 59)
        BadValue(field, "неверная дата");
    return t;
}

std::string GuidText(ByteSpan bytes) {
    static constexpr char kHex[] = "0123456789abcdef";
    // Byte positions in the order they are written, with -1 for a hyphen. Bytes 00 to 0f give
    // 0c0d0e0f-0a0b-0809-0001-020304050607.
    static constexpr int kOrder[] = {12, 13, 14, 15, -1, 10, 11, -1, 8, 9,
                                     -1, 0,  1,  -1, 2,  3,  4,  5,  6, 7};
    std::string text;
    // Any other length gives an empty text rather than a failure, so callers must check for it.
    if (bytes.size() != 16) return text;
    for (const int i : kOrder) {
        if (i < 0) {
            text += '-';
            continue;
        }
        text += kHex[bytes[i] >> 4];
        text += kHex[bytes[i] & 0x0F];
    }
    return text;
}

} // namespace mirovar
