#pragma once
// The metadata window's log as an RTF document, its pictures as device-independent bitmaps.

#include "viewer/MetaDataTreeFlow.h"

#include <QImage>

#include <string>
#include <vector>

namespace mirovar {

// The device-independent form of `image` as an RTF picture group, "{\pict\dibitmap " + hex +
// " }": a 40-byte BITMAPINFOHEADER, then 24-bit rows bottom-up, each padded to 4 bytes, every
// byte as two upper-case hex digits. Transparent parts are laid on white, the log's ground.
std::string DibPictureGroup(const QImage& image);
// The picture as an RTF text of its own: "{\rtf1 " + DibPictureGroup(image) + "}".
std::string BitmapToRtf(const QImage& image);

// One line of the log: its icon (IconNone for none) and its text as shown after the icon,
// time stamp included. Windows-1251.
struct TLogLine {
    int Icon = IconNone;
    std::string Text;
};
// The log as an RTF document: per line its picture group, then the text, escaped.
std::string LogToRtf(const std::vector<TLogLine>& lines);

} // namespace mirovar
