// The demo configuration: a small trading company, described object by object.

#include "TradeCompany.h"

namespace mirovar::demo {

using builder::TConfigBuilder;
using builder::TObject;
using builder::TType;

namespace {

// A reference to anything: the model shows it as a composite type.
constexpr const char* kAnyRef = "38bfd075-3e63-4aaa-a93e-94521380d579";
// A characteristic's value type.
constexpr const char* kCharacteristicRef = "e199ca70-93cf-46ce-a54b-6edc88c3a296";

// Amounts of money share this type, so an edit here reaches the members that call it. The
// default-value constant and the pattern of the characteristic plan spell out Number(15, 2)
// themselves and would stay as they are.
TType Money() {
    return TType::Number(15, 2);
}
TType Quantity() {
    return TType::Number(15, 3);
}

} // namespace

// An object has to be created before another can ask for its RefType(), so the order runs from
// enumerations through catalogs and documents to registers. References to objects are held while
// many more are added, so this relies on the builder keeping created objects in place.
// TDBNamesWriter numbers its lines in the builder's order, so inserting or moving an object or
// member that has a line there shifts the numbers after it.
void DescribeTradeCompany(TConfigBuilder& b) {
    b.Name("ТорговыйДом")
        .Synonym("Торговый дом «Северный»")
        .Comment("Демонстрационная конфигурация")
        .BriefInfo("Оптовая и розничная торговля")
        .DetailedInfo("Учет закупок, продаж, складских остатков и взаиморасчетов с контрагентами")
        .Vendor("ООО \"Северный\"")
        .Version("1.0.3");

    // ---- enumerations come first: catalogs refer to them
    TObject& vat = b.Enum("СтавкиНДС", {"НДС18", "НДС10", "НДС0", "БезНДС"}).Synonym("Ставки НДС");
    // An enumeration takes one DBnames line however many values it lists, so a value added here
    // leaves later numbers alone.
    TObject& contractKinds = b.Enum("ВидыДоговоров", {"СПоставщиком", "СПокупателем", "Прочее"})
                                 .Synonym("Виды договоров");
    TObject& priceKinds =
        b.Enum("ВидыЦен", {"Закупочная", "Оптовая", "Розничная"}).Synonym("Виды цен");
    b.Enum("СпособыДоставки", {"Самовывоз", "Курьер", "ТранспортнаяКомпания"})
        .Synonym("Способы доставки")
        .Comment("Для документа «Реализация товаров»");

    // ---- catalogs
    TObject& currencies = b.Catalog("Валюты").Synonym("Валюты");
    // Text of three characters keeps the leading zeros of currency codes such as 036; a number
    // would lose them. In DBnames the catalog has a Reference line followed by one Fld line per
    // attribute.
    currencies.Attribute("Код", TType::String(3)).Synonym("Цифровой код");
    currencies.Attribute("ПолноеНаименование", TType::String(50)).Synonym("Полное наименование");
    currencies.Attribute("Наценка", TType::Number(10, 2)).Synonym("Наценка, %");

    TObject& units = b.Catalog("ЕдиницыИзмерения").Synonym("Единицы измерения");
    units.Attribute("Коэффициент", TType::Number(10, 3)).Synonym("Коэффициент");
    units.Attribute("КодОКЕИ", TType::String(4)).Synonym("Код по ОКЕИ");

    TObject& organizations = b.Catalog("Организации").Synonym("Организации");
    organizations.Attribute("ИНН", TType::String(12)).Synonym("ИНН");
    organizations.Attribute("КПП", TType::String(9)).Synonym("КПП");
    organizations.Attribute("ЮридическийАдрес", TType::String(250)).Synonym("Юридический адрес");

    TObject& employees = b.Catalog("Сотрудники").Synonym("Сотрудники");
    employees.Attribute("Должность", TType::String(50)).Synonym("Должность");
    employees.Attribute("ДатаПриема", TType::Date()).Synonym("Дата приема на работу");
    employees.Attribute("Оклад", Money()).Synonym("Оклад");

    TObject& warehouses = b.Catalog("Склады").Synonym("Склады");
    warehouses.Attribute("Адрес", TType::String(200)).Synonym("Адрес");
    warehouses.Attribute("Кладовщик", TType::Ref(employees.RefType())).Synonym("Кладовщик");
    warehouses.Attribute("ВидЦен", TType::Ref(priceKinds.RefType())).Synonym("Вид цен");

    TObject& partners =
        b.Catalog("Контрагенты").Synonym("Контрагенты").Comment("Покупатели и поставщики");
    partners.Attribute("ИНН", TType::String(12)).Synonym("ИНН");
    partners.Attribute("КПП", TType::String(9)).Synonym("КПП");
    partners.Attribute("ЮридическийАдрес", TType::String(250)).Synonym("Юридический адрес");
    partners.Attribute("Телефон", TType::String(20)).Synonym("Телефон");
    partners.Attribute("КредитныйЛимит", Money()).Synonym("Кредитный лимит");
    // Partners and contracts refer to each other, so neither can be described completely first.
    // The contract catalog is created here without attributes, which gives the partner's main
    // contract a RefType() to use, and gets its own attributes once the partner is finished.
    TObject& contracts = b.Catalog("ДоговорыКонтрагентов").Synonym("Договоры контрагентов");
    partners.Attribute("ОсновнойДоговор", TType::Ref(contracts.RefType()))
        .Synonym("Основной договор");
    // A tabular part takes two DBnames lines under one identifier, VT and LineNo, then a Fld line
    // per column: with these three columns, 2 + 3 = 5 lines. They come after the catalog's own
    // attributes, whatever the order of calls here.
    auto& contacts = partners.TabularPart("КонтактныеЛица").Synonym("Контактные лица");
    contacts.Attribute("ФИО", TType::String(100)).Synonym("Фамилия, имя, отчество");
    contacts.Attribute("Должность", TType::String(50)).Synonym("Должность");
    contacts.Attribute("Телефон", TType::String(20)).Synonym("Телефон");

    contracts.Attribute("Владелец", TType::Ref(partners.RefType())).Synonym("Контрагент");
    contracts.Attribute("ВидДоговора", TType::Ref(contractKinds.RefType())).Synonym("Вид договора");
    contracts.Attribute("ДатаДоговора", TType::Date()).Synonym("Дата договора");
    contracts.Attribute("ВалютаВзаиморасчетов", TType::Ref(currencies.RefType()))
        .Synonym("Валюта взаиморасчетов");
    contracts.Attribute("ОтсрочкаПлатежа", TType::Number(3, 0, true))
        .Synonym("Отсрочка платежа, дней");

    TObject& goods = b.Catalog("Номенклатура").Synonym("Номенклатура").Comment("Товары и услуги");
    goods.Attribute("Артикул", TType::String(25)).Synonym("Артикул");
    goods.Attribute("ПолноеНаименование", TType::String(150)).Synonym("Полное наименование");
    goods.Attribute("ЕдиницаИзмерения", TType::Ref(units.RefType())).Synonym("Единица измерения");
    goods.Attribute("СтавкаНДС", TType::Ref(vat.RefType())).Synonym("Ставка НДС");
    goods.Attribute("Вес", TType::Number(10, 3)).Synonym("Вес, кг");
    goods.Attribute("Услуга", TType::Number(1, 0))
        .Synonym("Услуга")
        .Comment("1 — услуга, 0 — товар");
    goods.Attribute("ОсновнойПоставщик", TType::Ref(partners.RefType()))
        .Synonym("Основной поставщик");
    auto& barcodes = goods.TabularPart("Штрихкоды").Synonym("Штрихкоды");
    barcodes.Attribute("Штрихкод", TType::String(13)).Synonym("Штрихкод");
    barcodes.Attribute("ЕдиницаИзмерения", TType::Ref(units.RefType()))
        .Synonym("Единица измерения");
    auto& parts = goods.TabularPart("Комплектующие").Synonym("Комплектующие");
    // A reference from goods to goods, so that an item can list other items as its parts. The
    // catalog already exists, so its own RefType() can be used.
    parts.Attribute("Номенклатура", TType::Ref(goods.RefType())).Synonym("Номенклатура");
    parts.Attribute("Количество", Quantity()).Synonym("Количество");

    // ---- constants of every value type
    b.Constant("ОсновнаяОрганизация", TType::Ref(organizations.RefType()))
        .Synonym("Основная организация");
    // A constant is one Fld line in the 8.0 format that the demo writes, and a Const line plus a
    // Fld line in 8.3, so the nine constants here take 9 or 18 lines. They follow the catalogs
    // because three of them need a catalog's RefType().
    b.Constant("ВалютаУчета", TType::Ref(currencies.RefType()))
        .Synonym("Валюта регламентированного учета");
    b.Constant("НаименованиеПредприятия", TType::String(100)).Synonym("Наименование предприятия");
    b.Constant("ДатаЗапретаРедактирования", TType::Date()).Synonym("Дата запрета редактирования");
    b.Constant("ПроцентНаценки", TType::Number(5, 2)).Synonym("Процент наценки по умолчанию");
    // The | operator joins types into one composite, references included. DBnames still has a
    // single Fld line for it, because the writer looks at the object and not at its type.
    b.Constant("ЗначениеПоУмолчанию",
               TType::Number(15, 2) | TType::String(50) | TType::Ref(goods.RefType()))
        .Synonym("Значение по умолчанию")
        .Comment("Составной тип: число, строка или номенклатура");
    // A fixed identifier stands in place of an object's RefType(), so this constant and the next
    // depend on no object created here.
    b.Constant("ПоследнийОбъект", TType::Ref(kAnyRef)).Synonym("Последний измененный объект");
    b.Constant("ОсновноеСвойство", TType::Ref(kCharacteristicRef)).Synonym("Основное свойство");
    b.Constant("ДатаИлиСтрока", TType::Date() | TType::String(10)).Synonym("Дата или строка");

    // ---- documents, with journals and a sequence over them
    auto goodsTable = [&](TObject& doc, bool withPrice) {
        // Adds the goods table that four documents share. Item and quantity are common to all; the
        // caller chooses the price columns and may add its own to the result. That gives 6 columns
        // for a receipt, 7 for a sale with its discount, 2 for a transfer and 3 for a stocktaking.
        auto& t = doc.TabularPart("Товары").Synonym("Товары");
        t.Attribute("Номенклатура", TType::Ref(goods.RefType())).Synonym("Номенклатура");
        t.Attribute("Количество", Quantity()).Synonym("Количество");
        if (withPrice) {
            t.Attribute("Цена", Money()).Synonym("Цена");
            t.Attribute("Сумма", Money()).Synonym("Сумма");
            t.Attribute("СтавкаНДС", TType::Ref(vat.RefType())).Synonym("Ставка НДС");
            t.Attribute("СуммаНДС", Money()).Synonym("Сумма НДС");
        }
        // A pointer, because a lambda with no return type written deduces a value: returning t
        // would hand out a copy, and a column added to the copy would not reach the document.
        return &t;
    };
    TObject& receipt = b.Document("ПоступлениеТоваров").Synonym("Поступление товаров");
    receipt.Attribute("Организация", TType::Ref(organizations.RefType())).Synonym("Организация");
    receipt.Attribute("Контрагент", TType::Ref(partners.RefType())).Synonym("Поставщик");
    receipt.Attribute("Договор", TType::Ref(contracts.RefType())).Synonym("Договор");
    receipt.Attribute("Склад", TType::Ref(warehouses.RefType())).Synonym("Склад");
    receipt.Attribute("СуммаДокумента", Money()).Synonym("Сумма документа");
    receipt.Attribute("НомерВходящего", TType::String(20)).Synonym("Номер входящего документа");
    goodsTable(receipt, true);

    TObject& sale = b.Document("РеализацияТоваров")
                        .Synonym("Реализация товаров")
                        .Comment("Отгрузка покупателю");
    sale.Attribute("Организация", TType::Ref(organizations.RefType())).Synonym("Организация");
    sale.Attribute("Контрагент", TType::Ref(partners.RefType())).Synonym("Покупатель");
    sale.Attribute("Договор", TType::Ref(contracts.RefType())).Synonym("Договор");
    sale.Attribute("Склад", TType::Ref(warehouses.RefType())).Synonym("Склад");
    sale.Attribute("ДатаОтгрузки", TType::Date()).Synonym("Дата отгрузки");
    sale.Attribute("СуммаДокумента", Money()).Synonym("Сумма документа");
    goodsTable(sale, true)->Attribute("Скидка", TType::Number(5, 2)).Synonym("Скидка, %");
    auto& services = sale.TabularPart("Услуги").Synonym("Услуги");
    services.Attribute("Номенклатура", TType::Ref(goods.RefType())).Synonym("Услуга");
    services.Attribute("Сумма", Money()).Synonym("Сумма");

    TObject& transfer = b.Document("ПеремещениеТоваров").Synonym("Перемещение товаров");
    transfer.Attribute("СкладОтправитель", TType::Ref(warehouses.RefType()))
        .Synonym("Склад-отправитель");
    transfer.Attribute("СкладПолучатель", TType::Ref(warehouses.RefType()))
        .Synonym("Склад-получатель");
    goodsTable(transfer, false);

    TObject& stocktaking = b.Document("ИнвентаризацияТоваров").Synonym("Инвентаризация товаров");
    stocktaking.Attribute("Склад", TType::Ref(warehouses.RefType())).Synonym("Склад");
    stocktaking.Attribute("Ответственный", TType::Ref(employees.RefType()))
        .Synonym("Ответственный");
    // Dereferencing into auto& keeps hold of the document's own table. With plain auto, the column
    // on the next line would go to a copy and be lost.
    auto& counted = *goodsTable(stocktaking, false);
    counted.Attribute("КоличествоФакт", Quantity()).Synonym("Количество фактическое");

    TObject& payment = b.Document("ОплатаОтПокупателя").Synonym("Оплата от покупателя");
    payment.Attribute("Контрагент", TType::Ref(partners.RefType())).Synonym("Плательщик");
    payment.Attribute("Договор", TType::Ref(contracts.RefType())).Synonym("Договор");
    payment.Attribute("Сумма", Money()).Synonym("Сумма платежа");
    // Either of two documents can be the basis, so both have to be created above. The composite is
    // still one member with one Fld line.
    payment.Attribute("Основание", TType::Ref(sale.RefType()) | TType::Ref(receipt.RefType()))
        .Synonym("Документ-основание");

    // Journal columns are given by bare name, with no type or reference, so nothing here ties them
    // to the attributes of the documents. DBnames holds one DocumentJournal line for each journal
    // and none for its columns.
    b.Journal("ЖурналЗакупок")
        .Synonym("Закупки")
        .Column("Контрагент")
        .Column("Склад")
        .Column("Сумма");
    b.Journal("ЖурналПродаж")
        .Synonym("Продажи")
        .Column("Контрагент")
        .Column("Сумма")
        .Column("ДатаОтгрузки");
    b.Sequence("ПартионныйУчет").Synonym("Партионный учет").Comment("Порядок списания партий");

    // ---- registers of every kind
    TObject& rates = b.InfoRegister("КурсыВалют").Synonym("Курсы валют");
    // For a register the writer lists dimensions, then resources, then attributes, whatever the
    // order of calls here. This one takes 1 + 1 + 2 + 1 = 5 lines.
    rates.Dimension("Валюта", TType::Ref(currencies.RefType())).Synonym("Валюта");
    rates.Resource("Курс", TType::Number(10, 4)).Synonym("Курс");
    rates.Resource("Кратность", TType::Number(10, 0)).Synonym("Кратность");
    rates.Attribute("Источник", TType::String(50)).Synonym("Источник курса");
    TObject& prices = b.InfoRegister("ЦеныНоменклатуры").Synonym("Цены номенклатуры");
    prices.Dimension("Номенклатура", TType::Ref(goods.RefType())).Synonym("Номенклатура");
    prices.Dimension("ВидЦен", TType::Ref(priceKinds.RefType())).Synonym("Вид цен");
    prices.Resource("Цена", Money()).Synonym("Цена");
    prices.Attribute("ЕдиницаИзмерения", TType::Ref(units.RefType())).Synonym("Единица измерения");

    // In 8.0 an accumulation register takes lines as the other registers do: here 1 + 2 + 1 + 1 =
    // 5. Later formats put AccumRgT and AccumRgTn between its own line and its fields, which makes
    // 7.
    TObject& stock = b.AccumRegister("ОстаткиТоваров").Synonym("Остатки товаров на складах");
    stock.Dimension("Номенклатура", TType::Ref(goods.RefType())).Synonym("Номенклатура");
    stock.Dimension("Склад", TType::Ref(warehouses.RefType())).Synonym("Склад");
    stock.Resource("Количество", Quantity()).Synonym("Количество");
    // As an attribute the receipt is noted on a movement but does not divide the balances, as a
    // third dimension would. It is also why the documents have to come before this register.
    stock.Attribute("Партия", TType::Ref(receipt.RefType())).Synonym("Документ партии");
    TObject& sales = b.AccumRegister("Продажи").Synonym("Продажи");
    sales.Dimension("Номенклатура", TType::Ref(goods.RefType())).Synonym("Номенклатура");
    sales.Dimension("Контрагент", TType::Ref(partners.RefType())).Synonym("Покупатель");
    sales.Resource("Количество", Quantity()).Synonym("Количество");
    sales.Resource("Выручка", Money()).Synonym("Выручка");
    sales.Resource("Себестоимость", Money()).Synonym("Себестоимость");
    TObject& settlements =
        b.AccumRegister("Взаиморасчеты").Synonym("Взаиморасчеты с контрагентами");
    settlements.Dimension("Контрагент", TType::Ref(partners.RefType())).Synonym("Контрагент");
    settlements.Dimension("Договор", TType::Ref(contracts.RefType())).Synonym("Договор");
    settlements.Resource("Сумма", Money()).Synonym("Сумма взаиморасчетов");
    settlements.Attribute("ДокументРасчетов", TType::Ref(kAnyRef)).Synonym("Документ расчетов");

    TObject& ledger =
        b.AccntRegister("Хозрасчетный").Synonym("Журнал проводок (бухгалтерский учет)");
    ledger.Dimension("Организация", TType::Ref(organizations.RefType())).Synonym("Организация");
    ledger.Resource("Сумма", Money()).Synonym("Сумма");
    ledger.Resource("Количество", Quantity()).Synonym("Количество");
    ledger.Attribute("Содержание", TType::String(150)).Synonym("Содержание проводки");

    TObject& payroll = b.CalcRegister("Начисления").Synonym("Начисления сотрудникам");
    payroll.Dimension("Сотрудник", TType::Ref(employees.RefType())).Synonym("Сотрудник");
    payroll.Resource("Результат", Money()).Synonym("Результат");
    payroll.Resource("Дни", TType::Number(3, 0)).Synonym("Отработано дней");
    payroll.Attribute("ПериодРасчета", TType::Date()).Synonym("Период расчета");

    // ---- plans of characteristic types
    TObject& properties = b.CharPlan("СвойстваОбъектов")
                              .Synonym("Свойства объектов")
                              .Comment("Дополнительные свойства номенклатуры и контрагентов");
    // Pattern takes one composite type, TypeIds a list of type identifiers, and the two differ
    // here: goods are in both, partners and currencies only in the list. All three catalogs have
    // to exist by now. Neither setting adds a DBnames line; the attributes and the tabular part
    // do.
    properties
        .Pattern(TType::String(100) | TType::Number(15, 2) | TType::Date() |
                 TType::Ref(goods.RefType()))
        .TypeIds({goods.RefType(), partners.RefType(), currencies.RefType()});
    properties.Attribute("Описание", TType::String(250)).Synonym("Описание");
    properties.Attribute("Обязательное", TType::Number(1, 0)).Synonym("Обязательное");
    auto& allowed = properties.TabularPart("ДопустимыеЗначения").Synonym("Допустимые значения");
    allowed.Attribute("Значение", TType::String(100)).Synonym("Значение");
    TObject& analytics = b.CharPlan("ВидыСубконто").Synonym("Виды субконто").WithoutTabularParts();
    analytics
        .Pattern(TType::Ref(partners.RefType()) | TType::Ref(goods.RefType()) |
                 TType::Ref(warehouses.RefType()))
        .TypeIds({partners.RefType(), goods.RefType(), warehouses.RefType()});
    analytics.Attribute("ТолькоОбороты", TType::Number(1, 0)).Synonym("Только обороты");

    // ---- the remaining kinds: no tables of their own
    b.Report("ОстаткиТоваров").Synonym("Остатки товаров на складах");
    // Reports fall to the default branch of TDBNamesWriter::AddObject and get no line, so they can
    // be added or moved without changing a number.
    b.Report("ПродажиПоКонтрагентам").Synonym("Продажи по контрагентам");
    b.Report("ВзаиморасчетыСКонтрагентами").Synonym("Взаиморасчеты с контрагентами");
    b.DataProcessor("ЗагрузкаКурсовВалют").Synonym("Загрузка курсов валют");
    // The comment text holds braces, which the configuration text also uses to open and close its
    // lists, so a reader has to take these as part of the string.
    b.DataProcessor("ЗакрытиеМесяца")
        .Synonym("Закрытие месяца")
        .Comment("Расчет себестоимости {по партиям}");
    b.CommonForm("ФормаНастроек").Synonym("Настройки пользователя");
    b.CommonForm("ВыборПериода").Synonym("Выбор периода");
    // Shares its name with the accounting register above, a separate object of another kind. The
    // writer does have lines for charts, Acc for accounts and CKinds for calculation types, so
    // these count in the numbering.
    b.ChartOfAccounts("Хозрасчетный").Synonym("План счетов бухгалтерского учета");
    b.ChartOfCalcTypes("ОсновныеНачисления").Synonym("Основные начисления");
    b.Numerator("НумераторПродаж").Synonym("Нумератор документов продаж");
    b.Numerator("НумераторЗакупок").Synonym("Нумератор документов закупок");
    for (const char* role : {"Администратор", "Менеджер", "Кладовщик", "Бухгалтер"})
        b.Role(role).Synonym(role);
    b.Interface("Полный").Synonym("Полный интерфейс");
    b.Interface("Менеджер").Synonym("Интерфейс менеджера");
    b.Interface("Кладовщик").Synonym("Интерфейс кладовщика");
    b.CommonModule("ОбщегоНазначения").Synonym("Общего назначения");
    b.CommonModule("РаботаСТоварами").Synonym("Работа с товарами");
    // Has a comment but no synonym, unlike the two modules above.
    b.CommonModule("ГлобальныйМодуль").Comment("Обработчики начала и окончания работы");
    b.CommonPicture("Логотип").Synonym("Логотип компании");
    b.CommonPicture("Склад").Synonym("Значок склада");
}

} // namespace mirovar::demo
