/*
 * Lays out a complete .1CD database image in memory from tables and rows declared in code.
 * Declaring tables and adding rows only collects data; Build then encodes each table into
 * fixed-length records, with long values in a separate chunk store, and writes both as objects
 * made of pages. The order in Build matters: a table's objects come before its description, which
 * cites their header pages, and the file header is filled last because it holds the final page
 * count. Pages 0, 1 and 2 are reserved from the start for the file header, the free pages and the
 * root object.
 */
#include "tools/onecdwriter/OneCDWriter.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace mirovar::onecdwriter {

namespace {

// A chunk has 256 bytes, of which 4 hold the number of the next chunk and 2 the count of bytes
// used.
constexpr std::uint32_t kChunkData = 250;

// Little-endian, the lowest `size` bytes of `value`; higher ones are dropped. The room must exist
// already, as nothing is resized: Put(h, 8, 700, 4) sets bytes 8 to 11 to BC 02 00 00.
void Put(TBytes& bytes, std::size_t at, std::uint64_t value, int size) {
    for (int i = 0; i < size; ++i)
        bytes[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(value >> (8 * i));
}

// UTF-8 as UTF-16LE code units.
std::string Utf16(std::string_view utf8) {
    std::string out;
    const auto unit = [&](std::uint32_t u) {
        out += static_cast<char>(u & 0xFF);
        out += static_cast<char>(u >> 8);
    };
    for (std::size_t i = 0; i < utf8.size();) {
        const auto c = static_cast<unsigned char>(utf8[i]);
        std::uint32_t cp = c;
        int extra = 0;
        // The lead byte tells how many continuation bytes follow, each adding 6 bits. D0 A2 gives
        // 0x10, then 0x10 << 6 | 0x22 = 0x422, written as 22 04.
        if (c >= 0xF0) {
            cp = c & 0x07;
            extra = 3;
        } else if (c >= 0xE0) {
            cp = c & 0x0F;
            extra = 2;
        } else if (c >= 0xC0) {
            cp = c & 0x1F;
            extra = 1;
        }
        // The bound keeps a sequence cut off at the end of the text from being read past it.
        for (int k = 1; k <= extra && i + k < utf8.size(); ++k)
            cp = (cp << 6) | (static_cast<unsigned char>(utf8[i + k]) & 0x3F);
        i += 1 + extra;
        // Code points above 0xFFFF take two units: 0x1F600 less 0x10000 is 0xF600, which gives
        // D83D and DE00.
        if (cp >= 0x10000) {
            cp -= 0x10000;
            unit(0xD800 + (cp >> 10));
            unit(0xDC00 + (cp & 0x3FF));
        } else {
            unit(cp);
        }
    }
    return out;
}

// Inner quotes are doubled, so a"b becomes "a""b" and the quote does not end the string in the
// description.
std::string Quoted(std::string_view text) {
    std::string out = "\"";
    for (const char c : text) {
        out += c;
        if (c == '"') out += '"';
    }
    return out + "\"";
}

// Bytes of the value in a record, without the NULL flag, which Build adds. The sizes must agree
// with what Encode writes, or a field would run into the next one. N packs a sign and Length
// digits two to a byte: Length 5 takes 3 bytes, Length 20 takes 11.
std::uint32_t TypeSize(const TField& f) {
    const std::string& t = f.Type;
    if (t == "B") return f.Length;
    if (t == "L") return 1;
    if (t == "N") return f.Length / 2 + 1;
    if (t == "NC") return 2 * f.Length;
    if (t == "NVC") return 2 * f.Length + 2;
    if (t == "RV") return 16;
    if (t == "NT" || t == "T" || t == "I") return 8;
    if (t == "DT") return 7;
    if (t == "VB") return f.Length + 2;
    throw std::invalid_argument("unknown field type " + t);
}

// A store of 256-byte chunks; chunk 0 heads the (empty) list of free chunks.
class TChunks {
public:
    // Since chunk 0 is taken here, no value starts there, and 0 can stand for both an empty value
    // and the end of a chain.
    TChunks() : bytes_(256, 0) {}

    // The first chunk of the value's chain; 0 for an empty value, which takes none.
    std::uint32_t Add(std::string_view value) {
        if (value.empty()) return 0;
        const auto start = static_cast<std::uint32_t>(bytes_.size() / 256);
        // A value's chunks lie next to each other, so the link is simply the following number, and
        // 0 in the last. 700 bytes added to a fresh store fill chunks 1, 2 and 3 with 250, 250 and
        // 200 bytes, linked 2, 3, 0.
        for (std::size_t at = 0; at < value.size(); at += kChunkData) {
            const std::size_t used = std::min<std::size_t>(kChunkData, value.size() - at);
            const std::size_t chunk = bytes_.size();
            bytes_.resize(chunk + 256, 0);
            const bool last = at + used >= value.size();
            Put(bytes_, chunk, last ? 0 : chunk / 256 + 1, 4);
            Put(bytes_, chunk + 4, used, 2);
            std::memcpy(bytes_.data() + chunk + 6, value.data() + at, used);
        }
        return start;
    }
    // Must match what Add takes for the same size, because Build works out chunk numbers from it
    // before anything is added.
    static std::uint32_t ChunksOf(std::size_t size) {
        return static_cast<std::uint32_t>((size + kChunkData - 1) / kChunkData);
    }
    bool Empty() const { return bytes_.size() == 256; }
    const TBytes& Bytes() const { return bytes_; }

private:
    TBytes bytes_;
};

// The file as a list of pages, addressed by number. Pages are appended and not removed, so a
// number stays good for the life of the image.
class TImage {
public:
    // The classic formats ignore the PageSize option. pages_ is sized with pageSize_, so pageSize_
    // must stay declared before it.
    explicit TImage(const TOptions& options)
        : pageSize_(options.Later ? options.PageSize : 4096), later_(options.Later),
          levelOne_(options.LevelOne), pages_(3, TBytes(pageSize_, 0)) {}

    // Growing the vector can move the pages, so a reference from Page or pages_ must not be used
    // after this call; look the page up again by its number.
    std::uint32_t NewPage() {
        pages_.emplace_back(pageSize_, 0);
        return static_cast<std::uint32_t>(pages_.size() - 1);
    }
    TBytes& Page(std::uint32_t n) { return pages_[n]; }
    std::uint32_t Count() const { return static_cast<std::uint32_t>(pages_.size()); }

    // Writes `content` as an object; its header on page `header`, or on a new page.
    std::uint32_t Object(const TBytes& content, std::uint32_t header = 0) {
        // 0 can mean "a new page" because page 0 is the file header and holds no object.
        if (header == 0) header = NewPage();
        // Rounded up, so the last page may end in zeros and the size in the header tells where the
        // content stops. Empty content takes no data page.
        const std::size_t dataPages = (content.size() + pageSize_ - 1) / pageSize_;
        std::vector<std::uint32_t> data;
        for (std::size_t i = 0; i < dataPages; ++i) {
            const std::uint32_t page = NewPage();
            const std::size_t at = i * pageSize_;
            std::memcpy(pages_[page].data(), content.data() + at,
                        std::min<std::size_t>(pageSize_, content.size() - at));
            data.push_back(page);
        }
        if (!later_) {
            TBytes& h = pages_[header];
            std::memcpy(h.data(), "1CDBOBV8", 8);
            Put(h, 8, content.size(), 4);
            Put(h, 12, 1, 4);
            // A classic header lists allocation pages, not data pages. Each starts with its count
            // and has room for 1023 numbers in the rest of its 4096 bytes: 5,000,000 bytes need
            // 1221 data pages, listed as 1023 and 198. The header is looked up by number on each
            // round, since NewPage may have moved it.
            for (std::size_t j = 0; j * 1023 < data.size(); ++j) {
                const std::uint32_t allocation = NewPage();
                const std::size_t n = std::min<std::size_t>(1023, data.size() - j * 1023);
                Put(pages_[allocation], 0, n, 4);
                for (std::size_t i = 0; i < n; ++i)
                    Put(pages_[allocation], 4 + 4 * i, data[j * 1023 + i], 4);
                Put(pages_[header], 24 + 4 * j, allocation, 4);
            }
            return header;
        }
        // Numbers of 4 bytes that fit after the 24-byte header, 1018 for a page of 4096. An object
        // with more data pages needs the allocation level even when the options do not ask for it.
        const std::size_t entries = pageSize_ / 4 - 6;
        const bool levelOne = levelOne_ || data.size() > entries;
        TBytes& h = pages_[header];
        h[0] = 0x1C;
        h[1] = 0xFD;
        Put(h, 2, levelOne ? 1 : 0, 2);
        Put(h, 4, 1, 4);
        Put(h, 16, content.size(), 8);
        if (!levelOne) {
            for (std::size_t i = 0; i < data.size(); ++i)
                Put(pages_[header], 24 + 4 * i, data[i], 4);
            return header;
        }
        // Unlike the classic ones, these allocation pages have no count in front, so the whole
        // page holds numbers: 1024 for a page of 4096.
        const std::size_t perPage = pageSize_ / 4;
        for (std::size_t j = 0; j * perPage < data.size(); ++j) {
            const std::uint32_t allocation = NewPage();
            const std::size_t n = std::min(perPage, data.size() - j * perPage);
            for (std::size_t i = 0; i < n; ++i)
                Put(pages_[allocation], 4 * i, data[j * perPage + i], 4);
            Put(pages_[header], 24 + 4 * j, allocation, 4);
        }
        return header;
    }

    // Pages follow each other without gaps, so page n starts at n times the page size.
    TBytes Whole() const {
        TBytes out;
        out.reserve(pages_.size() * pageSize_);
        for (const TBytes& p : pages_)
            out.insert(out.end(), p.begin(), p.end());
        return out;
    }

private:
    std::uint32_t pageSize_;
    bool later_;
    bool levelOne_;
    std::vector<TBytes> pages_;
};

// One field's bytes in the record at `at`.
void Encode(const TField& f, const TValue& value, TBytes& record, std::size_t at, TChunks& blobs) {
    // The record comes in zeroed, so returning at once leaves flag 0 for NULL. Otherwise the flag
    // is 1 and the value starts one byte later.
    if (f.Nullable) {
        if (std::holds_alternative<std::monostate>(value)) return;
        record[at++] = 1;
    }
    const std::string& t = f.Type;
    // A value of another kind than the field's type is written as empty, as zero or not at all,
    // without an error.
    const auto text = [&] {
        return std::holds_alternative<std::string>(value) ? std::get<std::string>(value)
                                                          : std::string();
    };
    const auto bytes = [&] {
        return std::holds_alternative<TBytes>(value) ? std::get<TBytes>(value) : TBytes();
    };
    if (t == "B") {
        const TBytes b = bytes();
        std::copy_n(b.begin(), std::min<std::size_t>(b.size(), f.Length), record.begin() + at);
    } else if (t == "L") {
        record[at] = std::holds_alternative<bool>(value) && std::get<bool>(value) ? 1 : 0;
    } else if (t == "N") {
        const std::int64_t n =
            std::holds_alternative<std::int64_t>(value) ? std::get<std::int64_t>(value) : 0;
        // Negating as unsigned also works for the smallest int64, whose magnitude a signed number
        // cannot hold.
        std::uint64_t magnitude = n < 0 ? 0 - static_cast<std::uint64_t>(n) : n;
        // Nibble 0 the sign, then the digits, the last one in nibble Length.
        std::vector<int> nibbles(2 * (f.Length / 2 + 1), 0);
        nibbles[0] = n < 0 ? 0 : 1;
        // Digits that do not fit in Length are lost from the left. Precision is not applied: the
        // caller gives the number as plain digits. -12345 in Length 15 has sign nibble 0 and ends
        // in the bytes 01 23 45; 1 in Length 2 gives 10 10, with the last nibble unused.
        for (std::size_t i = f.Length; i >= 1; --i) {
            nibbles[i] = static_cast<int>(magnitude % 10);
            magnitude /= 10;
        }
        for (std::size_t i = 0; i < nibbles.size(); i += 2)
            record[at + i / 2] = static_cast<std::uint8_t>(nibbles[i] << 4 | nibbles[i + 1]);
    } else if (t == "NC" || t == "NVC") {
        std::string units = Utf16(text());
        units.resize(std::min<std::size_t>(units.size(), 2 * f.Length));
        if (t == "NVC") {
            Put(record, at, units.size() / 2, 2);
            at += 2;
        } else {
            // NC is filled up with spaces, while NVC stores its count of units and leaves the rest
            // zero. The explicit length 2 keeps the zero byte of the UTF-16 space in the string.
            while (units.size() < 2 * f.Length)
                units += std::string(" \0", 2);
        }
        std::memcpy(record.data() + at, units.data(), units.size());
    } else if (t == "NT" || t == "T" || t == "I") {
        std::string data;
        if (t == "NT") {
            data = Utf16(text());
        } else {
            const TBytes b = bytes();
            data.assign(b.begin(), b.end());
        }
        // The record keeps only the first chunk's number and the size in bytes; an empty value
        // gives 0 for both.
        Put(record, at, blobs.Add(data), 4);
        Put(record, at + 4, data.size(), 4);
    } else if (t == "DT") {
        if (!std::holds_alternative<TDate>(value)) return;
        const TDate& d = std::get<TDate>(value);
        const int parts[] = {d.Year / 100, d.Year % 100, d.Month, d.Day,
                             d.Hour,       d.Minute,     d.Second};
        // Two decimal digits to a byte: 2018-02-18 00:05:51 becomes 20 18 02 18 00 05 51 in
        // hexadecimal.
        for (int i = 0; i < 7; ++i)
            record[at + i] = static_cast<std::uint8_t>((parts[i] / 10) << 4 | parts[i] % 10);
    } else if (t == "VB") {
        const TBytes b = bytes();
        const std::size_t n = std::min<std::size_t>(b.size(), f.Length);
        Put(record, at, n, 2);
        std::copy_n(b.begin(), n, record.begin() + at + 2);
    }
}

// The fields are listed in the order declared, not the order Build gives them in a record. `data`
// and `blob` are header pages, and `blob` is 0 for a table without long fields.
std::string Description(const TTable& table, std::uint32_t data, std::uint32_t blob) {
    std::string text = "{" + Quoted(table.Name) + ",0,\n{\"Fields\"";
    for (const TField& f : table.Fields)
        text += ",\n{" + Quoted(f.Name) + "," + Quoted(f.Type) + "," + (f.Nullable ? "1" : "0") +
                "," + std::to_string(f.Length) + "," + std::to_string(f.Precision) + "," +
                (f.CaseInsensitive ? "\"CI\"" : "\"CS\"") + "}";
    text += "\n},\n{\"Indexes\"},\n{\"Recordlock\",";
    text += table.RecordLock ? "\"1\"" : "\"0\"";
    text += "},\n{\"Files\"," + std::to_string(data) + "," + std::to_string(blob) + ",0}\n}";
    return text;
}

} // namespace

TOneCDWriter::TOneCDWriter(TOptions options) : options_(options) {
    // Version {} counts as not given.
    if (options_.Version == std::array<std::uint8_t, 4>{})
        options_.Version = options_.Later ? std::array<std::uint8_t, 4>{8, 3, 8, 0}
                                          : std::array<std::uint8_t, 4>{8, 2, 14, 0};
}

// The deque keeps references to earlier tables valid when another is added, so callers may hold
// several at once.
TTable& TOneCDWriter::Table(std::string name, std::vector<TField> fields, bool recordLock) {
    tables_.push_back({std::move(name), std::move(fields), recordLock, {}});
    return tables_.back();
}

TTable& TOneCDWriter::StoredFileTable(std::string name, bool partNo) {
    std::vector<TField> fields = {
        {"FILENAME", "NVC", 128, 0, false, true},
        {"CREATION", "DT"},
        {"MODIFIED", "DT"},
        {"ATTRIBUTES", "N", 5},
        {"DATASIZE", "N", 20},
        {"BINARYDATA", "I"},
    };
    if (partNo) fields.push_back({"PARTNO", "N", 10});
    return Table(std::move(name), std::move(fields));
}

void TOneCDWriter::AddStoredFile(TTable& table, std::string_view name, const TBytes& data,
                                 std::size_t partSize) {
    const bool partNo = std::any_of(table.Fields.begin(), table.Fields.end(),
                                    [](const TField& f) { return f.Name == "PARTNO"; });
    // At least 1, so that the loop moves on even for empty data, which still gets one row.
    const std::size_t size = partSize == 0 ? std::max<std::size_t>(data.size(), 1) : partSize;
    const TDate time{2020, 2, 29, 23, 59, 58};
    std::int64_t part = 0;
    for (std::size_t at = 0; at == 0 || at < data.size(); at += size, ++part) {
        // Thrown at the second part, when the first row is already in the table.
        if (part > 0 && !partNo) throw std::invalid_argument("parts need a PARTNO column");
        const TBytes piece(data.begin() + static_cast<std::ptrdiff_t>(at),
                           data.begin() +
                               static_cast<std::ptrdiff_t>(std::min(data.size(), at + size)));
        // DATASIZE is the size of this part, not of the whole file. ATTRIBUTES is not named, so
        // its bytes stay zero.
        std::vector<std::pair<std::string, TValue>> row = {
            {"FILENAME", std::string(name)},
            {"CREATION", time},
            {"MODIFIED", time},
            {"DATASIZE", static_cast<std::int64_t>(piece.size())},
            {"BINARYDATA", piece},
        };
        if (partNo) row.emplace_back("PARTNO", part);
        table.Row(std::move(row));
        if (data.empty()) break;
    }
}

// Leaves the declared tables as they are, so it can be called again after more rows are added;
// Pages then tells of the latest call. Throws when a row names an unknown field or a field has an
// unknown type.
TBytes TOneCDWriter::Build() {
    TImage image(options_);
    pages_.clear();
    std::vector<std::string> descriptions;
    for (const TTable& table : tables_) {
        // Row versions first, then a hidden version for locked records without one.
        std::vector<std::pair<const TField*, std::size_t>> layout;
        // Byte 0 marks a free record, so fields start at 1. With a hidden version and the fields B
        // 16 and a nullable NC 5, the version is at 1, the B at 9, the NC's flag at 25 and the
        // next field at 36.
        std::size_t length = 1;
        bool hasVersion = false;
        for (const TField& f : table.Fields)
            if (f.Type == "RV") {
                layout.emplace_back(&f, length);
                length += TypeSize(f) + (f.Nullable ? 1 : 0);
                hasVersion = true;
            }
        if (table.RecordLock && !hasVersion) length += 8;
        for (const TField& f : table.Fields)
            if (f.Type != "RV") {
                layout.emplace_back(&f, length);
                length += TypeSize(f) + (f.Nullable ? 1 : 0);
            }
        // A free record needs its mark and a 4-byte link, however short the fields are.
        length = std::max<std::size_t>(length, 5);

        // Record 0 heads the chain of free records, which link in order.
        TChunks blobs;
        TBytes records(length, 0);
        records[0] = 1;
        std::size_t lastFree = 0;
        for (const TTable::TRow& row : table.Rows) {
            const std::size_t index = records.size() / length;
            TBytes record(length, 0);
            // The link goes into the previous free record, already in `records`, and this one's
            // own stays 0 until another follows. If rows 2 and 4 are deleted, record 0 links to 2,
            // 2 to 4, and 4 ends the chain.
            if (row.Deleted) {
                record[0] = 1;
                Put(records, lastFree * length + 1, index, 4);
                lastFree = index;
            }
            for (const auto& entry : row.Values) {
                const auto place = std::find_if(layout.begin(), layout.end(), [&](const auto& p) {
                    return p.first->Name == entry.first;
                });
                if (place == layout.end()) throw std::invalid_argument("no field " + entry.first);
                Encode(*place->first, entry.second, record, place->second, blobs);
            }
            records.insert(records.end(), record.begin(), record.end());
        }
        const bool hasLong =
            std::any_of(table.Fields.begin(), table.Fields.end(), [](const TField& f) {
                return f.Type == "NT" || f.Type == "T" || f.Type == "I";
            });
        TTablePages pages;
        // Written for any table with a long field, even if no value used a chunk; the object is
        // then empty but has a header page to cite.
        if (hasLong) pages.Blob = image.Object(blobs.Empty() ? TBytes{} : blobs.Bytes());
        pages.Data = image.Object(records);
        pages_[table.Name] = pages;
        descriptions.push_back(Description(table, pages.Data, pages.Blob));
    }

    // Version[1] is the second part of the version, 0 for 8.0.x.
    const std::size_t languageSize = options_.Version[1] == 0 ? 8 : 32;
    TBytes head(languageSize + 4, 0);
    std::memcpy(head.data(), "ru_RU", 5);
    Put(head, languageSize, descriptions.size(), 4);
    if (!options_.Later) {
        // Each classic description is an object of its own, in UTF-16, and the root lists the
        // header pages. The later format keeps the descriptions as UTF-8 inside the root object.
        for (const std::string& text : descriptions) {
            const std::string utf16 = Utf16(text);
            const std::uint32_t page = image.Object(TBytes(utf16.begin(), utf16.end()));
            head.resize(head.size() + 4);
            Put(head, head.size() - 4, page, 4);
        }
        image.Object(head, 2);
    } else {
        // The list from chunk 1 gives the first chunk of each description after it.
        TChunks root;
        // The list must name chunks not written yet, so its final size is reckoned first. With
        // three tables it has 32 + 4 + 12 = 48 bytes and takes chunk 1; the first description
        // starts at 2, and if it has 600 bytes, the second starts at 5. The texts must then be
        // added in this same order.
        std::uint32_t next = 1 + TChunks::ChunksOf(head.size() + 4 * descriptions.size());
        for (const std::string& text : descriptions) {
            head.resize(head.size() + 4);
            Put(head, head.size() - 4, next, 4);
            next += TChunks::ChunksOf(text.size());
        }
        root.Add(std::string_view(reinterpret_cast<const char*>(head.data()), head.size()));
        for (const std::string& text : descriptions)
            root.Add(text);
        image.Object(root.Bytes(), 2);
    }

    // Page 1: the free pages, none.
    TBytes& free = image.Page(1);
    if (options_.Later) {
        free[0] = 0x1C;
        free[1] = 0xFF;
    } else {
        std::memcpy(free.data(), "1CDBOBV8", 8);
    }
    TBytes& header = image.Page(0);
    std::memcpy(header.data(), "1CDBMSV8", 8);
    std::copy(options_.Version.begin(), options_.Version.end(), header.begin() + 8);
    // Counted after the last object is written, since each one adds pages.
    Put(header, 12, image.Count(), 4);
    Put(header, 16, 1, 4);
    if (options_.Later) Put(header, 20, options_.PageSize, 4);
    return image.Whole();
}

} // namespace mirovar::onecdwriter
