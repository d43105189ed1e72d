/*
 * Paints the small log pictures with QPainter on a transparent ground and keeps them for the life
 * of the program. The first call of MessageImage draws the whole set, and later calls hand out
 * copies that share the pixels. Coordinates are pixels of the 16 x 16 square. The drawing helpers
 * leave their pen and brush set on the painter, so each one sets both before it draws.
 */
#include "LogPictures.h"

#include <QPainter>
#include <QPainterPath>

#include <array>

namespace mirovar {

namespace {

// A disc with an outline, the ground of most log pictures.
void Disc(QPainter& p, const QColor& fill, const QColor& outline) {
    p.setPen(QPen(outline, 1));
    p.setBrush(fill);
    // The disc spans 1.5 to 14.5; with half the pen's width outside it reaches 1 to 15, one pixel
    // short of the edges.
    p.drawEllipse(QRectF(1.5, 1.5, 13, 13));
}

void Stroke(QPainter& p, const QPainterPath& path, const QColor& color, qreal width) {
    p.setPen(QPen(color, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    // drawPath would also fill an open path with the brush left by an earlier shape.
    p.setBrush(Qt::NoBrush);
    p.drawPath(path);
}

void Dot(QPainter& p, QPointF centre, qreal radius, const QColor& color) {
    p.setPen(Qt::NoPen);
    p.setBrush(color);
    p.drawEllipse(centre, radius, radius);
}

void DrawQuestion(QPainter& p) {
    const QColor yellow(0xFF, 0xD0, 0x1A), edge(0x7A, 0x5C, 0x00);
    QPainterPath hook;
    hook.moveTo(4.8, 5.2);
    hook.cubicTo(4.8, 1.6, 11.2, 1.6, 11.2, 5.2);
    hook.cubicTo(11.2, 7.8, 8.0, 7.8, 8.0, 10.2);
    // The dark shapes go first and the yellow ones over them: widths 4.2 and 2.2 leave an edge of
    // 1 on either side, as do the radii 2.1 and 1.1.
    Stroke(p, hook, edge, 4.2);
    Dot(p, {8.0, 13.4}, 2.1, edge);
    Stroke(p, hook, yellow, 2.2);
    Dot(p, {8.0, 13.4}, 1.1, yellow);
}

void DrawClock(QPainter& p) {
    const QColor hands(0x40, 0x30, 0x00);
    Disc(p, QColor(0xFF, 0xD2, 0x1F), QColor(0x8A, 0x6D, 0x00));
    p.setPen(QPen(hands, 1));
    for (const QLineF& tick :
         {QLineF(8, 3, 8, 4), QLineF(13, 8, 12, 8), QLineF(8, 13, 8, 12), QLineF(3, 8, 4, 8)})
        p.drawLine(tick);
    p.setPen(QPen(hands, 1.4, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(8, 8), QPointF(8, 4.6));
    // The hands show four o'clock: 2.8 right and 1.6 down is about 120 degrees from twelve.
    p.drawLine(QPointF(8, 8), QPointF(10.8, 9.6));
    Dot(p, {8, 8}, 0.9, hands);
}

void DrawExclamation(QPainter& p) {
    Disc(p, QColor(0x1E, 0x64, 0xD2), QColor(0x0B, 0x3C, 0x8C));
    QPainterPath bar;
    bar.moveTo(8, 4.4);
    bar.lineTo(8, 8.8);
    Stroke(p, bar, Qt::white, 2.2);
    Dot(p, {8, 11.6}, 1.2, Qt::white);
}

void DrawCross(QPainter& p) {
    Disc(p, QColor(0xD7, 0x26, 0x1E), QColor(0x8C, 0x0F, 0x0A));
    QPainterPath cross;
    cross.moveTo(5.5, 5.5);
    cross.lineTo(10.5, 10.5);
    // A new moveTo starts a second stroke; a lineTo would join the two arms.
    cross.moveTo(10.5, 5.5);
    cross.lineTo(5.5, 10.5);
    Stroke(p, cross, Qt::white, 2);
}

void DrawBinoculars(QPainter& p) {
    const QColor body(0x3A, 0x3A, 0x3A), glass(0x8E, 0xC8, 0xF0);
    p.setPen(Qt::NoPen);
    p.setBrush(body);
    p.drawRoundedRect(QRectF(2, 3, 4.5, 7), 1, 1);
    p.drawRoundedRect(QRectF(9.5, 3, 4.5, 7), 1, 1);
    p.drawRect(QRectF(6, 5, 4, 2.5));
    // The centres lie 3.7 to either side of the middle, 8. Body, glass and highlight are painted
    // in that order, each over the last.
    for (const qreal x : {4.3, 11.7}) {
        Dot(p, {x, 11.2}, 3.3, body);
        Dot(p, {x, 11.2}, 1.9, glass);
        Dot(p, {x - 0.7, 10.5}, 0.6, Qt::white);
    }
}

QImage DrawMessageImage(int index) {
    QImage image(kLogIconSize, kLogIconSize, QImage::Format_ARGB32_Premultiplied);
    // A new QImage has undefined pixels, so it must be cleared before painting.
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    switch (index) {
    case 0:
        DrawQuestion(p);
        break;
    case 1:
        DrawClock(p);
        break;
    case 2:
        DrawExclamation(p);
        break;
    case 3:
        DrawCross(p);
        break;
    // Index 4 arrives here, since MessageImage draws only 0 to 4.
    default:
        DrawBinoculars(p);
        break;
    }
    return image;
}

} // namespace

QUrl MessageImageUrl(int index) {
    return QUrl(QStringLiteral("log-icon:%1").arg(index));
}

bool HasPicture(int icon) {
    // The same test guards the array indexing in MessageImage and LogToRtf; a negative icon thus
    // means a line without a picture.
    return icon >= 0 && icon < kMessageImageCount;
}

QImage MessageImage(int index) {
    static const std::array<QImage, kMessageImageCount> images = [] {
        std::array<QImage, kMessageImageCount> all;
        for (int i = 0; i < kMessageImageCount; ++i)
            all[static_cast<std::size_t>(i)] = DrawMessageImage(i);
        return all;
    }();
    if (!HasPicture(index)) return {};
    return images[static_cast<std::size_t>(index)];
}

} // namespace mirovar
