// Start-up as a user meets it: the real program, copied into a directory of
// its own, started from somewhere else.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QWindow>

#include "zlvBancoEnderecos.h"
#include "zlvMessages.h"
#include "zlvSettings.h"
#include "zlvTelaPrincipal.h"
#include "zlvUdl.h"

#ifdef ZLV_HAVE_FIXTURE
#include "zlvTestSupport.h"
#endif

namespace {

// Copies the program into a temporary directory, runs it there as a child process and judges it by
// its exit code and by the lines it leaves in a message log. Installed owns that directory: a test
// puts settings, data-link and database files into it, then calls start, which hands back a
// ProgramRun. Files stay in place between runs of one Installed, so the order of writes matters. A
// program that ends by itself within the wait has failed to start; one that is still running
// counts as started and is killed.
struct ProgramRun {
    bool finished;
    // Has meaning only when finished is true, because a killed run did not choose its code.
    int exitCode;
    QStringList messages;
};

class Installed {
public:
    // Directories come first, since QFile::copy does not create them. The folder name has a space
    // and a non-ASCII letter, so each run also puts such a path through the program.
    Installed() {
        m_dir = m_tmp.filePath(QString::fromUtf8("Programas/Endereçamento Zelvaro"));
        QDir().mkpath(m_dir);
        QFile::copy(QStringLiteral(ZLV_EXECUTABLE), m_dir + "/zelvaro");
        QFile(m_dir + "/zelvaro")
            .setPermissions(QFile::ExeOwner | QFile::ReadOwner | QFile::WriteOwner);
    }
    QString path(const QString &name) const { return m_dir + "/" + name; }
    // WriteOnly truncates, so a second write of the same name replaces the whole file.
    void write(const QString &name, const QByteArray &bytes) const {
        QFile f(path(name));
        f.open(QIODevice::WriteOnly);
        f.write(bytes);
    }
    void writeSettings() const {
        zlv::Settings s;
        s.passPhrase = "rmow";
        // Appends A0, B0, A1, B1 and so on up to B9: twenty entries, digit i having its pair at 2i
        // and 2i+1.
        for (int i = 0; i < 10; ++i) s.codeTable << QString("A%1").arg(i) << QString("B%1").arg(i);
        s.makerName = "Quelmar";
        s.makerAddress = QStringList{"a", "b"};
        s.telephones = QStringList{"1", "2", "3"};
        s.contactUrl = "https://example.com/";
        s.save(path("ZLVE.ini"));
    }
    // Starts the program from another working directory; waits a little.
    ProgramRun start(int waitMs = 8000, const QStringList &args = {}) const {
        // The log lies in m_tmp, outside the program's own folder, and goes before each run so
        // that messages of an earlier run are not counted again.
        const QString log = m_tmp.filePath("messages.log");
        QFile::remove(log);
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("QT_QPA_PLATFORM", "offscreen");
        env.insert("ZLV_MESSAGE_LOG", log);
        env.insert("XDG_CACHE_HOME", m_tmp.filePath("cache"));
        p.setProcessEnvironment(env);
        p.setWorkingDirectory(QDir::tempPath());
        p.start(path("zelvaro"), args);
        p.waitForStarted();
        const bool finished = p.waitForFinished(waitMs);
        if (!finished) {
            // The second wait lets the killed process really end before the log is read and
            // QProcess is destroyed.
            p.kill();
            p.waitForFinished();
        }
        QFile f(log);
        QStringList messages;
        // With no log file the list stays empty, which is how a run without messages looks.
        // Skipping empty parts keeps a final line break from counting as a message.
        if (f.open(QIODevice::ReadOnly)) {
            messages = QString::fromUtf8(f.readAll()).split('\n', Qt::SkipEmptyParts);
        }
        return {finished, p.exitCode(), messages};
    }
    // Deletes the directory and all that the runs left in it when the Installed goes.
    QTemporaryDir m_tmp;
    QString m_dir;
};

}  // namespace

TEST(StartUp, EachFailureIsShownAndEndsTheProgram) {
    Installed app;
    app.writeSettings();
    struct Case {
        const char *what;
        // Works on top of what the earlier cases left, so the cases cannot be reordered freely:
        // "garbage database" writes only ZLVE.db and relies on the data link of the case before
        // it.
        std::function<void()> prepare;
        const char *expected;
    };
    const Case cases[] = {
        {"no data-link file", [] {}, "ZLVE.udl"},
        {"no database", [&] { app.write("ZLVE.udl", zlv::makeSqliteDataLink("ZLVE.db")); },
         "ZLVE.db"},
        {"garbage database", [&] { app.write("ZLVE.db", QByteArray(8192, '\x5a')); }, "ZLVE.db"},
        {"Access data link without its file",
         [&] {
             app.write("ZLVE.udl",
                       "[oledb]\r\nProvider=Microsoft.Jet.OLEDB.4.0;Data Source=ZLVE.mdb\r\n");
         },
         "Banco de dados Access não encontrado"},
        {"Access data link naming no Access file",
         [&] { app.write("ZLVE.mdb", QByteArray(8192, '\x5a')); },
         "não é um banco de dados Access"},
        {"empty data-link file", [&] { app.write("ZLVE.udl", ""); }, "vazio"},
        {"enormous data-link file",
         [&] { app.write("ZLVE.udl", QByteArray(50 * 1024 * 1024, ';')); }, "grande demais"},
        {"data-link naming a directory",
         [&] {
             QDir().mkpath(app.path("pasta"));
             app.write("ZLVE.udl", zlv::makeSqliteDataLink("pasta"));
         },
         "pasta"},
        {"data-link that is a directory",
         [&] {
             // mkpath cannot make a directory where a file of that name stands. This case comes
             // last because write could not open ZLVE.udl afterwards.
             QFile::remove(app.path("ZLVE.udl"));
             QDir().mkpath(app.path("ZLVE.udl"));
         },
         "ZLVE.udl"},
    };
    // The data link is named with --udl: with none anywhere, the program
    // would offer the choice of the database instead.
    for (const Case &c : cases) {
        c.prepare();
        const ProgramRun run = app.start(8000, {"--udl", app.path("ZLVE.udl")});
        // Asserted, not just expected: after a kill the remaining checks would say nothing about
        // start-up. The size check below likewise guards messages[0].
        ASSERT_TRUE(run.finished) << c.what;
        EXPECT_NE(run.exitCode, 0) << c.what;
        ASSERT_EQ(run.messages.size(), 1) << c.what;
        EXPECT_TRUE(run.messages[0].startsWith("Zelvaro - Erro|")) << run.messages[0].toStdString();
        EXPECT_TRUE(run.messages[0].contains(QString::fromUtf8(c.expected)))
            << c.what << ": " << run.messages[0].toStdString();
    }
}

TEST(StartUp, MissingSettingsFileIsAStartUpError) {
    Installed app;
    // The data link is there (a missing one is what is said first).
    app.write("ZLVE.udl", zlv::makeSqliteDataLink("ZLVE.db"));
    const QStringList udl{"--udl", app.path("ZLVE.udl")};
    const ProgramRun run = app.start(8000, udl);
    ASSERT_TRUE(run.finished);
    EXPECT_NE(run.exitCode, 0);
    ASSERT_EQ(run.messages.size(), 1);
    EXPECT_TRUE(run.messages[0].contains("ZLVE.ini")) << run.messages[0].toStdString();

    // A code table that cannot tell two digits apart is refused at start-up.
    app.writeSettings();
    QFile ini(app.path("ZLVE.ini"));
    ASSERT_TRUE(ini.open(QIODevice::ReadWrite));
    QByteArray text = ini.readAll();
    text.replace("Digito1=A1B1", "Digito1=A0B1");
    ini.resize(0);
    ini.write(text);
    ini.close();
    const ProgramRun broken = app.start(8000, udl);
    ASSERT_TRUE(broken.finished);
    EXPECT_NE(broken.exitCode, 0);
    ASSERT_EQ(broken.messages.size(), 1);
    EXPECT_TRUE(broken.messages[0].contains(QString::fromUtf8("inválida")))
        << broken.messages[0].toStdString();
}

#ifdef ZLV_HAVE_FIXTURE
TEST(StartUp, FromAnotherDirectoryTheDatabaseBesideTheProgramOpens) {
    Installed app;
    zlv::test::Fixture fixture;
    zlv::test::addAllUfs(fixture);
    fixture.build();
    for (const char *name : {"ZLVE.db", "ZLVE.udl", "ZLVE.ini"}) {
        QFile::copy(fixture.dir() + "/" + QLatin1String(name), app.path(QLatin1String(name)));
    }
    const ProgramRun run = app.start(2500);
    EXPECT_FALSE(run.finished) << "the program ended: " << run.messages.join(" / ").toStdString();
    EXPECT_TRUE(run.messages.isEmpty()) << run.messages.join(" / ").toStdString();
}
#endif

#ifdef ZLV_HAVE_FIXTURE
// A pass phrase that does not fit the database would show every CEP as
// noise: it is said at start-up, and so is a pass phrase given twice.
TEST(StartUp, APassPhraseThatDoesNotFitTheDatabaseIsSaid) {
    Installed app;
    zlv::test::Fixture fixture;
    zlv::test::addAllUfs(fixture);
    fixture.add("LOG_LOCALIDADE",
                {"LOC_NU_SEQUENCIAL", "UFE_SG", "LOC_NO", "CEP", "LOC_IN_SITUACAO",
                 "LOC_IN_TIPO_LOCALIDADE"},
                {{1, "TO", "Aurora do Tocantins", "77325000", 0, "M"},
                 {2, "TO", "Abreulândia", "77693000", 0, "M"}});
    fixture.build();
    for (const char *name : {"ZLVE.db", "ZLVE.udl", "ZLVE.ini"}) {
        QFile::copy(fixture.dir() + "/" + name, app.path(name));
    }
    QFile ini(app.path("ZLVE.ini"));
    ASSERT_TRUE(ini.open(QIODevice::ReadOnly));
    const QByteArray right = ini.readAll();
    ini.close();
    const QByteArray phrase = "PassPhrase=" + fixture.options().settings.passPhrase.toUtf8();
    ASSERT_TRUE(right.contains(phrase)) << right.toStdString();

    const struct {
        const char *what;
        QByteArray ini;
        const char *said;
    } cases[] = {
        {"another phrase", QByteArray(right).replace(phrase, "PassPhrase=outra senha"),
         "não corresponde"},
        {"the phrase twice", QByteArray(right).replace(phrase, "PassPhrase=outra\n" + phrase),
         "mais de uma vez"},
    };
    for (const auto &c : cases) {
        app.write("ZLVE.ini", c.ini);
        const ProgramRun run = app.start();
        ASSERT_TRUE(run.finished) << c.what;
        EXPECT_NE(run.exitCode, 0) << c.what;
        ASSERT_EQ(run.messages.size(), 1) << c.what;
        EXPECT_TRUE(run.messages[0].startsWith("Zelvaro - Erro|") &&
                    run.messages[0].contains(QString::fromUtf8(c.said)) &&
                    run.messages[0].contains("PassPhrase"))
            << c.what << ": " << run.messages[0].toStdString();
    }
    // The right phrase starts the program.
    app.write("ZLVE.ini", right);
    const ProgramRun run = app.start(2500);
    EXPECT_FALSE(run.finished) << run.messages.join(" / ").toStdString();
    EXPECT_TRUE(run.messages.isEmpty()) << run.messages.join(" / ").toStdString();
}
#endif

// A SQLite data link naming a database that is not there: the error box
// comes during show(), before the main window is on the screen (the thread
// that opens a database while the window paints is for a file that may open).
TEST(StartUp, AMissingDatabaseIsSaidBeforeTheWindowShows) {
    Installed app;
    app.writeSettings();
    app.write("ZLVE.udl", zlv::makeSqliteDataLink("ZLVE.db"));
    zlv::setDataLinkOption(app.path("ZLVE.udl"));
    zlv::MessageRecorder recorder;
    bool windowOnScreen = true;
    TfrmTelaPrincipal main;
    recorder.onMessage = [&](const zlv::RecordedMessage &) {
        windowOnScreen = main.windowHandle() && main.windowHandle()->isVisible();
    };
    main.show();
    ASSERT_EQ(recorder.messages.size(), 1);
    EXPECT_TRUE(recorder.messages[0].text.contains("ZLVE.db"))
        << recorder.messages[0].text.toStdString();
    EXPECT_FALSE(windowOnScreen);
    EXPECT_TRUE(main.terminationRequested());
    main.hide();
    zlv::setDataLinkOption(QString());
}
