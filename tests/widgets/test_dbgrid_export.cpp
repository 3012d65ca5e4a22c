// The grid's export as a spreadsheet reads it: a separator alone in a cell
// is quoted, and a cell a spreadsheet would evaluate as a formula is not
// left as one.
#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

#include "zlvDBGrid.h"
#include "zlvFileDialog.h"
#include "zlvMessages.h"
#include "zlvQuery.h"
#include "zlvTestSupport.h"

namespace {

// Exports a small grid through its own menu action and compares the whole file with the expected
// text. The rows cover a separator inside a name, the four leading characters =, +, - and @, and a
// plain name with a hyphen further in.
TEST(GridExport, SeparatorsAreQuotedAndFormulasNeutralised) {
    zlv::test::Fixture fixture;
    fixture.add("LOG_FAIXA_UF", {"UFE_SG", "UFE_NO"},
                {{"AC", "Acre;Norte"},
                 {"AL", "=HYPERLINK(\"http://x\";\"y\")"},
                 {"AM", "+55"},
                 {"AP", "-1"},
                 {"BA", "@A1"},
                 {"CE", "Ceará - CE"}});
    fixture.build();
    zlv::DBGrid grid;
    auto *query = new zlv::Query(&grid);
    query->setSql({"select UFE_SG, UFE_NO from LOG_FAIXA_UF ORDER BY UFE_SG"});
    auto *source = new zlv::DataSource(query, &grid);
    zlv::DBGridColumn uf, nome;
    uf.fieldName = "UFE_SG";
    uf.title = "UF";
    nome.fieldName = "UFE_NO";
    nome.title = "Nome";
    grid.setColumns({uf, nome});
    grid.setDataSource(source);
    query->open();

    QTemporaryDir dir;
    zlv::MessageRecorder recorder;
    // Answers the save dialog with a fixed path. It must exist before the action is triggered,
    // like the recorder that collects messages.
    zlv::SaveFileAnswer answer([&](const QString &) { return dir.filePath("ufs.csv"); });
    auto *exportAction = grid.findChild<QAction *>("actExportar");
    ASSERT_NE(exportAction, nullptr);
    exportAction->trigger();
    EXPECT_TRUE(recorder.messages.isEmpty());
    QFile file(dir.filePath("ufs.csv"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // The AL row shows both rules together: an apostrophe goes in front of the =, then the cell is
    // quoted for its semicolon and its inner quotes are doubled. +55 needs only the apostrophe,
    // and the CE name stays as it is.
    EXPECT_EQ(QString::fromUtf8(file.readAll()),
              QString::fromUtf8("\xEF\xBB\xBFUF;Nome\r\n"
                                "AC;\"Acre;Norte\"\r\n"
                                "AL;\"'=HYPERLINK(\"\"http://x\"\";\"\"y\"\")\"\r\n"
                                "AM;'+55\r\n"
                                "AP;'-1\r\n"
                                "BA;'@A1\r\n"
                                "CE;Ceará - CE\r\n"));
}

}  // namespace
