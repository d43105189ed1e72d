#pragma once
// The pictures of the metadata window's log, drawn in code.

#include <QImage>
#include <QUrl>

namespace mirovar {

inline constexpr int kLogIconSize = 16;

// The pictures of the log, 16 x 16: 0 a yellow question mark, 1 a yellow clock, 2 a blue
// circle with a white exclamation mark, 3 a red circle with a white cross, 4 binoculars.
// A null image for any other index.
QImage MessageImage(int index);
inline constexpr int kMessageImageCount = 5;

// The address under which the log's document holds picture `index`.
QUrl MessageImageUrl(int index);
// Whether `icon` names one of the pictures.
bool HasPicture(int icon);

} // namespace mirovar
