// Which data link a run uses, the user's choice written once, and the
// sample told from any other database.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "data_files.h"
#include "zlvConnection.h"
#include "zlvDataLink.h"
#include "zlvError.h"
#include "zlvSettings.h"
#include "zlvTestSupport.h"
#include "zlvUdl.h"

namespace {

using Origin = zlv::DataLinkFiles::Origin;

using zlv::test::readAll;
using zlv::test::writeFile;

// A fake root: the program's folder, the installed sample, the machine's
// folder and the user's configuration, each with or without its files.
struct Root {
    // Owns the whole tree and deletes it with the Root, so a Root has to outlive each use of the
    // paths it gives out.
    QTemporaryDir tmp;
    QString program() const { return tmp.filePath("usr/lib/zelvaro"); }
    QString sample() const { return tmp.filePath("usr/share/zelvaro/exemplo"); }
    QString system() const { return tmp.filePath("etc/zelvaro"); }
    QString config() const { return tmp.filePath("home/.config"); }
    QString user() const { return config() + "/zelvaro"; }
    // Passes the configuration base, not user(): the code under test appends "/zelvaro" itself.
    // The sample folder is not passed at all, so the Sample case holds only if findDataLink works
    // that folder out from the paths it does get.
    zlv::DataLinkPlaces places(const QString &option = {}) const {
        return {option, config(), system(), program() + "/"};
    }
};

// From row to row the highest-ranking place loses its file while those below keep theirs, so each
// row proves precedence and not merely that a file is found.
TEST(DatabaseInUse, TheFirstPlaceThatHoldsOneWins) {
    const struct {
        const char *what;
        bool option, user, system, program, sample;
        Origin origin;
    } cases[] = {
        {"--udl before all", true, true, true, true, true, Origin::Option},
        {"the user's choice", false, true, true, true, true, Origin::User},
        {"the machine's", false, false, true, true, true, Origin::System},
        {"beside the program", false, false, false, true, true, Origin::Program},
        {"the installed sample", false, false, false, false, true, Origin::Sample},
        {"none", false, false, false, false, false, Origin::None},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        Root root;
        const QString optionUdl = root.tmp.filePath("elsewhere/mine.udl");
        if (c.option) writeFile(optionUdl, zlv::makeSqliteDataLink("a.db"));
        // Stays in force when no place has a file: the origin is then None, yet the path returned
        // is still the one beside the program.
        QString expected = root.program() + "/ZLVE.udl";
        const struct {
            bool present;
            QString dir;
            Origin origin;
        } dirs[] = {{c.user, root.user(), Origin::User},
                    {c.system, root.system(), Origin::System},
                    {c.program, root.program(), Origin::Program},
                    {c.sample, root.sample(), Origin::Sample}};
        // Writes a link in each place the row marks, then takes as expected the one whose origin
        // the row names. For "the machine's", the system, program and sample folders get a file
        // and the expected path is etc/zelvaro/ZLVE.udl.
        for (const auto &d : dirs) {
            if (d.present) writeFile(d.dir + "/ZLVE.udl", zlv::makeSqliteDataLink("ZLVE.db"));
            if (d.origin == c.origin) expected = d.dir + "/ZLVE.udl";
        }
        // The option's file lies outside the four folders, so the loop cannot have picked it.
        if (c.option) expected = optionUdl;
        const zlv::DataLinkFiles f =
            zlv::findDataLink(root.places(c.option ? optionUdl : QString()));
        EXPECT_EQ(f.origin, c.origin);
        // Both sides are normalized because the program folder is passed with a trailing slash,
        // and a doubled slash or ".." in a joined path is no difference here.
        EXPECT_EQ(QDir::cleanPath(f.udl), QDir::cleanPath(expected));
    }
}

TEST(DatabaseInUse, SettingsBesideTheLinkFoundElseBesideTheProgram) {
    Root root;
    writeFile(root.program() + "/ZLVE.ini", "program");
    writeFile(root.system() + "/ZLVE.udl", zlv::makeSqliteDataLink("ZLVE.db"));
    // The link is found in the system folder, which has no ZLVE.ini yet, so the settings fall back
    // to the program's folder. Once the system folder has its own, the same link brings that one
    // instead.
    EXPECT_EQ(QDir::cleanPath(zlv::findDataLink(root.places()).settings),
              root.program() + "/ZLVE.ini");
    writeFile(root.system() + "/ZLVE.ini", "system");
    EXPECT_EQ(QDir::cleanPath(zlv::findDataLink(root.places()).settings),
              root.system() + "/ZLVE.ini");
    // A --udl that does not exist is still the one used: opening it says so.
    const zlv::DataLinkFiles missing = zlv::findDataLink(root.places("/nowhere/ZLVE.udl"));
    EXPECT_EQ(missing.origin, Origin::Option);
    EXPECT_EQ(missing.udl, "/nowhere/ZLVE.udl");
}

TEST(DatabaseInUse, TheUserFolderFollowsXdgConfigHome) {
    qputenv("XDG_CONFIG_HOME", "/tmp/xdg-here");
    EXPECT_EQ(zlv::userDataLinkDir(zlv::dataLinkPlaces({}, "/p/")), "/tmp/xdg-here/zelvaro");
    // A relative XDG_CONFIG_HOME is passed over in favour of $HOME/.config. HOME is set as well,
    // so that the fallback has a known answer on any machine.
    qputenv("XDG_CONFIG_HOME", "relative/ignored");
    qputenv("HOME", "/home/maria");
    EXPECT_EQ(zlv::userDataLinkDir(zlv::dataLinkPlaces({}, "/p/")), "/home/maria/.config/zelvaro");
    EXPECT_EQ(zlv::dataLinkPlaces({}, "/p/").systemDir, "/etc/zelvaro");
}

// The producer's folder: a database with stored CEPs, its data link and
// its settings.
void buildProducerFolder(zlv::test::Fixture &fixture, const QString &label) {
    zlv::test::addAllUfs(fixture);
    fixture.add("LOG_LOCALIDADE",
                {"LOC_NU_SEQUENCIAL", "UFE_SG", "LOC_NO", "CEP", "LOC_IN_SITUACAO",
                 "LOC_IN_TIPO_LOCALIDADE"},
                {{1, "TO", "Aurora do Tocantins", "77325000", 0, "M"}});
    // Two versions, with the label under test last and with the later date (2015-03-31 against
    // 2014-09-30), so it is the newest one, which the sample check has to look at.
    fixture.add("log_controle", {"versao", "data"},
                {{"2014.2", QDate(2014, 9, 30)}, {label, QDate(2015, 3, 31)}});
    fixture.build();
    // No shared connection is left set after the build, so a test has to pass the connection it
    // means to use.
    zlv::setSharedConnection(nullptr);
}

TEST(DatabaseInUse, AGoodChoiceIsWrittenAndOpens) {
    zlv::test::Fixture producer;
    buildProducerFolder(producer, "2015.1");
    const struct {
        const char *what;
        QString chosen;
    } cases[] = {
        {"the folder", producer.dir()},
        {"its data link", producer.dir() + "/ZLVE.udl"},
        {"its database", producer.databasePath()},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        QTemporaryDir target;
        // The "zelvaro" folder does not exist yet under the fresh target: configureDataLink has to
        // create it before it can write there.
        const QString written = zlv::configureDataLink(c.chosen, target.path() + "/zelvaro");
        EXPECT_EQ(written, target.path() + "/zelvaro/ZLVE.udl");
        EXPECT_EQ(readAll(target.path() + "/zelvaro/ZLVE.ini"),
                  readAll(producer.dir() + "/ZLVE.ini"));
        // The hidden file name must not remain beside the link once the choice has been accepted.
        EXPECT_FALSE(QFile::exists(target.path() + "/zelvaro/.ZLVE.udl.verificar"));
        zlv::Connection connection;
        zlv::openAddressDatabase(connection, written, target.path() + "/zelvaro/ZLVE.ini");
        // The written link has to lead to the producer's own database, not to a copy. Canonical
        // paths are compared so that a symbolic link in the temporary folder's path makes no
        // difference.
        EXPECT_EQ(QFileInfo(connection.fileName()).canonicalFilePath(),
                  QFileInfo(producer.databasePath()).canonicalFilePath());
    }
}

TEST(DatabaseInUse, ABadChoiceIsRefusedWithItsReasonAndTheOldOneKept) {
    zlv::test::Fixture producer;
    buildProducerFolder(producer, "2015.1");
    QTemporaryDir tmp;
    const QString dir = tmp.path();
    // QFile::copy does not overwrite an existing file, so each destination has to be a folder that
    // holds none of the three names yet.
    auto copyProducer = [&](const QString &to) {
        QDir().mkpath(to);
        for (const char *name : {"ZLVE.db", "ZLVE.udl", "ZLVE.ini"})
            QFile::copy(producer.dir() + "/" + name, to + "/" + name);
    };
    // No settings beside the database.
    QDir().mkpath(dir + "/sem-ini");
    QFile::copy(producer.databasePath(), dir + "/sem-ini/ZLVE.db");
    // Settings with another pass phrase.
    copyProducer(dir + "/outra-senha");
    {
        QByteArray ini = readAll(dir + "/outra-senha/ZLVE.ini");
        // Only the pass phrase changes. Link and database stay as the producer made them, so the
        // refusal can come only from settings and database not matching.
        ini.replace("PassPhrase=" + producer.options().settings.passPhrase.toUtf8(),
                    "PassPhrase=outra");
        writeFile(dir + "/outra-senha/ZLVE.ini", ini);
    }
    // A database lacking most of the schema's tables.
    copyProducer(dir + "/sem-tabelas");
    {
        sqlite3 *db = nullptr;
        ASSERT_EQ(sqlite3_open(QFile::encodeName(dir + "/sem-tabelas/ZLVE.db").constData(), &db),
                  SQLITE_OK);
        // Exactly these two tables go, and the case below expects both in the message, in this
        // order, so reporting just the first one missing would fail.
        sqlite3_exec(db, "DROP TABLE LOG_CPC; DROP TABLE LOG_FAIXA_CPC", nullptr, nullptr, nullptr);
        sqlite3_close(db);
    }
    // A data link naming a database that is not there.
    QDir().mkpath(dir + "/udl-orfao");
    writeFile(dir + "/udl-orfao/ZLVE.udl", zlv::makeSqliteDataLink("sumiu.db"));
    QFile::copy(producer.dir() + "/ZLVE.ini", dir + "/udl-orfao/ZLVE.ini");
    QDir().mkpath(dir + "/vazia");

    // Each text is a fragment of the expected message that tells its reason from the others. "não
    // encontrad" stops short of the ending so that either grammatical gender matches.
    const struct {
        const char *what;
        QString chosen;
        const char *said;
    } cases[] = {
        {"no settings", dir + "/sem-ini/ZLVE.db", "configurações não encontrado"},
        {"another pass phrase", dir + "/outra-senha", "não corresponde"},
        {"tables missing", dir + "/sem-tabelas", "LOG_CPC, LOG_FAIXA_CPC"},
        {"database missing", dir + "/udl-orfao", "sumiu.db"},
        {"empty folder", dir + "/vazia", "nem um banco de dados"},
        {"nothing there", dir + "/nada", "não encontrad"},
        {"not a database", dir + "/outra-senha/ZLVE.ini", "Não foi possível abrir"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const QString target = dir + "/config";
        QDir().mkpath(target);
        // Rewritten for every case, so a choice that wrongly replaced the files cannot disturb the
        // cases after it.
        writeFile(target + "/ZLVE.udl", "old link");
        writeFile(target + "/ZLVE.ini", "old settings");
        try {
            zlv::configureDataLink(c.chosen, target);
            // Not fatal, so after a wrong acceptance the checks below still show what became of
            // the old files.
            ADD_FAILURE() << "accepted";
        } catch (const zlv::Error &e) {
            EXPECT_TRUE(e.message().contains(QString::fromUtf8(c.said)))
                << e.message().toStdString();
        }
        EXPECT_EQ(readAll(target + "/ZLVE.udl"), "old link");
        EXPECT_EQ(readAll(target + "/ZLVE.ini"), "old settings");
        // QDir::Hidden is needed for a leftover such as .ZLVE.udl.verificar to be counted. The two
        // files are the old link and the old settings.
        EXPECT_EQ(QDir(target).entryList(QDir::Files | QDir::Hidden).size(), 2);
    }
}

TEST(DatabaseInUse, TheSampleIsToldByItsVersionLabel) {
    const struct {
        const char *what;
        QString newest;
        bool sample;
    } cases[] = {
        {"the sample", QString::fromUtf8(zlv::kSampleVersionLabel), true},
        {"the producer's", "2015.1", false},
        {"a label that only starts alike", QString::fromUtf8(zlv::kSampleVersionLabel) + " 2",
         false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        zlv::test::Fixture f;
        // The older "2014.2" row is present in every case, so the answer has to come from the
        // newest label, compared as a whole: the sample's label followed by " 2" is not the
        // sample.
        buildProducerFolder(f, c.newest);
        zlv::Connection connection;
        connection.openDataLink(f.dir() + "/ZLVE.udl");
        EXPECT_EQ(zlv::isSampleDatabase(connection), c.sample);
    }
    // An empty version table, and no database at all.
    zlv::test::Fixture bare;
    // Built without adding a single row, so there is no newest label to compare.
    bare.build();
    zlv::setSharedConnection(nullptr);
    zlv::Connection connection;
    connection.openDataLink(bare.dir() + "/ZLVE.udl");
    EXPECT_FALSE(zlv::isSampleDatabase(connection));
    // Never opened: the answer has to be false, and an exception would fail the test.
    zlv::Connection closed;
    EXPECT_FALSE(zlv::isSampleDatabase(closed));
}

}  // namespace
