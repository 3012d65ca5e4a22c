// A whole session on a copy of the sample database: every screen opened,
// every picker and text box driven with the keyboard, with hostile text,
// every search run. Nothing may crash, no statement may break on user text,
// and the database file must come out byte for byte and time for time as it
// went in.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include "zlvChaveCEP.h"
#include "zlvConnection.h"
#include "zlvLookupCombo.h"
#include "zlvMessages.h"
#include "zlvNavigation.h"
#include "zlvSettings.h"

namespace {

QByteArray checksum(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return {};
    QCryptographicHash h(QCryptographicHash::Sha256);
    h.addData(&f);
    return h.result().toHex();
}

const QStringList &hostileTexts()
{
    static const QStringList texts = {
        QStringLiteral("' OR 1=1 --"),
        QStringLiteral("%"),
        QStringLiteral("_"),
        QStringLiteral("a%b_c'\""),
        QStringLiteral("; DROP TABLE LOG_LOCALIDADE; --"),
        QStringLiteral(":UFE_SG"),
        QString(3000, QLatin1Char('A')),
        QString::fromUtf8("\x01\x02\t\x7f"),
        QString::fromUtf8("\u202Eabc\u202C"),    // right-to-left override
        QString::fromUtf8("Sa\u0303o Joa\u0303o"),  // combining tildes
        QStringLiteral("0012"),
        QStringLiteral("99999999999"),
        QStringLiteral("70150-000"),
        QStringLiteral("-"),
        QStringLiteral("   "),
    };
    return texts;
}

// Opens a picker's list with F4, moves down `steps` rows and picks with Enter.
void pick(zlv::LookupCombo *combo, int steps)
{
    if (!combo->isEnabled() || !combo->isVisible()) return;
    combo->setFocus();
    QTest::keyClick(combo, Qt::Key_F4);
    QWidget *target = QApplication::activePopupWidget();
    if (!target) target = QApplication::focusWidget();
    if (!target) return;
    for (int i = 0; i < steps; ++i) QTest::keyClick(target, Qt::Key_Down);
    QTest::keyClick(target, Qt::Key_Return);
    if (QWidget *popup = QApplication::activePopupWidget()) popup->close();
}

// Types text one key event per character, as a keyboard would deliver it
// (text with no key code for characters outside ASCII), so key filters apply.
void typeText(QWidget *target, const QString &text)
{
    for (QChar c : text) {
        const ushort u = c.unicode();
        const int key = (u >= 0x20 && u < 0x7f) ? QChar(u).toUpper().unicode() : 0;
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, QString(c));
        QApplication::sendEvent(target, &press);
        QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, QString(c));
        QApplication::sendEvent(target, &release);
    }
}

void search(QWidget *screen)
{
    auto *button = screen->findChild<QPushButton *>(QStringLiteral("btnPesquisar"));
    if (button && button->isEnabled() && button->isVisible()) QTest::mouseClick(button, Qt::LeftButton);
}

}  // namespace

TEST(Session, EveryScreenEveryInputLeavesTheDatabaseAsItWas)
{
    const QString runtime = qEnvironmentVariable("ZLV_RUNTIME_DIR");
    ASSERT_TRUE(QFileInfo::exists(runtime + "/ZLVE.db")) << "the sample database is built with the program";

    QTemporaryDir dir;
    for (const char *name : {"ZLVE.db", "ZLVE.udl", "ZLVE.ini"}) {
        ASSERT_TRUE(QFile::copy(runtime + "/" + name, dir.filePath(name))) << name;
    }
    const QString db = dir.filePath("ZLVE.db");
    QFile(db).setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    const QByteArray before = checksum(db);
    const QDateTime modifiedBefore = QFileInfo(db).lastModified();

    zlv::Settings settings = zlv::Settings::load(dir.filePath("ZLVE.ini"));
    zlv::setSettings(settings);
    zlv::MontarTabelaChave(settings.codeTable);
    zlv::Connection connection;
    connection.openDataLink(dir.filePath("ZLVE.udl"));
    zlv::setSharedConnection(&connection);

    zlv::MessageRecorder recorder;
    const zlv::LookupScreen screens[] = {
        zlv::LookupScreen::Logradouro, zlv::LookupScreen::Bairro,          zlv::LookupScreen::CEP,
        zlv::LookupScreen::GrandeUsuario, zlv::LookupScreen::UnidOperacional, zlv::LookupScreen::CxaPostal,
        zlv::LookupScreen::CPC,          zlv::LookupScreen::Faixas,
    };
    int opened = 0;
    for (zlv::LookupScreen which : screens) {
        QWidget *screen = nullptr;
        zlv::guarded([&] { screen = zlv::openLookupScreen(which); });
        if (!screen) continue;
        ++opened;
        QPointer<QWidget> alive(screen);
        for (int round = 0; round < 3 && alive; ++round) {
            // Pickers in creation order: UF, locality, then the item.
            for (zlv::LookupCombo *combo : screen->findChildren<zlv::LookupCombo *>()) {
                if (!alive) break;
                pick(combo, 1 + round * 3);
            }
            if (!alive) break;
            search(screen);
            for (QLineEdit *edit : screen->findChildren<QLineEdit *>()) {
                if (!alive) break;
                if (!edit->isEnabled() || edit->isReadOnly() || !edit->isVisible()) continue;
                for (const QString &text : hostileTexts()) {
                    if (!alive) break;
                    edit->setFocus();
                    edit->selectAll();
                    typeText(edit, text);  // typed: key filters apply
                    search(screen);
                    if (!alive) break;
                    edit->setText(text);  // pasted: no filter
                    search(screen);
                }
            }
        }
        if (alive) screen->close();
        QApplication::processEvents();
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    EXPECT_GT(opened, 0);

    // The program's own messages are fine; an engine error caused by user
    // text would mean a statement was built from it.
    for (const zlv::RecordedMessage &m : recorder.messages) {
        EXPECT_FALSE(m.text.contains("syntax error") || m.text.contains("no such") ||
                     m.text.contains("unrecognized token") || m.text.contains("readonly"))
            << m.caption.toStdString() << ": " << m.text.toStdString();
    }
    zlv::setSharedConnection(nullptr);
    connection.close();
    EXPECT_EQ(checksum(db), before);
    EXPECT_EQ(QFileInfo(db).lastModified(), modifiedBefore);
}
