// The keyboard robot of the whole-session and soak tests.
#include "zlvScreenRobot.h"

#include <QApplication>
#include <QColor>
#include <QImage>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTest>

#include "zlvChaveCEP.h"
#include "zlvConnection.h"
#include "zlvLookupCombo.h"
#include "zlvSettings.h"

namespace zlv::test {

const QStringList &hostileTexts() {
    static const QStringList texts = {
        QStringLiteral("' OR 1=1 --"),
        QStringLiteral("%"),
        QStringLiteral("_"),
        QStringLiteral("a%b_c'\""),
        QStringLiteral("; DROP TABLE LOG_LOCALIDADE; --"),
        QStringLiteral(":UFE_SG"),
        QString(3000, QLatin1Char('A')),
        QString::fromUtf8("\x01\x02\t\x7f"),
        QString::fromUtf8("\u202Eabc\u202C"),       // right-to-left override
        QString::fromUtf8("Sa\u0303o Joa\u0303o"),  // combining tildes
        QStringLiteral("0012"),
        QStringLiteral("99999999999"),
        QStringLiteral("70150-000"),
        QStringLiteral("-"),
        QStringLiteral("   "),
    };
    return texts;
}

void typeText(QWidget *target, const QString &text) {
    for (QChar c : text) {
        const ushort u = c.unicode();
        // Printable ASCII gets the key code of its upper-case form: 'a' (0x61) is sent as 0x41,
        // Qt::Key_A. Anything else goes as key 0 with only its text, so a tab character does not
        // act as the Tab key and move the focus.
        const int key = (u >= 0x20 && u < 0x7f) ? QChar(u).toUpper().unicode() : 0;
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, QString(c));
        QApplication::sendEvent(target, &press);
        QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, QString(c));
        QApplication::sendEvent(target, &release);
    }
}

namespace {

void pick(zlv::LookupCombo *combo, int steps) {
    if (!combo->isEnabled() || !combo->isVisible()) return;
    combo->setFocus();
    QTest::keyClick(combo, Qt::Key_F4);
    // A list that opened as a popup gets the keys directly; without one they go to whatever holds
    // the focus.
    QWidget *target = QApplication::activePopupWidget();
    if (!target) target = QApplication::focusWidget();
    if (!target) return;
    for (int i = 0; i < steps; ++i) QTest::keyClick(target, Qt::Key_Down);
    QTest::keyClick(target, Qt::Key_Return);
    // A popup left open after Return would be taken as the target of the next picker's keys.
    if (QWidget *popup = QApplication::activePopupWidget()) popup->close();
}

void search(QWidget *screen) {
    auto *button = screen->findChild<QPushButton *>(QStringLiteral("btnPesquisar"));
    if (button && button->isEnabled() && button->isVisible())
        QTest::mouseClick(button, Qt::LeftButton);
}

}  // namespace

bool driveScreen(QWidget *screen, int steps, const QStringList &texts) {
    // Turns null when the screen is destroyed, which a pick or a search may bring about. The child
    // pointers gathered by findChildren would then dangle, so this is tested before moving on to
    // the next one.
    QPointer<QWidget> alive(screen);
    // Pickers in creation order: UF, locality, then the item.
    for (zlv::LookupCombo *combo : screen->findChildren<zlv::LookupCombo *>()) {
        if (!alive) return false;
        pick(combo, steps);
    }
    if (!alive) return false;
    search(screen);
    for (QLineEdit *edit : screen->findChildren<QLineEdit *>()) {
        if (!alive) return false;
        if (!edit->isEnabled() || edit->isReadOnly() || !edit->isVisible()) continue;
        for (const QString &text : texts) {
            if (!alive) return false;
            edit->setFocus();
            // With the old text selected, typing replaces it instead of adding to it.
            edit->selectAll();
            typeText(edit, text);  // typed: key filters apply
            search(screen);
            if (!alive) return false;
            edit->setText(text);  // pasted: no filter
            search(screen);
        }
    }
    return !alive.isNull();
}

int bluePixels(const QImage &image, const QRect &rect) {
    int n = 0;
    for (int y = rect.top(); y <= rect.bottom(); ++y)
        for (int x = rect.left(); x <= rect.right(); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (c.blue() > 150 && c.red() < 90 && c.green() < 90) ++n;
        }
    return n;
}

void closeScreen(QWidget *screen) {
    if (screen) screen->close();
    QApplication::processEvents();
    // processEvents can leave deferred deletions pending, so they are sent explicitly; the null
    // receiver covers every object, not just this screen.
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

struct RuntimeDatabase::Impl {
    zlv::Connection connection;
};

RuntimeDatabase::RuntimeDatabase(const QString &dir) : m_impl(new Impl) {
    const zlv::Settings settings = zlv::Settings::load(dir + QStringLiteral("/ZLVE.ini"));
    zlv::setSettings(settings);
    zlv::MontarTabelaChave(settings.codeTable);
    m_impl->connection.openDataLink(dir + QStringLiteral("/ZLVE.udl"));
    // Shared only after openDataLink has returned, so a failure thrown there never leaves an
    // unopened connection published.
    zlv::setSharedConnection(&m_impl->connection);
}

RuntimeDatabase::~RuntimeDatabase() {
    // Another connection may have been shared since, and that one must stay. Clearing comes before
    // the delete so that the shared pointer never dangles.
    if (zlv::sharedConnection() == &m_impl->connection) zlv::setSharedConnection(nullptr);
    delete m_impl;
}

}  // namespace zlv::test
