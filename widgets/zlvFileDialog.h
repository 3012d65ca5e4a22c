// The file-dialog seam: every "save as" question of the program goes
// through here, so tests can answer it instead of a modal dialog.
#pragma once

#include <QString>
#include <QStringList>
#include <functional>

class QWidget;

namespace zlv {

// Asks for the name of a file to write (the system's usual dialog, which
// also asks before replacing a file). "" = the user cancelled.
QString askSaveFileName(QWidget *parent, const QString &caption, const QString &suggested,
                        const QString &filter);

// While one of these lives, askSaveFileName() gives its answer and shows
// nothing; each question's suggested name is kept. Tests install one.
class SaveFileAnswer {
public:
    explicit SaveFileAnswer(std::function<QString(const QString &suggested)> answer);
    ~SaveFileAnswer();
    SaveFileAnswer(const SaveFileAnswer &) = delete;
    SaveFileAnswer &operator=(const SaveFileAnswer &) = delete;

    QString ask(const QString &suggested);
    QStringList suggestions;

private:
    std::function<QString(const QString &)> m_answer;
    SaveFileAnswer *m_previous;
};

}  // namespace zlv
