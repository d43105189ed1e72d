#pragma once
// The windows' edge of the core's text: Windows-1251 to QString and back, one function
// each way.

#include <QString>

#include <string>
#include <string_view>

namespace mirovar {

QString FromWin1251(std::string_view text);
// Characters without a Windows-1251 form become "?".
std::string ToWin1251(const QString& text);

} // namespace mirovar
