// A whole session on a copy of the sample database: every screen opened,
// every picker and text box driven with the keyboard, with hostile text,
// every search run. Nothing may crash, no statement may break on user text,
// and the database file must come out byte for byte and time for time as it
// went in.
#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include "zlvMessages.h"
#include "zlvNavigation.h"
#include "zlvScreenRobot.h"

namespace {

QByteArray checksum(const QString &path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return {};
    QCryptographicHash h(QCryptographicHash::Sha256);
    h.addData(&f);
    return h.result().toHex();
}

}  // namespace

TEST(Session, EveryScreenEveryInputLeavesTheDatabaseAsItWas) {
    const QString runtime = qEnvironmentVariable("ZLV_RUNTIME_DIR");
    ASSERT_TRUE(QFileInfo::exists(runtime + "/ZLVE.db"))
        << "the sample database is built with the program";

    QTemporaryDir dir;
    for (const char *name : {"ZLVE.db", "ZLVE.udl", "ZLVE.ini"}) {
        ASSERT_TRUE(
            QFile::copy(runtime + "/" + QLatin1String(name), dir.filePath(QLatin1String(name))))
            << name;
    }
    const QString db = dir.filePath("ZLVE.db");
    // Writable on disk: only the program's own read-only opening protects it.
    QFile(db).setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    const QByteArray before = checksum(db);
    const QDateTime modifiedBefore = QFileInfo(db).lastModified();
    {
        zlv::test::RuntimeDatabase database(dir.path());
        zlv::MessageRecorder recorder;
        int opened = 0;
        for (int i = 0; i <= static_cast<int>(zlv::LookupScreen::Endereco); ++i) {
            QWidget *screen = nullptr;
            zlv::guarded(
                [&] { screen = zlv::openLookupScreen(static_cast<zlv::LookupScreen>(i)); });
            ASSERT_NE(screen, nullptr) << "screen " << i;
            ++opened;
            bool alive = true;
            for (int round = 0; round < 3 && alive; ++round) {
                alive = zlv::test::driveScreen(screen, 1 + round * 3, zlv::test::hostileTexts());
            }
            if (alive) zlv::test::closeScreen(screen);
        }
        EXPECT_EQ(opened, 9);
        // The program's own messages are fine; an engine error caused by
        // user text would mean a statement was built from it.
        for (const zlv::RecordedMessage &m : recorder.messages) {
            EXPECT_FALSE(m.text.contains("syntax error") || m.text.contains("no such") ||
                         m.text.contains("unrecognized token") || m.text.contains("readonly"))
                << m.caption.toStdString() << ": " << m.text.toStdString();
        }
    }
    EXPECT_EQ(checksum(db), before);
    EXPECT_EQ(QFileInfo(db).lastModified(), modifiedBefore);
}
