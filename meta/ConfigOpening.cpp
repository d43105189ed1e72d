/*
 * Opens a configuration by following its elements: "root" gives the identifier of the description,
 * whose text is parsed into a tree from which the metadata model is built. Progress is reported
 * through optional callbacks. A missing element ends the opening with false and a stop reason,
 * while an exception passes to the caller. Results go into `opened` as they are found, so its
 * identifier may already be new when a later step fails.
 */
#include "ConfigOpening.h"

#include "base/Encoding.h"
#include "base/Errors.h"
#include "container/DataItems.h"
#include "container/LaterElements.h"
#include "parser/KtMetaParser.h"

namespace mirovar {

bool OpenConfiguration(const TElementSet& elements, std::optional<TConfigVersion> version,
                       const TOpeningEvents& events, TOpenedConfig& opened) {
    auto log = [&](std::string_view utf8, TOpeningLine kind) {
        if (events.Log) events.Log(Utf8ToWin1251Lossy(utf8), kind);
    };
    // Returns false itself, so that a failing step can log, store the reason and leave in one
    // statement.
    auto stop = [&](std::string_view utf8) {
        log(utf8, TOpeningLine::Failure);
        opened.StopReason = Utf8ToWin1251(utf8);
        return false;
    };
    // `opened` may come from an earlier opening, whose reason must not outlast it.
    opened.StopReason.clear();
    if (version)
        log("Обнаружена конфигурация версии " + VersionName(*version), TOpeningLine::Found);
    const TElementSet::TElement* root = elements.Find("root");
    if (!root) return stop("Не найден корневой блок");
    log("Обнаружен корневой блок", TOpeningLine::Found);
    // 8.0 names its description in a plain element; later versions deflate every element.
    opened.DescriptionGuid = version ? LaterDescriptionGuid(elements, *root)
                                     : RootStreamGuid(CopyElementData(elements, *root));
    log("Поиск описания метаданных", TOpeningLine::Step);
    const TElementSet::TElement* description = elements.Find(opened.DescriptionGuid);
    if (!description) return stop("Не найдено описание метаданных");
    log("Обнаружено описание метаданных", TOpeningLine::Found);

    std::string text;
    // Set inside the block, where the raw bytes still exist, and reported after it: an empty text
    // alone does not tell a bad encoding from an empty description.
    bool notText = false;
    {
        // The description's bytes go once they are its text.
        const TItemBuffer buffer = version ? InflatedElementBuffer(elements, *description)
                                           : CopyElementData(elements, *description);
        log("Построение дерева", TOpeningLine::Step);
        if (events.Building) events.Building();
        text = DecodeMetadataText(buffer);
        // The shared conversion empties a text with one bad byte; the model then finds no
        // configuration node.
        notText = text.empty() && !MetadataTextIsUtf8(buffer);
    }
    TMetaStringTree parse;
    if (events.ExplainDescription) {
        if (notText) log("Описание метаданных не является текстом UTF-8", TOpeningLine::Failure);
        WithWhere([] { return Utf8ToWin1251("описание метаданных"); },
                  [&] { parse.ParseText(std::move(text)); });
    } else {
        parse.ParseText(std::move(text));
    }
    try {
        // The pointer is assigned only after the constructor returns, so a throw leaves the
        // earlier model in place.
        opened.Config = std::make_unique<TMetaConfig>(
            &parse, events.Progress, elements, version.value_or(TConfigVersion::V80), events.Kept);
    } catch (EMirovarError& e) {
        // A description without a configuration node is what external data processors and
        // reports hold: the same container, another kind of object.
        if (e.Message() == Utf8ToWin1251("Не найден узел описания задачи!"))
            e.SetHint(Utf8ToWin1251(
                "В описании метаданных нет конфигурации: так выглядит внешняя обработка или "
                "внешний отчёт (*.epf, *.erf), открытые как конфигурация; откройте файл "
                "конфигурации (*.cf) или выгрузите её из конфигуратора"));
        // The exception was caught by reference, so a hint set above travels with it.
        throw;
    }
    // These lines come from the model and go out without the UTF-8 conversion that `log` makes.
    if (events.Log) {
        for (const std::string& line : opened.Config->MissingElementLines())
            events.Log(line, TOpeningLine::Failure);
        for (const std::string& line : opened.Config->UnreadSectionLines())
            events.Log(line, TOpeningLine::Found);
    }
    return true;
}

} // namespace mirovar
