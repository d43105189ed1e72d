// The opening of a configuration over its elements, kept as the entries of a container or
// handed over each with bytes of its own, as the rows of an infobase are.

#include "tests/TestSupport.h"
#include "tools/configbuilder/ConfigBuilder.h"

#include "container/ContainerWriter.h"
#include "container/Inflate.h"
#include "meta/ConfigOpening.h"

#include <algorithm>
#include <memory>
#include <optional>
#include <utility>

namespace mirovar::test {
namespace {

using namespace mirovar::builder;

using TStored = std::vector<std::pair<std::string, TBytes>>;

// The same elements in both forms.
class TBothForms {
public:
    // Both forms come from one list, so a difference in how they open is down to the kind of
    // element set. The loop runs over elements_ because the parameter has been moved from by then.
    // The order of the steps matters: the paragraph list is read from image_, and the container's
    // elements are given both that list and the image.
    explicit TBothForms(TStored elements) : elements_(std::move(elements)) {
        TContainerWriter writer;
        std::vector<TNamedElements::TNamed> named;
        for (const auto& [name, data] : elements_) {
            writer.Add(name, data);
            named.push_back({name, data});
        }
        image_ = writer.Save();
        toc_ = std::make_unique<TFileParagraphList>(image_);
        container_ = std::make_unique<TContainerElements>(*toc_, image_);
        rows_ = std::make_unique<TNamedElements>(named);
    }
    const TElementSet& Container() const { return *container_; }
    const TElementSet& Rows() const { return *rows_; }

private:
    // elements_ and image_ are declared ahead of the pointers, so they are destroyed after the
    // objects built over them.
    TStored elements_;
    TBytes image_;
    std::unique_ptr<TFileParagraphList> toc_;
    std::unique_ptr<TContainerElements> container_;
    std::unique_ptr<TNamedElements> rows_;
};

TBytes Deflated(const std::string& text) {
    return DeflateRaw(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
}

// The elements as stored: 8.0's as they are, a later version's deflated; `without` left out.
TStored StoredElements(const TConfigBuilder& b, const std::string& without = "") {
    // Leaving an element out does not touch the texts that name it: without a catalog's element
    // the description still lists the catalog, with nothing stored behind it.
    TStored stored;
    if (b.Later()) {
        for (const auto& [name, text] : b.LaterElementTexts())
            if (name != without) stored.emplace_back(name, Deflated(text));
        return stored;
    }
    const std::string bom = "\xEF\xBB\xBF";
    // The root element names the description by its identifier, and the description is stored
    // under that same name, which is how the opening gets from one to the other. Leaving out
    // either breaks the chain at a different step.
    std::vector<std::pair<std::string, std::string>> texts = {
        {"root", bom + "{1," + b.DescriptionGuid() + ",0}"},
        {b.DescriptionGuid(), bom + b.DescriptionText()}};
    for (const auto& [name, text] : b.ObjectElements())
        texts.emplace_back(name, bom + text);
    for (const auto& [name, text] : texts)
        if (name != without) stored.emplace_back(name, Bytes(text));
    return stored;
}

// 8.0 has no version to pass, so an empty optional stands for it, and the opening then logs no
// version line.
std::optional<TConfigVersion> LaterOrNone(const TConfigBuilder& b) {
    if (!b.Later()) return std::nullopt;
    return b.FormatVersion();
}

// What one opening reported and built.
struct TOpening {
    std::vector<std::string> log; // "kind|line", UTF-8
    bool building = false;
    // Stays false when the opening throws, as the assignment is then not reached.
    bool built = false;
    std::string stop;
    std::string catalogs;
    std::string error;

    // Lets one EXPECT_EQ compare the whole outcome of two openings, down to the order of the log
    // lines.
    bool operator==(const TOpening&) const = default;
};

// Runs one opening and gathers its outcome in UTF-8. `opened` belongs to the caller and may hold
// the model of an earlier opening: when this one stops, the catalogs collected are those of that
// earlier model, not of the elements passed in.
TOpening Open(const TElementSet& elements, std::optional<TConfigVersion> version,
              TOpenedConfig& opened, bool explain = false) {
    TOpening o;
    TOpeningEvents events;
    events.Log = [&](const std::string& line, TOpeningLine kind) {
        const char* name = kind == TOpeningLine::Step    ? "step|"
                           : kind == TOpeningLine::Found ? "found|"
                                                         : "failed|";
        o.log.push_back(name + Win1251ToUtf8(line));
    };
    events.Building = [&] { o.building = true; };
    events.ExplainDescription = explain;
    // ErrorOf turns an exception into its message, so the fields below are filled in even when the
    // opening fails by throwing.
    o.error = ErrorOf([&] { o.built = OpenConfiguration(elements, version, events, opened); });
    o.stop = Win1251ToUtf8(opened.StopReason);
    if (opened.Config)
        for (const auto& catalog : opened.Config->ReferenceList())
            o.catalogs += Win1251ToUtf8(catalog.Name()) + ";";
    return o;
}

TEST(ConfigOpeningTest, ElementsOfTheirOwnOpenAsTheirContainerDoes) {
    for (const TConfigVersion format : {TConfigVersion::V80, TConfigVersion::V82}) {
        TConfigBuilder b;
        b.Format(format);
        const std::string goods = b.Catalog("Товары").Id();
        b.Catalog("Склады");
        const std::string version = format == TConfigVersion::V80 ? "" : "8.2";
        const struct {
            const char* name;
            std::string without;
            std::string stop;
            std::string catalogs;
        } cases[] = {
            {"whole", "", "", "Товары;Склады;"},
            {"an object without its element", goods, "", "Склады;"},
            {"no root", "root", "Не найден корневой блок", ""},
            {"no description", b.DescriptionGuid(), "Не найдено описание метаданных", ""},
        };
        for (const auto& k : cases) {
            const TBothForms forms(StoredElements(b, k.without));
            // Two targets, so that the second opening cannot pass by finding the model of the
            // first.
            TOpenedConfig fromRows, fromContainer;
            const TOpening rows = Open(forms.Rows(), LaterOrNone(b), fromRows);
            EXPECT_EQ(rows, Open(forms.Container(), LaterOrNone(b), fromContainer))
                << version << " " << k.name;
            EXPECT_EQ(rows.error, "") << version << " " << k.name;
            EXPECT_EQ(rows.stop, k.stop) << version << " " << k.name;
            // Here an opening either builds or gives a reason to stop. A catalog without its
            // element is no such reason: the model is built from the rest.
            EXPECT_EQ(rows.built, k.stop.empty()) << version << " " << k.name;
            EXPECT_EQ(rows.building, rows.built) << version << " " << k.name;
            EXPECT_EQ(rows.catalogs, k.catalogs) << version << " " << k.name;
            if (!k.stop.empty()) {
                EXPECT_EQ(rows.log.back(), "failed|" + k.stop) << k.name;
            }
        }
        const TBothForms whole(StoredElements(b));
        TOpenedConfig opened;
        std::vector<std::string> head = {
            "found|Обнаружен корневой блок", "step|Поиск описания метаданных",
            "found|Обнаружено описание метаданных", "step|Построение дерева"};
        if (!version.empty()) head.insert(head.begin(), "found|Обнаружена конфигурация версии 8.2");
        EXPECT_EQ(Open(whole.Rows(), LaterOrNone(b), opened).log, head) << version;
        EXPECT_EQ(opened.DescriptionGuid, b.DescriptionGuid()) << version;
        // The missing object is reported after the tree has been started, so its line comes last
        // in the log of an opening that still succeeds.
        const TBothForms partial(StoredElements(b, goods));
        EXPECT_EQ(Open(partial.Rows(), LaterOrNone(b), opened).log.back(),
                  "failed|Не найден элемент " + goods)
            << version;
    }
}

TEST(ConfigOpeningTest, AnOpeningThatStopsLeavesTheModelOfTheOneBefore) {
    TConfigBuilder b;
    b.Format(TConfigVersion::V83);
    b.Catalog("Товары");
    const TBothForms whole(StoredElements(b));
    const TBothForms rootless(StoredElements(b, "root"));
    TOpenedConfig opened;
    ASSERT_TRUE(Open(whole.Rows(), TConfigVersion::V83, opened).built);
    // The address is kept to tell the same model from an equal one built anew: a stopped opening
    // must leave the pointer alone.
    const TMetaConfig* first = opened.Config.get();
    EXPECT_EQ(Open(rootless.Rows(), TConfigVersion::V83, opened).stop, "Не найден корневой блок");
    EXPECT_EQ(opened.Config.get(), first);
    EXPECT_EQ(opened.DescriptionGuid, b.DescriptionGuid());
    const TOpening again = Open(whole.Rows(), TConfigVersion::V83, opened);
    EXPECT_TRUE(again.built);
    // The reason left by the rootless opening must be cleared, or a caller would take this one for
    // stopped as well.
    EXPECT_EQ(again.stop, "");
    EXPECT_EQ(again.catalogs, "Товары;");
}

// The configuration-file road says more of a description that does not read; the
// stored-values road only fails.
TEST(ConfigOpeningTest, ADescriptionThatDoesNotReadIsExplainedWhenAsked) {
    // The place in the message counts characters from one and leaves out the byte order mark: in
    // {1}ab} the brace that closes nothing is the 6th character. The byte FF cannot occur in
    // UTF-8, so the first description is no text at all.
    const struct {
        const char* name;
        std::string description;
        std::string explained;
        std::string plain;
    } cases[] = {
        {"not UTF-8", "\xEF\xBB\xBF{\xFF}", "Не найден узел описания задачи!",
         "Не найден узел описания задачи!"},
        {"unbalanced", "\xEF\xBB\xBF{1}ab}",
         "Ошибка разбора метаданных — символ 6, описание метаданных",
         "Ошибка разбора метаданных — символ 6"},
    };
    const std::string guid = "586ff0e7-e4af-4d63-90f6-433e11de71da";
    for (const auto& k : cases) {
        const TBothForms forms(
            {{"root", Bytes("{1," + guid + ",0}")}, {guid, Bytes(k.description)}});
        for (const bool explain : {true, false}) {
            TOpenedConfig opened;
            const TOpening o = Open(forms.Rows(), std::nullopt, opened, explain);
            EXPECT_EQ(o.error, explain ? k.explained : k.plain) << k.name << " " << explain;
            const bool said =
                std::find(o.log.begin(), o.log.end(),
                          "failed|Описание метаданных не является текстом UTF-8") != o.log.end();
            // k.name is a char pointer, so it is compared through std::string, by content rather
            // than by address.
            EXPECT_EQ(said, explain && k.name == std::string("not UTF-8")) << k.name;
            EXPECT_FALSE(opened.Config) << k.name;
        }
    }
}

} // namespace
} // namespace mirovar::test
