/*
 * Lays out the About dialog by hand at a fixed size and gives the web address a label that acts as
 * a link. The TAboutForm constructor picks the fonts, creates and places the controls, and calls
 * FormCreate last, because that writes the version into a label which has to exist by then.
 * TLinkLabel keeps its present colour in the WindowText role of its own palette; the mouse
 * handlers switch it between red and the palette's Link colour, and a left click opens the address
 * in the system's browser.
 */
#include "KtAboutForm.h"

#include "widgets/AppIcons.h"

#include <QDesktopServices>
#include <QFontDatabase>
#include <QMouseEvent>
#include <QPushButton>
#include <QUrl>

namespace mirovar {

namespace {

// The form's own font where the system has it, else the same size of a font it has.
QFont FormFont(const QString& family, int pointSize, QFontDatabase::SystemFont fallback) {
    QFont font =
        QFontDatabase::hasFamily(family) ? QFont(family) : QFontDatabase::systemFont(fallback);
    // Set after the choice, since a system font arrives with a size of its own.
    font.setPointSize(pointSize);
    return font;
}

// The dialog's texts stand centred on one axis, whatever width their font gives them.
constexpr int kFormWidth = 288;
constexpr int kFormHeight = 197;
constexpr int kMargin = 8;

// The order matters: the font decides the width that adjustSize() gives the label, and the
// centring uses that width. A label 200 wide starts at (288 - 200) / 2 = 44.
QLabel* PlaceLabel(QLabel* label, const QFont& font, int top) {
    label->setFont(font);
    label->adjustSize();
    label->move((kFormWidth - label->width()) / 2, top);
    return label;
}

} // namespace

// --- TLinkLabel ----------------------------------------------------------------------------

TLinkLabel::TLinkLabel(const QString& text, const QString& url, QWidget* parent)
    : QLabel(text, parent), url_(url) {
    setCursor(Qt::PointingHandCursor);
    setToolTip(url);
    SetTextColor(HotLightColor());
}

// Reads the Link role, which SetTextColor leaves alone, so the resting colour can still be found
// while the text is red.
QColor TLinkLabel::HotLightColor() const {
    return palette().color(QPalette::Link);
}

QColor TLinkLabel::TextColor() const {
    return palette().color(QPalette::WindowText);
}

void TLinkLabel::SetTextColor(const QColor& color) {
    QPalette p = palette();
    p.setColor(QPalette::WindowText, color);
    setPalette(p);
}

void TLinkLabel::enterEvent(QEnterEvent* event) {
    SetTextColor(Qt::red);
    QLabel::enterEvent(event);
}

void TLinkLabel::leaveEvent(QEvent* event) {
    SetTextColor(HotLightColor());
    QLabel::leaveEvent(event);
}

// The label holds the mouse from press to release, so a release can arrive with the pointer
// elsewhere; dragging off the label before letting go cancels the click.
void TLinkLabel::mouseReleaseEvent(QMouseEvent* event) {
    QLabel::mouseReleaseEvent(event);
    if (event->button() != Qt::LeftButton || !rect().contains(event->position().toPoint())) return;
    // A shell that cannot open the address is not worth a message.
    QDesktopServices::openUrl(QUrl(url_));
    // The text goes back to the link colour even with the pointer still over it; the next entry
    // turns it red again.
    SetTextColor(HotLightColor());
}

// --- TAboutForm ----------------------------------------------------------------------------

TAboutForm::TAboutForm(QWidget* parent, const TVersionResource* resource)
    : QDialog(parent, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                          Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint) {
    setObjectName("AboutForm");
    setWindowTitle(QString::fromUtf8("О программе"));
    setFixedSize(kFormWidth, kFormHeight);

    const QString sans = QStringLiteral("MS Sans Serif");
    QFont title = FormFont(sans, 12, QFontDatabase::GeneralFont);
    title.setBold(true);
    const QFont text = FormFont(sans, 10, QFontDatabase::GeneralFont);
    QFont link = FormFont(QStringLiteral("Courier New"), 14, QFontDatabase::FixedFont);
    link.setBold(true);
    link.setUnderline(true);

    Label1 = PlaceLabel(new QLabel(QString::fromUtf8("Парсер метаданных 1cv8"), this), title, 12);
    Label1->setObjectName("Label1");
    Label2 = PlaceLabel(new QLabel(QString::fromUtf8("© 2026 Mirovar"), this), text, 44);
    Label2->setObjectName("Label2");

    LVersionInfo = new QLabel(QString::fromUtf8("Версия:"), this);
    LVersionInfo->setObjectName("LVersionInfo");
    LVersionInfo->setFont(text);
    LVersionInfo->setWordWrap(true);
    LVersionInfo->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    // The text wraps within 288 - 2 * 8 = 272 pixels, so a long version runs on to another line
    // inside the 40 pixels of height.
    LVersionInfo->setGeometry(kMargin, 72, kFormWidth - 2 * kMargin, 40);

    Label3 = new TLinkLabel(QString::fromLatin1(kWebAddressText), QString::fromLatin1(kWebAddress),
                            this);
    Label3->setObjectName("Label3");
    PlaceLabel(Label3, link, 128);

    btnCancel = new QPushButton(CloseCrossIcon(), QString::fromUtf8("Закрыть"), this);
    btnCancel->setObjectName("btnCancel");
    // Centred at the bottom: left edge (288 - 85) / 2 = 101, top 197 - 25 - 8 = 164.
    btnCancel->setGeometry((kFormWidth - 85) / 2, kFormHeight - 25 - kMargin, 85, 25);
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);

    FormCreate(resource);
}

void TAboutForm::FormCreate(const TVersionResource* resource) {
    LVersionInfo->setText(QString::fromUtf8("Версия: ") + FileVersionOf(resource));
}

} // namespace mirovar
