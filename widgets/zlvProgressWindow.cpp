#include "zlvProgressWindow.h"

#include <QCoreApplication>
#include <QProgressDialog>
#include <QWidget>

#include "zlvMessages.h"

namespace zlv {

ProgressWindow::ProgressWindow(QWidget *owner) : m_owner(owner) {}

// The window that was active before goes back to the front: with the
// progress window gone, its owner takes the keyboard again.
ProgressWindow::~ProgressWindow() {
    if (!m_dialog) return;
    const bool shown = m_dialog->isVisible();
    m_dialog.reset();
    if (shown && m_owner && m_owner->isVisible()) m_owner->window()->activateWindow();
}

bool ProgressWindow::report(int permille, const QString &text) {
    if (!m_dialog) {
        m_dialog = std::make_unique<QProgressDialog>(m_owner.data());
        m_dialog->setObjectName(QStringLiteral("dlgPreparandoBanco"));
        m_dialog->setWindowTitle(QString::fromUtf8(kApplicationTitle));
        m_dialog->setCancelButtonText(QStringLiteral("Cancelar"));
        m_dialog->setWindowModality(Qt::ApplicationModal);
        m_dialog->setAutoReset(false);
        m_dialog->setAutoClose(false);
        m_dialog->setMinimumDuration(0);
        m_dialog->setMinimumWidth(360);
        m_dialog->setMaximum(1000);
    }
    m_dialog->setValue(qBound(0, permille, 1000));
    m_dialog->setLabelText(text);
    if (!m_dialog->isVisible()) m_dialog->show();
    QCoreApplication::processEvents();
    return !m_dialog->wasCanceled();
}

}  // namespace zlv
