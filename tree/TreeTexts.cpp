/*
 * Passes every fixed text of the trees through Utf8ToWin1251 on the first call of TreeTexts, and
 * gives out the same filled structure from then on. Callers can thus join these texts with object
 * names without converting anything per row. Labels that take a value after them end in a colon
 * and a space, while section captions stand alone.
 */
#include "tree/TreeTexts.h"

#include "base/Encoding.h"

namespace mirovar {

namespace {

// Each field is set by hand: one added to TTreeTexts but not here stays an empty string, and its
// rows appear without a label.
TTreeTexts MakeTreeTexts() {
    TTreeTexts t;
    t.Metadata = Utf8ToWin1251("Метаданные");
    t.Task = Utf8ToWin1251("Задача: ");
    t.Synonym = Utf8ToWin1251("Синоним: ");
    t.Comment = Utf8ToWin1251("Комментарий: ");
    // A separate, shorter label for the same property; AddTypedRows uses this one.
    t.ShortComment = Utf8ToWin1251("Коммент.: ");
    t.Brief = Utf8ToWin1251("Краткая инф.: ");
    t.Detailed = Utf8ToWin1251("Подробная инф.: ");
    t.Vendor = Utf8ToWin1251("Поставщик: ");
    t.Version = Utf8ToWin1251("Версия: ");
    t.Type = Utf8ToWin1251("Тип: ");
    t.Length = Utf8ToWin1251("Длина: ");
    t.Precision = Utf8ToWin1251("Точность: ");
    t.TypeField = Utf8ToWin1251("Поле Типа значения: ");
    t.NumberField = Utf8ToWin1251("Поле Число: ");
    t.StringField = Utf8ToWin1251("Поле Строка: ");
    t.DateField = Utf8ToWin1251("Поле Дата: ");
    t.RefField = Utf8ToWin1251("Поле Ссылка на объект: ");
    t.BooleanField = Utf8ToWin1251("Поле Булево: ");
    t.Constants = Utf8ToWin1251("Константы");
    t.Journals = Utf8ToWin1251("Журналы документов");
    t.Columns = Utf8ToWin1251("Графы");
    t.Catalogs = Utf8ToWin1251("Справочники");
    t.Attributes = Utf8ToWin1251("Реквизиты");
    t.TabularParts = Utf8ToWin1251("Табличные части");
    t.Enums = Utf8ToWin1251("Перечисления");
    t.Values = Utf8ToWin1251("Значения");
    t.Documents = Utf8ToWin1251("Документы");
    t.Sequences = Utf8ToWin1251("Последовательности");
    t.InfoRegs = Utf8ToWin1251("Регистры Сведений");
    t.AccumRegs = Utf8ToWin1251("Регистры накопления");
    t.AccntRegs = Utf8ToWin1251("Регистры бухгалтерии");
    t.CalcRegs = Utf8ToWin1251("Регистры расчета");
    t.Dimensions = Utf8ToWin1251("Измерения");
    t.Resources = Utf8ToWin1251("Ресурсы");
    t.Reports = Utf8ToWin1251("Отчеты");
    t.Processors = Utf8ToWin1251("Обработки");
    t.AcctPlans = Utf8ToWin1251("Планы счетов");
    t.CalcPlans = Utf8ToWin1251("Планы видов расчета");
    t.Numerators = Utf8ToWin1251("Нумераторы");
    t.Common = Utf8ToWin1251("Общие");
    t.Roles = Utf8ToWin1251("Роли");
    // Forms, Modules and Pictures hold the captions of the common ones, as their texts say.
    t.Forms = Utf8ToWin1251("Общие формы");
    t.Interfaces = Utf8ToWin1251("Интерфейсы");
    t.Modules = Utf8ToWin1251("Общие модули");
    t.Pictures = Utf8ToWin1251("Общие картинки");
    t.CharPlans = Utf8ToWin1251("Планы видов характеристик");
    t.ExchangePlans = Utf8ToWin1251("Планы обмена");
    t.BusinessProcesses = Utf8ToWin1251("Бизнес-процессы");
    t.Tasks = Utf8ToWin1251("Задачи");
    t.Addressing = Utf8ToWin1251("Реквизиты адресации");
    // The position is the value kind's number, so the order must not change: index 2 gives
    // "Число". The loop's 6 has to agree with this list and with the size of KindNames.
    const char* const kinds[] = {"Неизвестный", "Строка", "Число",
                                 "Дата",        "Ссылка", "Составной тип"};
    for (int i = 0; i < 6; ++i)
        t.KindNames[i] = Utf8ToWin1251(kinds[i]);
    // Kept outside KindNames, whose six places are taken by the numbered kinds.
    t.Boolean = Utf8ToWin1251("Булево");
    return t;
}

} // namespace

const TTreeTexts& TreeTexts() {
    // A function-local static is initialised once even when several threads ask at the same time,
    // and the reference stays good until the program's static objects are destroyed.
    static const TTreeTexts texts = MakeTreeTexts();
    return texts;
}

} // namespace mirovar
