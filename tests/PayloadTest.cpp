/*
 * Follows the data of a container element from stored bytes to usable content: copied out of its
 * pages, decoded as text, searched for an identifier, or inflated from raw deflate data.
 * TOneElement writes a container with a single element and reads its table back, and the tests
 * pass its bytes and item to the function under test; damaged inputs are made by changing a copy
 * of the bytes or the item. ErrorOf compares a message alone, RaisedOf the message together with
 * its place. The inflating tests run the same input through several entry points, which must agree
 * on data and errors. The closing part recognizes configuration versions from short texts.
 */
#include "TestSupport.h"

#include "container/ContainerWriter.h"
#include "container/DataItems.h"
#include "container/Inflate.h"
#include "container/Paragraphs.h"
#include "parser/ConfigVersion.h"
#include "tools/hostile/HostileFiles.h"

#include <algorithm>
#include <random>
#include <utility>

namespace mirovar::test {
namespace {

// A container holding one element with the given data, read back.
struct TOneElement {
    // The steps depend on each other: the table is read from the saved bytes, and the item is
    // looked up in that table, so all three are kept together for the life of the object. A small
    // dataPage splits the data into a chain of pages.
    explicit TOneElement(std::string_view data, std::uint32_t dataPage = 0) {
        TContainerWriter writer({.TocPageSize = 512, .DataPageSize = dataPage});
        writer.Add("e", data);
        bytes = writer.Save();
        toc = std::make_unique<TFileParagraphList>(bytes);
        item = toc->FindItem("e");
    }
    TBytes bytes;
    std::unique_ptr<TFileParagraphList> toc;
    const TDataItem* item = nullptr;
};

// Has the same shape as the result of CopyItemData, the data and one zero byte after it, so that
// the decoders can be tested without a container. Buffer("") therefore holds one byte, not none.
TItemBuffer Buffer(std::string_view data) {
    TItemBuffer b;
    b.Data.assign(data.begin(), data.end());
    b.Data.push_back(0);
    return b;
}

TBytes BytesOf(const TMemoryStream& stream) {
    return TBytes(stream.Bytes().begin(), stream.Bytes().end());
}

// Where inflating stopped, in the compressed bytes.
TErrorPlace Compressed(std::uint64_t offset) {
    // The element stays unset, since the functions that inflate plain bytes or streams know of no
    // element.
    return {.OffsetIn = TOffsetIn::Compressed, .Offset = offset};
}

TBytes Sample(std::size_t size) {
    // Text-like data: compressible, but not trivially.
    std::mt19937 random(7);
    // The fixed seed gives the same bytes on each run, so sizes and failures can be reproduced.
    TBytes out(size);
    // The literal has 21 characters, so the remainder 0 to 20 reaches each of them and never the
    // terminating zero.
    for (auto& b : out)
        b = static_cast<std::uint8_t>("{},\"0123456789abcdef-"[random() % 21]);
    return out;
}

TEST(PayloadTest, CopyItemDataAppendsOneZeroByte) {
    const TOneElement e("abc");
    const TItemBuffer b = CopyItemData(e.bytes, *e.item);
    // Length counts the added zero byte as well: 3 bytes of data give 4.
    EXPECT_EQ(b.Length(), 4u);
    EXPECT_EQ(b.Data, (TBytes{'a', 'b', 'c', 0}));
}

TEST(PayloadTest, ReadItemTextDecodesOnlyWithAByteOrderMark) {
    struct TCase {
        const char* name;
        std::string data;
        std::string text;
    };
    // The mark must be followed by something to count as one; alone it is returned as three plain
    // bytes. Text ends at the first zero byte, and malformed UTF-8 after a mark gives an empty
    // text, not an error. The row with the zero byte passes its length of 5, because a plain
    // literal would end at "ab".
    const TCase cases[] = {
        {"mark and UTF-8", "\xEF\xBB\xBF{\"Дата\"}", W("{\"Дата\"}")},
        {"no mark: bytes as they are", "{\"\xC4\xE0\xF2\xE0\"}", "{\"\xC4\xE0\xF2\xE0\"}"},
        {"exactly the mark is plain text", "\xEF\xBB\xBF", "\xEF\xBB\xBF"},
        {"zero byte in the middle", std::string("ab\0cd", 5), "ab"},
        {"mark with malformed UTF-8", "\xEF\xBB\xBF{\xD0}", ""},
    };
    for (const TCase& k : cases) {
        const TOneElement e(k.data);
        EXPECT_EQ(ReadItemText(e.bytes, *e.item), k.text) << k.name;
    }
}

TEST(PayloadTest, DecodeMetadataTextDropsTheFirstCharacter) {
    // The three bytes of the mark decode to a single character, and that is the one dropped. The
    // drop does not depend on a mark being there, which is why this function, unlike ReadItemText,
    // needs marked input to keep the opening brace.
    EXPECT_EQ(DecodeMetadataText(Buffer("\xEF\xBB\xBF{1}")), "{1}");
    EXPECT_EQ(DecodeMetadataText(Buffer("{1}")), "1}"); // no mark: the first character is lost
    EXPECT_EQ(DecodeMetadataText(Buffer("")), "");
}

TEST(PayloadTest, RootStreamGuid) {
    struct TCase {
        const char* name;
        std::string root;
        std::string guid;
        std::string error;
    };
    // The identifier is what stands between the first and the second comma, so both must be
    // present: "{1,abc}" fails although it has a value. Between adjacent commas it is empty, and
    // that is not an error. The contents are not checked here, as "abc" shows.
    const TCase cases[] = {
        {"plain", "{1,5a48ca5b-085c-4b98-90b9-ca355aa73f00,}",
         "5a48ca5b-085c-4b98-90b9-ca355aa73f00", ""},
        {"with mark", "\xEF\xBB\xBF{2,abc,0}", "abc", ""},
        {"adjacent commas", "{1,,2}", "", ""},
        {"no comma", "{12}", "", "Не удалось определить ГУИД потока метаданных"},
        {"one comma", "{1,abc}", "", "Не удалось определить ГУИД потока метаданных"},
        {"not in braces", "[1,a,b]", "", "Неверный формат потока root"},
        {"only a mark", "\xEF\xBB\xBF", "", "Неверный формат потока root"},
        {"one byte", "{", "", "Пустой metadata\\root"},
    };
    for (const TCase& k : cases) {
        // Stays empty when the call throws, so the failing rows expect an empty guid. The error
        // column tells them apart from the row with adjacent commas, which succeeds with the same
        // guid.
        std::string guid;
        EXPECT_EQ(ErrorOf([&] { guid = RootStreamGuid(Buffer(k.root)); }), k.error) << k.name;
        EXPECT_EQ(guid, k.guid) << k.name;
    }
}

TEST(PayloadTest, ChainedElementDataIsFollowed) {
    // 10000 bytes in pages of 700 need 15 pages, since 14 hold only 9800.
    const TBytes sample = Sample(10000);
    const std::string data(sample.begin(), sample.end());
    const TOneElement e(data, 700);
    const TItemBuffer b = CopyItemData(e.bytes, *e.item);
    // The last byte is left out of the comparison, as it is the zero that CopyItemData appends.
    EXPECT_EQ(std::string(b.Data.begin(), b.Data.end() - 1), data);

    // A chain that leads back to its first page, and one that leaves the container.
    TBytes loop = e.bytes;
    // DataAddr is the offset of the first page's header in the container. The cast to an unsigned
    // 32-bit value comes before the widening, so that the sign is not extended.
    const std::size_t first = static_cast<std::uint32_t>(e.item->DataAddr);
    // The first page takes 31 bytes of header and 700 of data, so the second page's header starts
    // at first + 731. The header written over it names the first page as the next one, and the
    // chain runs from page one to page two and back.
    const std::string back = FormatBlockHeader(0, 700, static_cast<std::int32_t>(first));
    std::copy(back.begin(), back.end(), loop.begin() + first + 31 + 700);
    const TErrorPlace inE{.Element = "e"};
    EXPECT_EQ(RaisedOf([&] { CopyItemData(loop, *e.item); }),
              (TRaised{"Цепочка страниц данных элемента зациклена", inE}));
    // Pages start 731 bytes apart, so the third one begins at first + 1462 and its data at first +
    // 1493. The cut at first + 2031 leaves that header whole and ends inside its 700 bytes of
    // data, which gives the error about data and not the one about a header.
    TBytes cut(e.bytes.begin(), e.bytes.begin() + first + 31 + 2000);
    EXPECT_EQ(RaisedOf([&] { CopyItemData(cut, *e.item); }),
              (TRaised{"Данные элемента выходят за границы контейнера", inE}));
    TDataItem outside = *e.item;
    // Far past the end of this small container, so even the header cannot be read. Adding the 31
    // bytes of a header to this address exceeds the signed 32-bit range, so a bounds check must
    // not be done in that type.
    outside.DataAddr = 0x7FFFFFF0;
    EXPECT_EQ(RaisedOf([&] { ReadItemText(e.bytes, outside); }),
              (TRaised{"Заголовок данных элемента выходит за границы контейнера", inE}));
}

TEST(InflateTest, BufferRoundTripsAndReportsZlibErrors) {
    for (std::size_t size : {std::size_t{1}, std::size_t{300}, std::size_t{1} << 20}) {
        const TBytes data = Sample(size);
        const TBytes packed = DeflateRaw(data.data(), data.size());
        EXPECT_EQ(InflateRawBuffer(packed.data(), packed.size()), data) << size;
    }
    // A high ratio grows the output many times over.
    const TBytes zeros(8 << 20, 0);
    const TBytes packed = DeflateRaw(zeros.data(), zeros.size());
    EXPECT_EQ(InflateRawBuffer(packed.data(), packed.size()), zeros);

    const TOneElement empty("");
    // zlib's text, how far into the compressed bytes it got and the element.
    EXPECT_EQ(RaisedOf([&] { InflateItemData(empty.bytes, *empty.item); }),
              (TRaised{"buffer error", {"e", TOffsetIn::Compressed, 0}}));
    // The low three bits of the first byte, all set, announce a last block of the reserved type 3.
    // zlib refuses it there, hence the offset of 1.
    const TBytes junk = {0xFF, 0xFF, 0xFF, 0xFF};
    EXPECT_EQ(RaisedOf([&] { InflateRawBuffer(junk.data(), junk.size()); }),
              (TRaised{"data error", Compressed(1)}));
    // The literal/length code 286 of a fixed-code block is invalid: "A", then 286, a distance
    // of 1 and the block's end.
    const TBytes code286 = {0x73, 0x1C, 0x03, 0x00};
    EXPECT_EQ(RaisedOf([&] { InflateRawBuffer(code286.data(), code286.size()); }).Message,
              "data error");
    // Cut-off data are not invalid, they just end too early: zlib takes in all of them and asks
    // for more, so the offset equals the length of the input.
    const TBytes cut(packed.begin(), packed.begin() + packed.size() / 2);
    EXPECT_EQ(RaisedOf([&] { InflateRawBuffer(cut.data(), cut.size()); }),
              (TRaised{"buffer error", Compressed(cut.size())}));
}

// A deflate bomb meets the limit while it is inflated; data at the limit still inflate.
TEST(InflateTest, BothInflatersStopAtTheLimit) {
    // The limit is the input's length times kMaxInflateRatio, held between kMinInflateLimit and
    // kMaxInflated. The three checks cover the lower bound, the product and the upper bound.
    const std::uint64_t limit = InflateLimit(0);
    EXPECT_EQ(limit, kMinInflateLimit);
    EXPECT_EQ(InflateLimit(1 << 20), kMaxInflateRatio << 20);
    EXPECT_EQ(InflateLimit(std::uint64_t{1} << 40), kMaxInflated);
    for (const std::uint64_t size : {limit, limit + 1}) {
        const TBytes packed = hostile::DeflateZeros(size);
        // The message names the limit of an empty input. That is right only while the packed zeros
        // are so short that the ratio gives them no more than the minimum; a change of these
        // constants can break the test here.
        const std::string refused = "Данные распаковываются в недопустимо большой объём: более " +
                                    std::to_string(limit) + " байт из " +
                                    std::to_string(packed.size()) + " байт сжатых";
        const std::string expected = size > limit ? refused : "";
        TBytes out;
        EXPECT_EQ(ErrorOf([&] { out = InflateRawBuffer(packed.data(), packed.size()); }), expected);
        // The assignment to out is never reached when the call throws, so a refused input leaves
        // it empty.
        EXPECT_EQ(out.size(), size > limit ? 0 : size);
        TMemoryStream source(packed);
        TMemoryStream sink;
        EXPECT_EQ(ErrorOf([&] { InflateRawStream(source, sink); }), expected);
    }
}

// Over a megabyte, a stream's own result is inflated in one pass into room up to the limit:
// it inflates at the limit, and past it, cut off or damaged it fails as zlib does.
TEST(InflateTest, LargeInputsIntoTheirOwnStreamFailAsZlibDoes) {
    // Inflates the first size bytes of input by both entry points, requires the same error from
    // both and the same data when there is none, and returns the outcome of the first. Since size
    // may be less than the vector's length, a caller can cut the input without copying it.
    auto outcomes = [](const TBytes& input, std::size_t size) {
        TMemoryStream whole;
        const TRaised error =
            RaisedOf([&] { whole = InflateRawBufferToStream(input.data(), size); });
        TMemoryStream inPlace;
        EXPECT_EQ(RaisedOf([&] { InflateRawStream(ByteSpan(input.data(), size), inPlace); }),
                  error);
        if (error.Message.empty()) {
            EXPECT_TRUE(std::ranges::equal(whole.Bytes(), inPlace.Bytes()));
        }
        return std::pair(error, std::move(whole));
    };
    // Bytes after the stream's end count in the input's length, and so in its limit: the
    // stream inflates to its input's limit, and to 100 bytes past it when one byte shorter.
    constexpr std::size_t kLength = (1 << 20) + 1000;
    // Computed from the padded length, not from the length of the deflated zeros, because the
    // limit follows the whole input that is passed in.
    const std::uint64_t limit = InflateLimit(kLength);
    TBytes zeros = hostile::DeflateZeros(limit);
    // The resize below must add bytes. If the deflated zeros were longer than kLength, it would
    // cut the stream instead and the test would check something else.
    ASSERT_LT(zeros.size(), kLength);
    zeros.resize(kLength, 0xAB);
    for (const std::size_t length : {kLength, kLength - 1}) {
        const auto [error, inflated] = outcomes(zeros, length);
        const ByteSpan bytes = inflated.Bytes();
        EXPECT_EQ(error.Message,
                  length < kLength ? "Данные распаковываются в недопустимо большой объём: более " +
                                         std::to_string(InflateLimit(length)) + " байт из " +
                                         std::to_string(length) + " байт сжатых"
                                   : "");
        EXPECT_EQ(error.Place, TErrorPlace{});
        EXPECT_EQ(bytes.size(), length < kLength ? 0 : limit);
        // Counting the zeros checks each byte without building a second buffer of the size of the
        // limit.
        EXPECT_EQ(std::count(bytes.begin(), bytes.end(), 0), bytes.size());
    }

    const TBytes data = Sample(3 << 20);
    TBytes packed = DeflateRaw(data.data(), data.size());
    // The one-pass way is taken only for inputs over a megabyte, so a smaller result would test
    // nothing new. Random choice among 21 characters carries about 4.4 bits a byte, which keeps 3
    // MiB of them above 1.6 MiB when packed.
    ASSERT_GT(packed.size(), std::size_t{1} << 20);
    const auto [error, inflated] = outcomes(packed, packed.size());
    EXPECT_EQ(error, TRaised{});
    EXPECT_EQ(BytesOf(inflated), data);
    const std::size_t cut = packed.size() - 1000;
    EXPECT_EQ(outcomes(packed, cut).first, (TRaised{"buffer error", Compressed(cut)}));
    // Changes packed itself, so it has to come after the checks that need the intact stream.
    packed[0] = 0xFF; // a block of a type that does not exist
    EXPECT_EQ(outcomes(packed, packed.size()).first, (TRaised{"data error", Compressed(1)}));
}

TEST(InflateTest, StreamAppendsAtThePositionAndStopsAtTheEnd) {
    const TBytes data = Sample(200000);
    TBytes packed = DeflateRaw(data.data(), data.size());
    // Taken before the bytes are added at both ends, as the cut further down needs the length of
    // the deflated stream alone.
    const std::size_t packedSize = packed.size();
    packed.insert(packed.begin(), {'x', 'y'});
    packed.insert(packed.end(), 70000, 0xAB); // bytes after the stream end are ignored

    TMemoryStream source(packed);
    // Reading starts at the position, so the two leading bytes are skipped; inflating from 0 would
    // take them for deflate data.
    source.SetPosition(2);
    TMemoryStream destination(Bytes("head"));
    // Places the output after "head", which must survive unchanged.
    destination.SetPosition(4);
    InflateRawStream(source, destination);
    EXPECT_EQ(TBytes(destination.Bytes().begin() + 4, destination.Bytes().end()), data);
    EXPECT_EQ(std::string(destination.Bytes().begin(), destination.Bytes().begin() + 4), "head");

    // Starts after the two added bytes and takes half of the real stream, so the input ends in the
    // middle of it.
    TMemoryStream cut(TBytes(packed.begin() + 2, packed.begin() + 2 + packedSize / 2));
    // Shared by the three failing calls, since its contents are not looked at.
    TMemoryStream sink;
    EXPECT_EQ(RaisedOf([&] { InflateRawStream(cut, sink); }),
              (TRaised{"buffer error", Compressed(cut.Size())}));
    TMemoryStream junk(TBytes{0xFF, 0xFF, 0xFF});
    EXPECT_EQ(RaisedOf([&] { InflateRawStream(junk, sink); }),
              (TRaised{"data error", Compressed(1)}));
    TMemoryStream nothing;
    EXPECT_EQ(RaisedOf([&] { InflateRawStream(nothing, sink); }),
              (TRaised{"buffer error", Compressed(0)}));
}

// From bytes in place the stream inflater gives what it gives from a stream: the data at the
// destination's position, or the same message.
TEST(InflateTest, InPlaceBytesInflateAsTheirStreamDoes) {
    const TBytes data = Sample(100000);
    TBytes packed = DeflateRaw(data.data(), data.size());
    // Copied before the extra bytes are added: whole is the exact stream, packed the one with
    // bytes after its end.
    const TBytes whole = packed;
    packed.insert(packed.end(), 40000, 0xCD);
    const TBytes cut(whole.begin(), whole.begin() + whole.size() / 3);
    const TBytes junk = {0xFF, 0xFF, 0xFF};
    struct TCase {
        const char* name;
        TBytes input;
        std::string head; // what the destination holds before, its position at its end
    };
    const TCase cases[] = {
        {"into an empty stream", whole, ""},
        {"after what the destination holds", whole, "head"},
        {"bytes after the stream's end", packed, "x"},
        {"cut off", cut, ""},
        {"not deflated", junk, "head"},
        {"nothing", {}, ""},
    };
    for (const TCase& k : cases) {
        TMemoryStream fromStream(Bytes(k.head));
        // The position is set to the end of the head in both destinations, so that output follows
        // it and does not overwrite it.
        fromStream.SetPosition(k.head.size());
        TMemoryStream source(k.input);
        const std::string streamError = ErrorOf([&] { InflateRawStream(source, fromStream); });
        TMemoryStream inPlace(Bytes(k.head));
        inPlace.SetPosition(k.head.size());
        EXPECT_EQ(ErrorOf([&] { InflateRawStream(ByteSpan(k.input), inPlace); }), streamError)
            << k.name;
        // After an error only the messages are compared; what a failed call leaves in the
        // destination is not part of this test.
        if (!streamError.empty()) continue;
        EXPECT_EQ(BytesOf(inPlace), BytesOf(fromStream)) << k.name;
        EXPECT_EQ(inPlace.Position(), fromStream.Position()) << k.name;
        // Two equal results could both be wrong, so the part after the head is also compared with
        // the original data.
        EXPECT_EQ(TBytes(inPlace.Bytes().begin() + static_cast<std::ptrdiff_t>(k.head.size()),
                         inPlace.Bytes().end()),
                  data)
            << k.name;
    }
}

} // namespace
} // namespace mirovar::test

namespace mirovar::test {
namespace {

TEST(ConfigVersionTest, TheVersionElementAndTheRootOfLaterVersions) {
    // The first number of the inner group is not enough by itself: 216 alone means 8.2, but with a
    // further group such as {80319,0} inside it means 8.3. An unknown number, a missing inner
    // group and a text that breaks off give no version and raise no error.
    const struct {
        const char* text;
        std::optional<TConfigVersion> version;
    } versions[] = {
        {"{\r\n{6,0}\r\n}", TConfigVersion::V80},
        {"{\r\n{106,0}\r\n}", TConfigVersion::V81},
        {"{\r\n{216,0}\r\n}", TConfigVersion::V82},
        {"{\r\n{216,0,\r\n{80319,0}\r\n}\r\n}", TConfigVersion::V83},
        {"{\r\n{217,0,\r\n{80315,1,\r\n{bd6c0b67-8e45-439a-9930-711ea3369f7e}\r\n}\r\n}\r\n}",
         TConfigVersion::V83},
        {"{\r\n{300,0}\r\n}", std::nullopt},
        {"{216,0}", std::nullopt}, // no inner group
        {"{\r\n{216", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& k : versions)
        EXPECT_EQ(ConfigVersionOf(k.text), k.version) << k.text;
    EXPECT_EQ(VersionName(TConfigVersion::V82), "8.2");

    const std::string guid = "586ff0e7-e4af-4d63-90f6-433e11de71da";
    // Only a root that starts with 2 and holds a well-formed identifier yields one, and a comma or
    // a closing brace must follow it: the last row ends right after the identifier and gives
    // nothing. Unlike RootStreamGuid, a mismatch is answered with an empty string, not an
    // exception.
    const struct {
        std::string text;
        std::string guid;
    } roots[] = {
        {"{2," + guid + "}", guid},              // 8.1
        {"{2," + guid + ",}", guid},             // 8.2
        {"{2," + guid + ",CpU+aazU\r\n}", guid}, // 8.3, a signature after the identifier
        {"{1," + guid + ",}", ""},               // the nested root of 8.0
        {"{2,not-a-guid}", ""},
        {"{2," + guid, ""},
    };
    for (const auto& k : roots)
        EXPECT_EQ(DescriptionGuidOf(k.text), k.guid) << k.text;
}

} // namespace
} // namespace mirovar::test
