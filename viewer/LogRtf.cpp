/*
 * Writes log lines and pictures as RTF, assembled directly as a string. LogToRtf puts out a
 * header, then for each line its picture, if it has one, its escaped text and a paragraph end.
 * DibPictureGroup encodes a picture as a device-independent bitmap in hexadecimal, and BitmapToRtf
 * wraps one such group as a document of its own.
 */
#include "LogRtf.h"
#include "LogPictures.h"

#include <QColor>
#include <QPainter>

#include <cstdint>

namespace mirovar {

namespace {

const char kHex[] = "0123456789ABCDEF";
const char kHexLower[] = "0123456789abcdef";

void AppendHex(std::string& out, std::uint8_t byte) {
    out += kHex[byte >> 4];
    out += kHex[byte & 0x0F];
}

void AppendLe(std::string& out, std::uint32_t value, int bytes) {
    // Lowest byte first, as the bitmap header wants: 40 in 4 bytes becomes 28000000.
    for (int i = 0; i < bytes; ++i)
        AppendHex(out, static_cast<std::uint8_t>(value >> (8 * i)));
}

// Windows-1251 text as RTF text: the syntax characters escaped, other bytes above ASCII as
// \'xx of the document's code page.
void AppendRtfText(std::string& out, std::string_view text) {
    for (const char c : text) {
        // Unsigned, so that the comparisons and the shift below work on 0 to 255; 0xC0 is written
        // as \'c0.
        const auto byte = static_cast<std::uint8_t>(c);
        if (c == '\\' || c == '{' || c == '}') {
            out += '\\';
            out += c;
        } else if (c == '\t') {
            // The space ends the control word and is not shown; without it, letters that follow
            // would be read as part of the word.
            out += "\\tab ";
        } else if (c == '\n') {
            out += "\\line ";
        } else if (byte < 0x20 || byte >= 0x80) {
            out += "\\'";
            out += kHexLower[byte >> 4];
            out += kHexLower[byte & 0x0F];
        } else {
            out += c;
        }
    }
}

} // namespace

std::string DibPictureGroup(const QImage& image) {
    // The 24-bit bitmap has no alpha, so the picture is laid on white first. A null image yields a
    // header with zero sizes and no rows.
    QImage flat(image.size(), QImage::Format_RGB32);
    flat.fill(Qt::white);
    if (!image.isNull()) {
        QPainter p(&flat);
        p.drawImage(0, 0, image);
    }
    const auto width = static_cast<std::uint32_t>(flat.width());
    const auto height = static_cast<std::uint32_t>(flat.height());
    // Bitmap rows are padded to a multiple of 4 bytes: width 5 needs 15 and takes 16, width 16
    // needs 48 and takes no padding.
    const std::uint32_t stride = (width * 3 + 3) & ~3u;

    std::string out = "{\\pict\\dibitmap ";
    // Two digits for each byte of header and pixels, and two characters for the closing " }".
    out.reserve(out.size() + 2 * (40 + stride * height) + 2);
    AppendLe(out, 40, 4);              // biSize
    AppendLe(out, width, 4);           // biWidth
    AppendLe(out, height, 4);          // biHeight: positive, rows bottom-up
    AppendLe(out, 1, 2);               // biPlanes
    AppendLe(out, 24, 2);              // biBitCount: no colour table
    AppendLe(out, 0, 4);               // biCompression: BI_RGB
    AppendLe(out, stride * height, 4); // biSizeImage
    AppendLe(out, 0, 4);               // biXPelsPerMeter
    AppendLe(out, 0, 4);               // biYPelsPerMeter
    AppendLe(out, 0, 4);               // biClrUsed
    AppendLe(out, 0, 4);               // biClrImportant
    for (int y = flat.height() - 1; y >= 0; --y) {
        const auto* row = reinterpret_cast<const QRgb*>(flat.constScanLine(y));
        for (int x = 0; x < flat.width(); ++x) {
            // Pixels are stored blue, green, red.
            AppendHex(out, static_cast<std::uint8_t>(qBlue(row[x])));
            AppendHex(out, static_cast<std::uint8_t>(qGreen(row[x])));
            AppendHex(out, static_cast<std::uint8_t>(qRed(row[x])));
        }
        for (std::uint32_t pad = width * 3; pad < stride; ++pad)
            AppendHex(out, 0);
    }
    out += " }";
    return out;
}

std::string BitmapToRtf(const QImage& image) {
    return "{\\rtf1 " + DibPictureGroup(image) + "}";
}

std::string LogToRtf(const std::vector<TLogLine>& lines) {
    std::array<std::string, kMessageImageCount> pictures;
    // The code page declared here is what gives the \'xx bytes of AppendRtfText their Cyrillic
    // meaning. Size is in half-points: fs18 is 9 points.
    std::string out = "{\\rtf1\\ansi\\ansicpg1251\\deff0"
                      "{\\fonttbl{\\f0\\fswiss\\fcharset204 Arial;}}\\f0\\fs18\n";
    for (const TLogLine& line : lines) {
        if (HasPicture(line.Icon)) {
            std::string& picture = pictures[static_cast<std::size_t>(line.Icon)];
            // Each picture is encoded at its first use in this log and reused for later lines; an
            // encoded group is never empty, so empty means not yet made.
            if (picture.empty()) picture = DibPictureGroup(MessageImage(line.Icon));
            out += picture;
        }
        AppendRtfText(out, line.Text);
        out += "\\par\n";
    }
    out += "}";
    return out;
}

} // namespace mirovar
