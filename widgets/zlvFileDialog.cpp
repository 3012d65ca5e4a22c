// The file-dialog seam.
#include "zlvFileDialog.h"

#include <QFileDialog>

namespace zlv {

namespace {
// Top of a stack of live answers linked through m_previous; null means the real dialog is shown.
// Answers must be destroyed newest first, since each one's destructor puts its predecessor back.
SaveFileAnswer *g_answer = nullptr;
}

SaveFileAnswer::SaveFileAnswer(std::function<QString(const QString &)> answer)
    : m_answer(std::move(answer)), m_previous(g_answer) {
    g_answer = this;
}

SaveFileAnswer::~SaveFileAnswer() {
    if (g_answer == this) g_answer = m_previous;
}

QString SaveFileAnswer::ask(const QString &suggested) {
    suggestions << suggested;
    // Without a function the reply is "", the same as a cancelled dialog.
    return m_answer ? m_answer(suggested) : QString();
}

QString askSaveFileName(QWidget *parent, const QString &caption, const QString &suggested,
                        const QString &filter) {
    if (g_answer) return g_answer->ask(suggested);
    return QFileDialog::getSaveFileName(parent, caption, suggested, filter);
}

}  // namespace zlv
