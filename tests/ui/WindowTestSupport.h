#pragma once
// What the window tests share: a tree model as indented text, and a driver for the modal
// dialogs a window opens.

#include <QAbstractItemModel>
#include <QApplication>
#include <QDialog>
#include <QObject>
#include <QString>
#include <QTimer>

#include <functional>

namespace mirovar::test {

inline void DumpRows(const QAbstractItemModel& model, const QModelIndex& parent, int depth,
                     QString& out) {
    for (int row = 0; row < model.rowCount(parent); ++row) {
        const QModelIndex index = model.index(row, 0, parent);
        out += QString(depth * 2, ' ') + index.data().toString() + '\n';
        DumpRows(model, index, depth + 1, out);
    }
}

// One row per node, two spaces of indent per level.
inline QString TreeOf(const QAbstractItemModel& model) {
    QString out;
    DumpRows(model, {}, 0, out);
    return out;
}

// Acts on the next modal dialog once it shows, from inside its event loop. Destroyed with
// the scope, so it never reaches a dialog of a later test.
class TDialogDriver : public QObject {
public:
    explicit TDialogDriver(std::function<void(QDialog&)> act) : act_(std::move(act)) {
        QTimer::singleShot(0, this, [this] { Poll(); });
    }
    bool Shown() const { return shown_; }

private:
    void Poll() {
        if (auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget())) {
            shown_ = true;
            act_(*dialog);
            return;
        }
        QTimer::singleShot(5, this, [this] { Poll(); });
    }
    std::function<void(QDialog&)> act_;
    bool shown_ = false;
};

} // namespace mirovar::test
