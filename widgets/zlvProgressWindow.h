// The program's progress window for long one-time work (converting an
// Access database, making the address search's index): application-modal
// over its owner, shown at the first report, with a Cancelar button. Every
// report lets the window paint and the button be pressed; the work runs on
// the GUI thread.
#pragma once

#include <QPointer>
#include <QString>
#include <memory>

class QProgressDialog;
class QWidget;

namespace zlv {

class ProgressWindow {
public:
    explicit ProgressWindow(QWidget *owner);
    ~ProgressWindow();
    ProgressWindow(const ProgressWindow &) = delete;
    ProgressWindow &operator=(const ProgressWindow &) = delete;

    // Shows the window (made at the first report) with the text and the
    // bar at permille thousandths; false once Cancelar was pressed.
    bool report(int permille, const QString &text);

private:
    QPointer<QWidget> m_owner;
    std::unique_ptr<QProgressDialog> m_dialog;
};

}  // namespace zlv
