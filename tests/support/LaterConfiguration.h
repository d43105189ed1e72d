#pragma once
// A configuration of 8.3 written by hand as 1C:Enterprise lays it out, element by element
// (each text UTF-8 behind a byte-order mark, not yet compressed), and the DBnames an
// infobase of it holds: for the file road and the infobase road alike.

#include <string>
#include <utility>
#include <vector>

namespace mirovar::test {

// A configuration of 8.3 as 1C:Enterprise lays it out: the description, a constant, a catalog
// and a document whose attributes are a string, a reference and a composite type.
inline std::string LaterDescription() {
    return "{2,\r\n{586ff0e7-e4af-4d63-90f6-433e11de71da},7,\r\n"
           "{9cd510cd-abfc-11d4-9434-004095e12fc7,\r\n{1,\r\n{67,\r\n{0,\r\n{3,\r\n"
           "{1,0,a28338a2-4bf7-4b82-9f82-7146bd2ed72b},\"Торговля\",\r\n"
           "{1,\"ru\",\"Торговля и склад\"},\"Учебная\",0,0,"
           "00000000-0000-0000-0000-000000000000,0}\r\n},\"\",1,\r\n{0},\r\n{0},\r\n{0},"
           "\r\n{0},\r\n{0},00000000-0000-0000-0000-000000000000,"
           "b6a288e1-d1ba-4a7c-b333-0699e69a55e3,00000000-0000-0000-0000-000000000000,"
           "e3af8a33-d787-4f9e-b4e4-ef7b5067238e,0,\"Фирма\",\"1.0.2\",\"\",1},0}\r\n},\r\n"
           "{9fcd25a0-4822-11d4-9414-008048da11f9,\r\n{6,\r\n{1,\r\n{\r\n"
           "{0,0,4dd4e326-0ab9-41b2-8dd9-faf34e124058},00000000-0000-0000-0000-000000000000},3,"
           "\r\n{0195e80c-b157-11d4-9435-004095e12fc7,1,777d000c-15a4-44a3-beb3-e2fba04ddeae},"
           "\r\n{cf4abea6-37b2-11d4-940f-008048da11f9,1,a6d0c86c-e223-49c9-b0ce-d6adaa7aa083},"
           "\r\n{061d872a-5787-460e-95ac-ed74ea3a3e84,1,6bf18914-831f-47be-89d3-18996ad983a0}"
           "\r\n}\r\n}\r\n}\r\n}";
}

// The description group of an object or attribute at the depth 8.3 writes it, with its type.
inline std::string Described(const std::string& id, const std::string& name,
                             const std::string& type) {
    return "{27,\r\n{2,\r\n{3,\r\n{1,0," + id + "},\"" + name + "\",\r\n{1,\"ru\",\"Синоним " +
           name + "\"},\"\",0,0," +
           "00000000-0000-0000-0000-000000000000,0},\r\n{\"Pattern\",\r\n" + type + "\r\n}\r\n},0}";
}

inline std::vector<std::pair<std::string, std::string>> LaterElementTexts() {
    const std::string bom = "\xEF\xBB\xBF";
    std::vector<std::pair<std::string, std::string>> file;
    file.emplace_back("version", bom + "{\r\n{216,0,\r\n{80319,0}\r\n}\r\n}");
    file.emplace_back("root", bom + "{2,586ff0e7-e4af-4d63-90f6-433e11de71da,sig\r\n}");
    file.emplace_back("586ff0e7-e4af-4d63-90f6-433e11de71da", bom + LaterDescription());
    file.emplace_back(
        "777d000c-15a4-44a3-beb3-e2fba04ddeae",
        bom + "{1,\r\n{16,\r\n" +
            Described("777d000c-15a4-44a3-beb3-e2fba04ddeae", "Ставка", "{\"N\",10,2,0}") + "},0}");
    file.emplace_back(
        "a6d0c86c-e223-49c9-b0ce-d6adaa7aa083",
        bom +
            "{1,\r\n{56,\r\n{0,\r\n{3,\r\n{1,0,a6d0c86c-e223-49c9-b0ce-d6adaa7aa083},"
            "\"Товары\",\r\n{0},\"\",0,0,00000000-0000-0000-0000-000000000000,0}\r\n},2},2,"
            "\r\n{932159f9-95b2-4e76-a8dd-8849fe5c5ded,0},\r\n"
            "{cf4abea7-37b2-11d4-940f-008048da11f9,1,\r\n{\r\n{5,\r\n" +
            Described("3c3dd2da-4a77-4eef-9140-90c263786b33", "Артикул", "{\"S\",25,1}") +
            ",0,1,1},0}\r\n}\r\n}");
    file.emplace_back(
        "6bf18914-831f-47be-89d3-18996ad983a0",
        bom +
            "{1,\r\n{40,\r\n{0,\r\n{3,\r\n{1,0,6bf18914-831f-47be-89d3-18996ad983a0},"
            "\"Приход\",\r\n{0},\"\",0,0,00000000-0000-0000-0000-000000000000,0}\r\n},2},3,"
            "\r\n{21c53e09-8950-4b5e-a6a0-1054f1bbc274,0},\r\n"
            "{3daea016-69b7-4ed4-9453-127911372fe6,0},\r\n"
            "{45e46cbc-3e24-4165-8b7b-cc98a6f80211,3,\r\n{\r\n{5,\r\n" +
            Described("6bf18914-831f-47be-89d3-18996ad983a6", "Номенклатура",
                      "{\"#\",a6d0c86c-e223-49c9-b0ce-d6adaa7aa083}") +
            ",0,1,1},0},\r\n{\r\n{5,\r\n" +
            Described("6bf18914-831f-47be-89d3-18996ad983a7", "Дата", "{\"D\",\"D\"}") +
            ",0,1,1},0},\r\n{\r\n{5,\r\n" +
            Described("6bf18914-831f-47be-89d3-18996ad983a8", "Основание",
                      "{\"S\",10,1},\r\n{\"N\",5,0,1}") +
            ",0,1,1},0}\r\n}\r\n}");
    return file;
}

// The DBnames text of an infobase of that configuration (UTF-8 behind a byte-order mark,
// not yet compressed), in the later kind words. With `ownConstantTables` the constant has
// a table of its own (8.3); otherwise it is a column of _Consts (8.2).
inline std::string LaterDBNamesText(bool ownConstantTables) {
    std::vector<std::string> lines = {
        "{00000000-0000-0000-0000-000000000000,\"Consts\",3}",
        "{a6d0c86c-e223-49c9-b0ce-d6adaa7aa083,\"Reference\",8}",
        "{3c3dd2da-4a77-4eef-9140-90c263786b33,\"Fld\",12}",
        "{6bf18914-831f-47be-89d3-18996ad983a0,\"Document\",10}",
        "{6bf18914-831f-47be-89d3-18996ad983a6,\"Fld\",14}",
        "{6bf18914-831f-47be-89d3-18996ad983a7,\"Fld\",15}",
        "{6bf18914-831f-47be-89d3-18996ad983a8,\"Fld\",16}",
    };
    if (ownConstantTables) lines.push_back("{777d000c-15a4-44a3-beb3-e2fba04ddeae,\"Const\",107}");
    lines.push_back("{777d000c-15a4-44a3-beb3-e2fba04ddeae,\"Fld\",108}");
    std::string text = "\xEF\xBB\xBF{" + std::to_string(lines.size()) + ",\r\n";
    for (std::size_t i = 0; i < lines.size(); ++i)
        text += lines[i] + (i + 1 < lines.size() ? ",\r\n" : "\r\n");
    return text + "}\r\n";
}

} // namespace mirovar::test
