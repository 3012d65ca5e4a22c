// The progress window of the one-time conversion. Everything runs on the
// GUI thread: the conversion reports every few thousand rows, and each
// report lets the dialog paint and its Cancel button be pressed.
#include "zlvAccessStartup.h"

#include <QLocale>
#include <QPointer>
#include <QWidget>

#include "zlvAccessCache.h"
#include "zlvConnection.h"
#include "zlvMessages.h"
#include "zlvProgressWindow.h"
#include "zlv_Global.h"

namespace zlv {

namespace {

QString progressText(const access::ConversionProgress &p) {
    if (!p.message.isEmpty()) return p.message;  // waiting for another program
    const QString head = QStringLiteral("Preparando o banco de dados…");
    if (p.table.isEmpty() && p.rowsDone >= p.rowsTotal) {
        return head + QStringLiteral("\nCriando os índices…");
    }
    return head + QStringLiteral("\n%1 de %2 linhas")
                      .arg(QLocale(QLocale::Portuguese, QLocale::Brazil).toString(p.rowsDone),
                           QLocale(QLocale::Portuguese, QLocale::Brazil).toString(p.rowsTotal));
}

}  // namespace

void installAccessOpening(QWidget *parent) {
    QPointer<QWidget> owner(parent);
    Connection::setAccessOpener([owner](const QString &accessPath) {
        ProgressWindow window(owner.data());
        access::CacheOptions options;
        options.progress = [&](const access::ConversionProgress &p) {
            // Rows count to 95 %: the indexes take the rest.
            const int done = p.rowsTotal > 0 ? int(p.rowsDone * 950 / p.rowsTotal) : 0;
            return window.report(p.table.isEmpty() && p.rowsDone >= p.rowsTotal ? 975 : done,
                                 progressText(p));
        };
        options.notice = [owner](const QString &message) { showWarning(message, owner.data()); };
        return access::convertedCopy(accessPath, options);
    });
}

}  // namespace zlv
