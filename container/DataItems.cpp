/*
 * Reads the data page of an element and gives it as a zero-terminated buffer, inflated bytes or
 * Windows-1251 text. The functions that take a container all go through ReadItemData, so a page
 * that can't be read fails with the element's name. Text is cut at the first zero byte before it
 * is decoded. DecodeMetadataText, MetadataTextIsUtf8 and RootStreamGuid start instead from a
 * TItemBuffer, whose added zero byte that cut leaves out.
 */
#include "DataItems.h"

#include "BlockHeaders.h"
#include "Inflate.h"
#include "base/Encoding.h"
#include "base/Errors.h"

#include <algorithm>
#include <cstring>

namespace mirovar {

namespace {

constexpr std::uint8_t kBom[3] = {0xEF, 0xBB, 0xBF};

bool StartsWithBom(ByteSpan bytes) {
    return bytes.size() >= 3 && std::memcmp(bytes.data(), kBom, 3) == 0;
}

// The bytes up to the first zero byte.
std::string_view UpToZero(ByteSpan bytes) {
    const auto* begin = reinterpret_cast<const char*>(bytes.data());
    // An empty span may hold a null pointer, which memchr must not be given even with a length of
    // zero.
    const void* zero = bytes.empty() ? nullptr : std::memchr(begin, 0, bytes.size());
    return {begin,
            zero ? static_cast<std::size_t>(static_cast<const char*>(zero) - begin) : bytes.size()};
}

// UTF-8 text whose first character (the byte-order mark) is dropped.
std::string FromUtf8DroppingMark(std::string_view utf8) {
    std::string text;
    Utf8ToWin1251Into(utf8, text, true);
    return text;
}

// The data page of the element; errors name the element.
TBlockData ReadItemData(ByteSpan container, const TDataItem& item) {
    return InElement(item.Name,
                     [&] { return ReadBlockData(container, item.DataAddr, LayoutOf(item.Wide)); });
}

} // namespace

TItemBuffer CopyItemData(ByteSpan container, const TDataItem& item) {
    const TBlockData data = ReadItemData(container, item);
    TItemBuffer buffer;
    // The copy below covers only data.Size() bytes, so the last one keeps the zero from resize: 5
    // bytes of data give a Length() of 6, an empty element gives 1.
    buffer.Data.resize(data.Size() + 1, 0);
    std::copy(data.Bytes().begin(), data.Bytes().end(), buffer.Data.begin());
    return buffer;
}

TBytes InflateItemData(ByteSpan container, const TDataItem& item) {
    const TBlockData data = ReadItemData(container, item);
    // ReadItemData names the element only in errors of reading the page; inflating needs an
    // InElement of its own.
    return InElement(item.Name, [&] { return InflateRawBuffer(data.Bytes().data(), data.Size()); });
}

TMemoryStream InflateItemStream(ByteSpan container, const TDataItem& item) {
    const TBlockData data = ReadItemData(container, item);
    return InElement(item.Name,
                     [&] { return InflateRawBufferToStream(data.Bytes().data(), data.Size()); });
}

namespace {

void TextInto(ByteSpan bytes, std::string& out) {
    // The mark counts only with something after it: the three bytes EF BB BF alone are copied out
    // as they are.
    const bool hasMark = bytes.size() > 3 && StartsWithBom(bytes);
    const std::string_view text = UpToZero(bytes);
    if (hasMark)
        Utf8ToWin1251Into(text, out, true);
    else
        out.assign(text);
}

std::string TextOf(ByteSpan bytes) {
    std::string text;
    TextInto(bytes, text);
    return text;
}

} // namespace

std::string ReadItemText(ByteSpan container, const TDataItem& item) {
    const TBlockData data = ReadItemData(container, item);
    return TextOf(data.Bytes());
}

void ReadItemTextInto(ByteSpan container, const TDataItem& item, std::string& text) {
    const TBlockData data = ReadItemData(container, item);
    TextInto(data.Bytes(), text);
}

void ItemDataTextInto(ByteSpan data, std::string& text) {
    TextInto(data, text);
}

std::string DecodeMetadataText(const TItemBuffer& buffer) {
    return FromUtf8DroppingMark(UpToZero(buffer.Data));
}

bool MetadataTextIsUtf8(const TItemBuffer& buffer) {
    return IsUtf8(UpToZero(buffer.Data));
}

std::string RootStreamGuid(const TItemBuffer& buffer) {
    // Length() includes the added zero byte, so this refuses fewer than two bytes of data. "{}"
    // has length 3, passes here and fails at the search for commas.
    if (buffer.Length() < 3) Fail("Пустой metadata\\root");
    const std::string_view raw = UpToZero(buffer.Data);
    const std::string text =
        StartsWithBom(buffer.Data) ? FromUtf8DroppingMark(raw) : std::string(raw);
    // The test for empty comes first because front() and back() need at least one character. Even
    // a line break after the closing brace is refused.
    if (text.empty() || text.front() != '{' || text.back() != '}')
        Fail("Неверный формат потока root");
    const std::size_t first = text.find(',');
    // A missing first comma is passed on as npos, so the one check below covers both commas.
    const std::size_t second = first == std::string::npos ? first : text.find(',', first + 1);
    if (second == std::string::npos) Fail("Не удалось определить ГУИД потока метаданных");
    // What stands between the first two commas, spaces included: in "{2,abc,}" they are at 2 and
    // 6, which gives substr(3, 3), "abc".
    return text.substr(first + 1, second - first - 1);
}

} // namespace mirovar
