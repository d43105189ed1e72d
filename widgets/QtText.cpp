/*
 * Converts between Windows-1251 and QString, with a UTF-8 std::string as the step between.
 */
#include "widgets/QtText.h"

#include "base/Encoding.h"

namespace mirovar {

QString FromWin1251(std::string_view text) {
    return QString::fromStdString(Win1251ToUtf8(text));
}

std::string ToWin1251(const QString& text) {
    return Utf8ToWin1251Lossy(text.toStdString());
}

} // namespace mirovar
