#pragma once
// The About box: the program's purpose, its file version, the copyright line and a link
// to the maker's web page.

#include "VersionInfo.h"

#include <QDialog>
#include <QLabel>

class QPushButton;

namespace mirovar {

// The label of the web address: red under the mouse, the link colour otherwise.
class TLinkLabel : public QLabel {
    Q_OBJECT
public:
    TLinkLabel(const QString& text, const QString& url, QWidget* parent = nullptr);
    QString Url() const { return url_; }
    QColor HotLightColor() const;
    QColor TextColor() const;

protected:
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void SetTextColor(const QColor& color);
    QString url_;
};

class TAboutForm : public QDialog {
    Q_OBJECT
public:
    static constexpr const char* kWebAddress = "https://mirovar.example";
    static constexpr const char* kWebAddressText = "mirovar.example";

    // `resource` is where the file version is read from; the program's own by default.
    explicit TAboutForm(QWidget* parent = nullptr,
                        const TVersionResource* resource = &ProgramVersionResource());

    QLabel* Label1;
    QLabel* Label2;
    QLabel* LVersionInfo;
    TLinkLabel* Label3;
    QPushButton* btnCancel;

private:
    void FormCreate(const TVersionResource* resource);
};

} // namespace mirovar
