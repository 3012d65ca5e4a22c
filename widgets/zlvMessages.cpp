// Message boxes, the default error handler and the URL seam.
#include "zlvMessages.h"

#include <QApplication>
#include <QDesktopServices>
#include <QFile>
#include <QMessageBox>

#include "zlvError.h"

namespace zlv {

namespace {
MessageRecorder *g_recorder = nullptr;
}

MessageRecorder::MessageRecorder() {
    g_recorder = this;
}
MessageRecorder::~MessageRecorder() {
    if (g_recorder == this) g_recorder = nullptr;
}

void showMessage(const QString &caption, const QString &text, MessageIcon icon, QWidget *parent) {
    if (g_recorder) {
        g_recorder->messages.append({caption, text, icon});
        if (g_recorder->onMessage) g_recorder->onMessage(g_recorder->messages.back());
        return;
    }
    // For tests that run the whole program: messages go to a file instead
    // of a modal box that nobody could close.
    const QString log = qEnvironmentVariable("ZLV_MESSAGE_LOG");
    if (!log.isEmpty()) {
        QFile f(log);
        if (f.open(QIODevice::Append | QIODevice::Text)) {
            f.write((caption + QLatin1Char('|') + text + QLatin1Char('\n')).toUtf8());
        }
        return;
    }
    QMessageBox::Icon boxIcon = QMessageBox::Critical;
    if (icon == MessageIcon::Warning) boxIcon = QMessageBox::Warning;
    if (icon == MessageIcon::Information) boxIcon = QMessageBox::Information;
    QMessageBox box(boxIcon, caption, text, QMessageBox::Ok, parent);
    box.exec();
}

void showError(const QString &text, QWidget *parent) {
    showMessage(QString::fromUtf8(kErrorCaption), text, MessageIcon::Error, parent);
}

void showWarning(const QString &text, QWidget *parent) {
    showMessage(QString::fromUtf8(kErrorCaption), text, MessageIcon::Warning, parent);
}

void showAnswer(const QString &text, QWidget *parent) {
    showMessage(QString::fromUtf8(kAnswerCaption), text, MessageIcon::Information, parent);
}

QString defaultHandlerText(const QString &message) {
    QString text = message;
    if (!text.isEmpty() && text.back() > QLatin1Char('.')) text += QLatin1Char('.');
    return text;
}

void showUncaughtError(const QString &message) {
    showMessage(QString::fromUtf8(kApplicationTitle), defaultHandlerText(message),
                MessageIcon::Error, QApplication::activeWindow());
}

void showUncaughtError(const std::exception &e) {
    if (auto *err = dynamic_cast<const Error *>(&e)) {
        showUncaughtError(err->message());
    } else {
        showUncaughtError(QString::fromLocal8Bit(e.what()));
    }
}

bool guarded(const std::function<void()> &fn) {
    try {
        fn();
        return true;
    } catch (const std::exception &e) {
        showUncaughtError(e);
    } catch (...) {
        showUncaughtError(QStringLiteral("Erro desconhecido"));
    }
    return false;
}

void openUrl(const QUrl &url) {
    if (g_recorder) {
        g_recorder->openedUrls.append(url);
        return;
    }
    QDesktopServices::openUrl(url);
}

}  // namespace zlv
