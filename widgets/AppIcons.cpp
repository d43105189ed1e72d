/*
 * Paints the icons at run time with QPainter instead of loading them. The functions at the end
 * choose a drawing function and pass it to Render, which runs it once per pixel size on a scaled
 * painter and collects the results in one QIcon. Within a drawing, later shapes cover earlier
 * ones, so the order of the calls is part of the picture. Nothing is cached: each request renders
 * all sizes again. Pixmaps need a running QGuiApplication, so no icon can be requested before one
 * exists.
 */
#include "widgets/AppIcons.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QTransform>

#include <functional>

namespace mirovar {

namespace {

using TDraw = std::function<void(QPainter&)>;

// Every picture is drawn on a 32 x 32 grid and rendered at the sizes menus, buttons and
// the window bar ask for.
QIcon Render(const TDraw& draw) {
    QIcon icon;
    for (int size : {16, 24, 32, 48}) {
        QPixmap pixmap(size, size);
        // A new pixmap holds undefined pixels, so it is cleared before anything is painted.
        pixmap.fill(Qt::transparent);
        QPainter p(&pixmap);
        p.setRenderHint(QPainter::Antialiasing);
        // Maps the grid to pixels: at size 48 the factor is 1.5 and a 1.2 wide outline becomes 1.8
        // pixels, at 16 it becomes 0.6.
        p.scale(size / 32.0, size / 32.0);
        draw(p);
        // Painting ends before the icon takes its copy, so that the pixmap is finished and can be
        // shared rather than copied in full.
        p.end();
        icon.addPixmap(pixmap);
    }
    return icon;
}

// The width is in grid units and scales with the painter. Round caps carry a line half its width
// past its end points.
QPen Outline(const QColor& color, qreal width = 1.2) {
    QPen pen(color, width);
    pen.setJoinStyle(Qt::RoundJoin);
    pen.setCapStyle(Qt::RoundCap);
    return pen;
}

QPainterPath Polygon(std::initializer_list<QPointF> points) {
    QPainterPath path;
    bool first = true;
    for (const QPointF& pt : points) {
        // A path starts at (0, 0), so without moveTo the first lineTo would draw an edge from the
        // origin.
        if (first)
            path.moveTo(pt);
        else
            path.lineTo(pt);
        first = false;
    }
    path.closeSubpath();
    return path;
}

// Leaves its brown pen set on the painter; both folder drawings rely on that and change only the
// brush for the front.
void FolderBack(QPainter& p) {
    p.setPen(Outline(QColor(0x8a, 0x62, 0x10)));
    p.setBrush(QColor(0xe0, 0xa8, 0x28));
    p.drawPath(Polygon({{3, 8}, {12, 8}, {15, 11}, {28, 11}, {28, 27}, {3, 27}}));
}

void DrawOpenFolder(QPainter& p) {
    FolderBack(p);
    p.setBrush(QColor(0xff, 0xd8, 0x5a));
    // The front keeps the back's lower left corner but its top edge is shifted 4 units right, so
    // the folder seems to lean open.
    p.drawPath(Polygon({{7, 15}, {31, 15}, {27, 27}, {3, 27}}));
}

void DrawFolder(QPainter& p) {
    FolderBack(p);
    // Gradient points are grid coordinates, so they follow the front panel: top at 13, bottom at
    // 13 + 14 = 27.
    QLinearGradient g(0, 13, 0, 27);
    g.setColorAt(0, QColor(0xff, 0xe0, 0x70));
    g.setColorAt(1, QColor(0xf0, 0xb8, 0x30));
    p.setBrush(g);
    p.drawRoundedRect(QRectF(3, 13, 25, 14), 1.5, 1.5);
}

void DrawOpenDoor(QPainter& p) {
    // Frame with the light of the doorway, then the leaf swung outwards.
    p.setPen(Outline(QColor(0x4a, 0x2c, 0x10)));
    p.setBrush(QColor(0x6b, 0x40, 0x18));
    p.drawRect(QRectF(8, 3, 18, 26));
    p.setBrush(QColor(0xff, 0xf4, 0xc0));
    // Inset by 3 at the left, top and right, but level with the frame at the bottom (6 + 23 = 3 +
    // 26), so no bar crosses the threshold.
    p.drawRect(QRectF(11, 6, 12, 23));
    p.setBrush(QColor(0xb0, 0x6a, 0x28));
    // The hinge side lies on the doorway's left edge at x = 11; the outer side sits lower, which
    // gives the perspective.
    p.drawPath(Polygon({{11, 6}, {4, 9}, {4, 31}, {11, 29}}));
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0xf0, 0xd0, 0x40));
    p.drawEllipse(QPointF(6, 19), 1.2, 1.2);
}

void DrawClipboard(QPainter& p) {
    p.setPen(Outline(QColor(0x5a, 0x38, 0x10)));
    p.setBrush(QColor(0xb8, 0x82, 0x40));
    p.drawRoundedRect(QRectF(4, 4, 20, 26), 2, 2);
    p.setPen(Outline(QColor(0x80, 0x80, 0x80), 0.8));
    p.setBrush(Qt::white);
    p.drawRect(QRectF(7, 8, 14, 19));
    p.setPen(Outline(QColor(0x40, 0x40, 0x40)));
    p.setBrush(QColor(0xc8, 0xc8, 0xc8));
    p.drawRoundedRect(QRectF(10, 2, 8, 5), 1, 1);
    p.setPen(Outline(QColor(0x50, 0x70, 0xb0), 1));
    for (qreal y : {12.0, 16.0, 20.0})
        p.drawLine(QPointF(9, y), QPointF(19, y));
    // The pencil lies across the sheet.
    p.setPen(Outline(QColor(0x50, 0x40, 0x10), 0.8));
    p.setBrush(QColor(0xff, 0xc8, 0x20));
    // Barrel, tip and rubber share corners: the tip starts at (17, 23) and (19, 25), the rubber at
    // (29, 11) and (31, 13). Moving one means moving the others.
    p.drawPath(Polygon({{29, 11}, {31, 13}, {19, 25}, {17, 23}}));
    p.setBrush(QColor(0xf0, 0xd0, 0xa0));
    p.drawPath(Polygon({{17, 23}, {19, 25}, {15, 27}}));
    p.setBrush(QColor(0xe0, 0x80, 0x90));
    p.drawPath(Polygon({{29, 11}, {31, 13}, {32, 12}, {30, 10}}));
}

void DrawInformation(QPainter& p) {
    // The centre lies up and left of the disc's own centre (16, 16), which makes a highlight;
    // beyond radius 18 the dark end colour simply continues.
    QRadialGradient g(QPointF(12, 10), 18);
    g.setColorAt(0, QColor(0x60, 0xa0, 0xff));
    g.setColorAt(1, QColor(0x10, 0x40, 0xb0));
    p.setPen(Outline(QColor(0x08, 0x28, 0x80)));
    p.setBrush(g);
    p.drawEllipse(QRectF(2, 2, 28, 28));
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
    p.drawEllipse(QPointF(16, 9.5), 2.3, 2.3);
    p.drawRoundedRect(QRectF(13.8, 13.5, 4.4, 11.5), 1, 1);
}

void DrawCartonUp(QPainter& p) {
    p.setPen(Outline(QColor(0x6a, 0x48, 0x20)));
    p.setBrush(QColor(0xd8, 0xa8, 0x68));
    p.drawPath(Polygon({{4, 17}, {20, 17}, {20, 30}, {4, 30}}));
    p.setBrush(QColor(0xb8, 0x88, 0x48));
    p.drawPath(Polygon({{20, 17}, {28, 13}, {28, 26}, {20, 30}}));
    p.setBrush(QColor(0xe8, 0xc0, 0x88));
    p.drawPath(Polygon({{4, 17}, {12, 13}, {28, 13}, {20, 17}}));
    p.setPen(Outline(QColor(0x90, 0x10, 0x10)));
    p.setBrush(QColor(0xe0, 0x20, 0x20));
    // Drawn last, with the shaft ending at y = 16, between the lid's back edge at 13 and its front
    // edge at 17, so the arrow seems to rise out of the carton.
    p.drawPath(Polygon({{16, 1}, {24, 9}, {19.5, 9}, {19.5, 16}, {12.5, 16}, {12.5, 9}, {8, 9}}));
}

void DrawArrowRight(QPainter& p) {
    QLinearGradient g(0, 6, 0, 26);
    g.setColorAt(0, QColor(0x70, 0xe0, 0x60));
    g.setColorAt(1, QColor(0x18, 0x90, 0x18));
    p.setPen(Outline(QColor(0x10, 0x60, 0x10)));
    p.setBrush(g);
    p.drawPath(Polygon({{3, 11}, {16, 11}, {16, 4}, {29, 16}, {16, 28}, {16, 21}, {3, 21}}));
}

void DrawTrayDown(QPainter& p) {
    p.setPen(Outline(QColor(0x40, 0x40, 0x50)));
    p.setBrush(QColor(0xa8, 0xb0, 0xc0));
    p.drawPath(
        Polygon({{2, 20}, {9, 20}, {11, 24}, {21, 24}, {23, 20}, {30, 20}, {30, 29}, {2, 29}}));
    p.setPen(Outline(QColor(0x10, 0x30, 0x90)));
    p.setBrush(QColor(0x30, 0x70, 0xe0));
    // The tip at (16, 21) dips below the tray's rim at y = 20 and stops above the floor of the
    // notch at 24.
    p.drawPath(Polygon({{13, 2}, {19, 2}, {19, 12}, {24, 12}, {16, 21}, {8, 12}, {13, 12}}));
}

void DrawApplication(QPainter& p) {
    // A tree: the root and two children joined by lines.
    p.setPen(Outline(QColor(0x30, 0x30, 0x30), 1.5));
    // The lines come first so that the boxes cover their ends. The branches meet the children at
    // mid-height: 11 + 4 = 15 and 20 + 4 = 24.
    p.drawLine(QPointF(8, 11), QPointF(8, 24));
    p.drawLine(QPointF(8, 15), QPointF(16, 15));
    p.drawLine(QPointF(8, 24), QPointF(16, 24));
    p.setPen(Outline(QColor(0x10, 0x30, 0x80)));
    p.setBrush(QColor(0x38, 0x78, 0xd8));
    p.drawRoundedRect(QRectF(2, 2, 12, 9), 1.5, 1.5);
    p.setPen(Outline(QColor(0x8a, 0x62, 0x10)));
    p.setBrush(QColor(0xff, 0xc8, 0x40));
    p.drawRoundedRect(QRectF(16, 11, 14, 8), 1.5, 1.5);
    p.setPen(Outline(QColor(0x10, 0x60, 0x10)));
    p.setBrush(QColor(0x50, 0xc0, 0x50));
    p.drawRoundedRect(QRectF(16, 20, 14, 8), 1.5, 1.5);
}

void DrawCross(QPainter& p) {
    p.setPen(Outline(Qt::black, 4));
    p.drawLine(QPointF(8, 8), QPointF(24, 24));
    p.drawLine(QPointF(24, 8), QPointF(8, 24));
}

void DrawRedCross(QPainter& p) {
    p.setPen(Outline(QColor(0xa0, 0x10, 0x10), 5));
    p.drawLine(QPointF(8, 8), QPointF(24, 24));
    p.drawLine(QPointF(24, 8), QPointF(8, 24));
    // The narrower bright strokes leave a dark border of (5 - 3) / 2 = 1 unit. Both dark strokes
    // must come first, or the second would cut across the bright one at the crossing.
    p.setPen(Outline(QColor(0xe8, 0x30, 0x30), 3));
    p.drawLine(QPointF(8, 8), QPointF(24, 24));
    p.drawLine(QPointF(24, 8), QPointF(8, 24));
}

void DrawMarked(QPainter& p) {
    p.setPen(Outline(QColor(0x80, 0x10, 0x10), 1.5));
    p.setBrush(QColor(0xd8, 0x20, 0x20));
    p.drawEllipse(QRectF(2, 2, 28, 28));
    p.setPen(Outline(Qt::white, 4));
    p.drawLine(QPointF(10.5, 10.5), QPointF(21.5, 21.5));
    p.drawLine(QPointF(21.5, 10.5), QPointF(10.5, 21.5));
}

void DrawTable(QPainter& p) {
    const QRectF box(2, 4, 28, 24);
    p.setPen(Outline(QColor(0x3a, 0x50, 0x40), 1.5));
    p.setBrush(QColor(0x8c, 0xa8, 0x90));
    p.drawRoundedRect(box, 2, 2);
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
    p.drawRect(QRectF(5, 7, 22, 5));
    // Three rows of four cells below the strip.
    p.setBrush(QColor(0xe4, 0xee, 0xe4));
    for (int row = 0; row < 3; ++row)
        for (int column = 0; column < 4; ++column)
            p.drawRect(QRectF(5 + column * 5.75, 14 + row * 4.5, 4.5, 3.3));
}

void DrawBrowse(QPainter& p) {
    // The handle goes first: its inner end is about 8.5 units from the lens centre, so the lens of
    // radius 9 covers it.
    p.setPen(Outline(QColor(0x50, 0x30, 0x10), 5));
    p.drawLine(QPointF(19, 19), QPointF(28, 28));
    p.setPen(Outline(QColor(0x30, 0x30, 0x40), 2.5));
    QRadialGradient glass(QPointF(10, 10), 12);
    glass.setColorAt(0, QColor(0xf0, 0xf8, 0xff));
    glass.setColorAt(1, QColor(0x90, 0xc0, 0xe8));
    p.setBrush(glass);
    p.drawEllipse(QPointF(13, 13), 9, 9);
}

void DrawGear(QPainter& p) {
    QPainterPath gear;
    gear.addEllipse(QPointF(16, 16), 10, 10);
    for (int tooth = 0; tooth < 8; ++tooth) {
        QPainterPath t;
        // The pattern tooth stands at the top, centred on x = 16. It reaches down to 9.5 while the
        // body starts at 6, and this overlap lets the union fuse them.
        t.addRoundedRect(QRectF(13, 1.5, 6, 8), 1, 1);
        QTransform turn;
        // Calls on a QTransform take effect on points in reverse order: move the centre to the
        // origin, turn, move back. Tooth 2 turns by 90 degrees and lands on the right.
        turn.translate(16, 16);
        turn.rotate(tooth * 45.0);
        turn.translate(-16, -16);
        // A union gives one outer contour; merely adding the paths would stroke the edges inside
        // the gear as well.
        gear = gear.united(turn.map(t));
    }
    QPainterPath hole;
    hole.addEllipse(QPointF(16, 16), 4.5, 4.5);
    // Cut out rather than painted over, so the background shows through the hole.
    gear = gear.subtracted(hole);
    QLinearGradient g(0, 2, 0, 30);
    g.setColorAt(0, QColor(0xc8, 0xd0, 0xd8));
    g.setColorAt(1, QColor(0x60, 0x70, 0x80));
    p.setPen(Outline(QColor(0x30, 0x38, 0x40)));
    p.setBrush(g);
    p.drawPath(gear);
}

void DrawCheckMark(QPainter& p) {
    QPainterPath tick;
    tick.moveTo(5, 17);
    tick.lineTo(13, 25);
    tick.lineTo(27, 7);
    // An open path is filled as if it were closed, so a brush would put a triangle between the
    // arms of the tick.
    p.setBrush(Qt::NoBrush);
    p.setPen(Outline(QColor(0x10, 0x60, 0x10), 6));
    p.drawPath(tick);
    p.setPen(Outline(QColor(0x40, 0xc0, 0x40), 3.5));
    p.drawPath(tick);
}

} // namespace

// An index outside the listed pictures, FramePictureCount and negative values included, gives a
// null icon.
QIcon FramePicture(int index) {
    switch (index) {
    case PicOpenFolder:
        return Render(DrawOpenFolder);
    case PicOpenDoor:
        return Render(DrawOpenDoor);
    case PicClipboard:
        return Render(DrawClipboard);
    case PicInformation:
        return Render(DrawInformation);
    case PicCartonUp:
        return Render(DrawCartonUp);
    case PicArrowRight:
        return Render(DrawArrowRight);
    case PicFolder:
        return Render(DrawFolder);
    case PicTrayDown:
        return Render(DrawTrayDown);
    default:
        return {};
    }
}

QIcon ApplicationIcon() {
    return Render(DrawApplication);
}

QIcon CloseCrossIcon() {
    return Render(DrawCross);
}

QIcon TreePicture(int index) {
    switch (index) {
    case PicTreeMarked:
        return Render(DrawMarked);
    case PicTreeTable:
        return Render(DrawTable);
    default:
        return {};
    }
}

QIcon BrowseIcon() {
    return Render(DrawBrowse);
}

QIcon ProcessIcon() {
    return Render(DrawGear);
}

QIcon CheckMarkIcon() {
    return Render(DrawCheckMark);
}

QIcon CancelCrossIcon() {
    return Render(DrawRedCross);
}

} // namespace mirovar
