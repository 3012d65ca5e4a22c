// What a screen reader gets from every screen, read through Qt's
// accessibility interfaces (the same objects the AT-SPI bridge serves): the
// window title, a name for every control the user can reach, grid cells as
// shown (CEPs as NNNNN-NNN), a Tab order that walks the screen, and picker
// lists that open from the keyboard.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QRegularExpression>
#include <QTabWidget>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QToolBar>
#include <QToolButton>
#include <algorithm>
#include <memory>

#include "a11y_fixture.h"
#include "zlvDBGrid.h"
#include "zlvFileDialog.h"
#include "zlvLookupCombo.h"
#include "zlvMessages.h"
#include "zlvNavigation.h"
#include "zlvScreenRobot.h"
#include "zlvScreenTest.h"
#include "zlvSuiteFixture.h"
#include "zlvTelaPrincipal.h"
#include "zlvTestSupport.h"
#include "zlv_Global.h"

namespace {

QString u(const char *text) {
    return QString::fromUtf8(text);
}

QString accessibleText(QObject *object, QAccessible::Text t = QAccessible::Name) {
    QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(object);
    return iface ? iface->text(t) : QString();
}

// A control the user works with or reads: every one of these needs a name.
// Display boxes, grids, tab controls and result panels count even outside
// the Tab order, since a screen reader's review mode reads them.
bool needsName(QWidget *w) {
    if (!w->isVisible()) return false;
    if (qobject_cast<QLineEdit *>(w) || qobject_cast<zlv::DBGrid *>(w) ||
        qobject_cast<QTabWidget *>(w))
        return true;
    // A panel that groups result labels: a plain frame with controls in it.
    if (qstrcmp(w->metaObject()->className(), "QFrame") == 0 &&
        !w->findChildren<QWidget *>(Qt::FindDirectChildrenOnly).isEmpty())
        return true;
    const bool focusable = w->isEnabled() && w->focusPolicy() != Qt::NoFocus;
    return focusable &&
           (qobject_cast<zlv::LookupCombo *>(w) || qobject_cast<QAbstractButton *>(w) ||
            qobject_cast<QAbstractItemView *>(w));
}

// Every reachable control named; labels read as their own text.
void expectNamed(QWidget *screen, const QString &when) {
    for (QWidget *w : screen->findChildren<QWidget *>()) {
        if (auto *label = qobject_cast<QLabel *>(w)) {
            EXPECT_TRUE(label->accessibleName().isEmpty())
                << when.toStdString() << ": label " << label->objectName().toStdString()
                << " has a name of its own, which hides its text";
            continue;
        }
        if (!needsName(w)) continue;
        EXPECT_FALSE(accessibleText(w).trimmed().isEmpty())
            << when.toStdString() << ": " << w->metaObject()->className() << " "
            << w->objectName().toStdString() << " has no accessible name";
    }
}

// Grid cells as a screen reader gets them: through the table's accessible
// interface, cell by cell, with the column titles.
void expectGridReadsAsShown(zlv::DBGrid *grid, const QString &when) {
    static const QRegularExpression cep(QStringLiteral("^\\d{5}-\\d{3}$"));
    QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(grid);
    ASSERT_TRUE(iface && iface->tableInterface()) << grid->objectName().toStdString();
    QAccessibleTableInterface *table = iface->tableInterface();
    ASSERT_EQ(table->rowCount(), grid->rowCount()) << when.toStdString();
    for (int c = 0; c < grid->columnCount(); ++c) {
        if (grid->isColumnHidden(c)) {
            // Keys the screen keeps for itself are not read out.
            EXPECT_EQ(table->columnDescription(c), QString()) << when.toStdString();
            if (grid->rowCount() > 0) {
                EXPECT_EQ(table->cellAt(0, c)->text(QAccessible::Name), QString());
            }
            continue;
        }
        const zlv::DBGridColumn &column = grid->column(c);
        const QString title = column.title.isEmpty() ? column.fieldName : column.title;
        if (grid->showTitles()) {
            EXPECT_EQ(table->columnDescription(c), title) << when.toStdString();
        }
        const bool isCep = column.fieldName.contains(QLatin1String("CEP"), Qt::CaseInsensitive);
        for (int r = 0; r < grid->rowCount(); ++r) {
            QAccessibleInterface *cell = table->cellAt(r, c);
            ASSERT_NE(cell, nullptr) << when.toStdString() << " row " << r << " column " << c;
            const QString text = cell->text(QAccessible::Name);
            EXPECT_EQ(text, grid->cellText(r, c)) << when.toStdString();
            if (isCep) {
                EXPECT_TRUE(cep.match(text).hasMatch())
                    << when.toStdString() << ": " << grid->objectName().toStdString() << " "
                    << column.fieldName.toStdString() << " row " << r << " reads \""
                    << text.toStdString() << "\"";
            }
        }
    }
}

// What the user does, by keyboard only.
struct Step {
    enum Kind { Pick, Type, Press } kind;
    const char *control;
    const char *text;  // the row to pick (its first column) or the text to type
};

struct ScreenCase {
    const char *label;
    zlv::LookupScreen screen;
    const char *title;
    std::vector<const char *> tabOrder;  // the Tab chain once the steps have run
    bool sameWayBack;                    // Shift+Tab walks the chain backwards
    std::vector<Step> steps;             // a keyboard path to a result
    const char *resultGrid;              // a grid with rows at the end, or nullptr
};

void PrintTo(const ScreenCase &c, std::ostream *os) {
    *os << c.label;
}

QWidget *focused() {
    return QApplication::focusWidget();
}

class AccessibilityTest
    : public zlv::test::SuiteFixture<AccessibilityTest, ::testing::TestWithParam<ScreenCase>> {
public:
    static void fill(zlv::test::Fixture &f) { zlv::test::fillAccessibilityFixture(f); }

    void SetUp() override {
        zlv::guarded([&] { screen = zlv::openLookupScreen(GetParam().screen); });
        ASSERT_NE(screen, nullptr) << GetParam().label << " did not open";
        ASSERT_TRUE(QTest::qWaitForWindowExposed(screen));
        screen->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(screen));
    }
    void TearDown() override {
        zlv::test::closeScreen(screen);
        zlv::destroyLookupScreens();
        for (const zlv::RecordedMessage &m : recorder.messages)
            ADD_FAILURE() << "message: " << m.caption.toStdString() << ": " << m.text.toStdString();
    }

    template <typename T = QWidget>
    T *child(const char *name) {
        return zlv::test::control<T>(screen, name);
    }

    // Opens the list from the keyboard (Alt+Down, or F4 every other time),
    // walks to the row with the arrow keys and picks it with Enter.
    void pick(const char *name, const QString &text) {
        auto *combo = child<zlv::LookupCombo>(name);
        ASSERT_TRUE(combo->isEnabled() && combo->isVisible()) << name;
        combo->setFocus(Qt::TabFocusReason);
        if (m_useF4)
            QTest::keyClick(combo, Qt::Key_F4);
        else
            QTest::keyClick(combo, Qt::Key_Down, Qt::AltModifier);
        m_useF4 = !m_useF4;
        ASSERT_TRUE(combo->isListVisible()) << name << ": the list did not open from the keyboard";
        QTableView *list = combo->listView();
        ASSERT_EQ(focused(), list);
        EXPECT_FALSE(accessibleText(list).isEmpty()) << name << ": its open list has no name";
        QAbstractItemModel *model = list->model();
        int row = -1;
        for (int r = 0; r < model->rowCount(); ++r)
            if (model->index(r, 0).data().toString() == text) row = r;
        ASSERT_GE(row, 0) << text.toStdString() << " is not in the list of " << name;
        for (int guard = 0; guard < 2 * model->rowCount() + 2 && list->currentIndex().row() != row;
             ++guard)
            QTest::keyClick(list, list->currentIndex().row() < row ? Qt::Key_Down : Qt::Key_Up);
        QTest::keyClick(list, Qt::Key_Return);
        ASSERT_FALSE(combo->isListVisible()) << name;
        // The value a screen reader reads is the text picked, as a value and
        // as the box's text.
        EXPECT_EQ(accessibleText(combo, QAccessible::Value), combo->displayText()) << name;
        EXPECT_EQ(combo->displayText(), text) << name;
        QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(combo);
        ASSERT_TRUE(iface && iface->textInterface()) << name;
        EXPECT_EQ(iface->textInterface()->text(0, iface->textInterface()->characterCount()), text)
            << name;
    }

    void type(const char *name, const QString &text) {
        auto *edit = child<QLineEdit>(name);
        ASSERT_TRUE(edit->isEnabled()) << name;
        edit->setFocus(Qt::TabFocusReason);
        // Typed over whatever the box held; no control characters reach
        // the boxes' key filters.
        QTest::keyClick(edit, Qt::Key_End);
        QTest::keyClick(edit, Qt::Key_Home, Qt::ShiftModifier);
        QTest::keyClicks(edit, text);
        EXPECT_EQ(edit->text(), text);
    }

    void press(const char *name) {
        auto *button = child<QAbstractButton>(name);
        ASSERT_TRUE(button->isEnabled()) << name;
        button->setFocus(Qt::TabFocusReason);
        QTest::keyClick(button, Qt::Key_Space);
    }

    // The case's keyboard path; with `audit`, names and grid cells are
    // checked after every step.
    void runSteps(bool audit) {
        for (const Step &step : GetParam().steps) {
            const QString when =
                QStringLiteral("after %1 %2").arg(QLatin1String(step.control), u(step.text));
            if (step.kind == Step::Pick) pick(step.control, u(step.text));
            if (step.kind == Step::Type) type(step.control, u(step.text));
            if (step.kind == Step::Press) press(step.control);
            if (HasFatalFailure()) return;
            if (!audit) continue;
            expectNamed(screen, when);
            for (zlv::DBGrid *grid : screen->findChildren<zlv::DBGrid *>())
                if (grid->isVisible()) expectGridReadsAsShown(grid, when);
        }
    }

    zlv::MessageRecorder recorder;
    QWidget *screen = nullptr;
    bool m_useF4 = false;
};

TEST_P(AccessibilityTest, TitleAndNamesInEveryStateOfASearch) {
    const ScreenCase &c = GetParam();
    EXPECT_EQ(accessibleText(screen), u(c.title));
    // Announced as a window, not as a filler inside one.
    EXPECT_EQ(QAccessible::queryAccessibleInterface(screen)->role(), QAccessible::Window);
    expectNamed(screen, "as opened");
    runSteps(true);
    if (HasFatalFailure()) return;
    if (c.resultGrid) {
        auto *grid = child<zlv::DBGrid>(c.resultGrid);
        ASSERT_TRUE(grid);
        EXPECT_TRUE(grid->isVisible()) << c.resultGrid;
        EXPECT_GT(grid->rowCount(), 0) << c.resultGrid << ": the search found nothing to read";
    }
}

// What a screen's result grid gives to the clipboard and to a CSV file is
// what it shows: its visible columns' titles, every row, CEPs as NNNNN-NNN.
TEST_P(AccessibilityTest, ResultGridCopiesAndExportsWhatItShows) {
    runSteps(false);
    if (HasFatalFailure()) return;
    if (!GetParam().resultGrid) return;
    auto *grid = child<zlv::DBGrid>(GetParam().resultGrid);
    ASSERT_TRUE(grid && grid->rowCount() > 0);
    static const QRegularExpression cep(QStringLiteral("^\\d{5}-\\d{3}$"));
    QStringList titles;
    QList<int> cepColumns;
    for (int c = 0; c < grid->columnCount(); ++c) {
        const zlv::DBGridColumn &column = grid->column(c);
        if (!column.visible) continue;
        if (column.fieldName.contains(QLatin1String("CEP"), Qt::CaseInsensitive))
            cepColumns << static_cast<int>(titles.size());
        titles << (column.title.isEmpty() ? column.fieldName : column.title);
    }

    auto *copyAll = grid->findChild<QAction *>(QStringLiteral("actCopiarTudo"));
    ASSERT_NE(copyAll, nullptr);
    QGuiApplication::clipboard()->clear();
    copyAll->trigger();
    QStringList lines = QGuiApplication::clipboard()->text().split(QLatin1Char('\n'));
    ASSERT_EQ(lines.size(), grid->rowCount() + 2);  // titles, rows, the last line's end
    EXPECT_EQ(lines.front(), titles.join(QLatin1Char('\t')));
    for (int r = 0; r < grid->rowCount(); ++r) {
        const QStringList cells = lines.at(r + 1).split(QLatin1Char('\t'));
        ASSERT_EQ(cells.size(), titles.size());
        for (int c : cepColumns)
            EXPECT_TRUE(cep.match(cells.at(c)).hasMatch()) << cells.at(c).toStdString();
    }

    QTemporaryDir dir;
    zlv::SaveFileAnswer answer([&](const QString &) { return dir.filePath("resultado.csv"); });
    auto *exportRows = grid->findChild<QAction *>(QStringLiteral("actExportar"));
    ASSERT_NE(exportRows, nullptr);
    exportRows->trigger();
    QFile file(dir.filePath("resultado.csv"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    ASSERT_TRUE(bytes.startsWith("\xEF\xBB\xBF"));
    lines = QString::fromUtf8(bytes.mid(3)).split(QStringLiteral("\r\n"));
    ASSERT_EQ(lines.size(), grid->rowCount() + 2);
    EXPECT_EQ(lines.front(), titles.join(QLatin1Char(';')));
}

// With a result on the screen, Tab from the first control walks the expected
// chain and comes back round; Shift+Tab walks it backwards.
TEST_P(AccessibilityTest, TabOrderWalksTheScreen) {
    runSteps(false);
    if (HasFatalFailure()) return;
    const std::vector<const char *> &order = GetParam().tabOrder;
    ASSERT_FALSE(order.empty());
    QWidget *first = child(order.front());
    ASSERT_TRUE(first);
    first->setFocus(Qt::TabFocusReason);
    ASSERT_EQ(focused(), first);
    QStringList expected;
    for (const char *name : order) expected << QLatin1String(name);

    // Round the chain until the focus is back on the first control.
    auto walk = [&](Qt::Key key) {
        QStringList chain{first->objectName()};
        for (int i = 0; i < 30; ++i) {
            QTest::keyClick(focused(), key);
            if (!focused() || focused() == first) break;
            chain << focused()->objectName();
        }
        EXPECT_EQ(focused(), first) << "the Tab chain did not come back to " << order.front();
        return chain;
    };
    EXPECT_EQ(walk(Qt::Key_Tab).join(" > ").toStdString(), expected.join(" > ").toStdString());
    if (!GetParam().sameWayBack) return;
    std::reverse(expected.begin() + 1, expected.end());
    EXPECT_EQ(walk(Qt::Key_Backtab).join(" < ").toStdString(), expected.join(" < ").toStdString());
}

using K = Step::Kind;
using S = zlv::LookupScreen;

const ScreenCase kScreens[] = {
    {"Logradouro",
     S::Logradouro,
     "Consulta CEP de Localidade/Logradouro",
     {"RxDBLookupCombo1", "RxDBLookupCombo2", "cmbTipoLogradouro", "edtLogradouro", "btnPesquisar",
      "btnFechar"},
     true,
     {{K::Pick, "RxDBLookupCombo1", "DF"},
      {K::Pick, "RxDBLookupCombo2", "Brasília"},
      {K::Type, "edtLogradouro", "das"},
      {K::Press, "btnPesquisar", ""}},
     "dbgLogradouro"},
    {"Bairro",
     S::Bairro,
     "Consulta CEP por Bairro",
     {"RxDBLookupCombo1", "RxDBLookupCombo2", "RxDBLookupCombo3", "btnFechar"},
     true,
     {{K::Pick, "RxDBLookupCombo1", "DF"},
      {K::Pick, "RxDBLookupCombo2", "Brasília"},
      {K::Pick, "RxDBLookupCombo3", "Asa Sul"}},
     "RxDBGrid1"},
    {"CEP",
     S::CEP,
     "Consulta pelo número do CEP",
     // Entering the CEP box hides the grid: forwards the grid is passed
     // before the box, backwards the box comes first and the grid is gone.
     {"btnFechar", "dbgResultado", "edtCep", "btnPesquisar"},
     false,
     {{K::Type, "edtCep", "70300"}, {K::Press, "btnPesquisar", ""}},
     "dbgResultado"},
    {"GrandeUsuario",
     S::GrandeUsuario,
     "Consulta Grande Usuário ",
     {"RxDBLookupCombo1", "RxDBLookupCombo2", "RxDBLookupCombo3", "btnFechar"},
     true,
     {{K::Pick, "RxDBLookupCombo1", "DF"},
      {K::Pick, "RxDBLookupCombo2", "Brasília"},
      {K::Pick, "RxDBLookupCombo3", "Banco Central do Brasil"}},
     nullptr},
    {"UnidOperacional",
     S::UnidOperacional,
     "Consulta Unidade Operacional ",
     {"RxDBLookupCombo1", "RxDBLookupCombo2", "RxDBLookupCombo3", "btnFechar"},
     true,
     {{K::Pick, "RxDBLookupCombo1", "DF"},
      {K::Pick, "RxDBLookupCombo2", "Brasília"},
      {K::Pick, "RxDBLookupCombo3", "AC Asa Sul"}},
     "RxDBGrid1"},
    {"CxaPostal",
     S::CxaPostal,
     "Consulta Caixa Postal",
     {"RxDBLookupCombo1", "RxDBLookupCombo2", "edtCxPostal", "btnPesquisar", "btnFechar"},
     true,
     {{K::Pick, "RxDBLookupCombo1", "DF"},
      {K::Pick, "RxDBLookupCombo2", "Brasília"},
      {K::Type, "edtCxPostal", "150"},
      {K::Press, "btnPesquisar", ""}},
     nullptr},
    {"CPC",
     S::CPC,
     "Consulta Caixa Postal Comunitária",
     {"RxDBLookupCombo1", "RxDBLookupCombo2", "RxDBLookupCombo3", "btnFechar"},
     true,
     {{K::Pick, "RxDBLookupCombo1", "DF"},
      {K::Pick, "RxDBLookupCombo2", "Brasília"},
      {K::Pick, "RxDBLookupCombo3", "CPC Vila Planalto"}},
     "dbgCPC"},
    {"Faixas",
     S::Faixas,
     "Consulta Faixa de CEP",
     {"RxDBLookupCombo1", "RxDBLookupCombo2", "RxDBLookupCombo3", "btnFechar"},
     true,
     {{K::Pick, "RxDBLookupCombo1", "DF"},
      {K::Pick, "RxDBLookupCombo2", "Brasília"},
      {K::Pick, "RxDBLookupCombo3", "Asa Sul"}},
     "RxDBGrid1"},
    {"Endereco",
     S::Endereco,
     "Consulta por Endereço",
     {"edtEndereco", "RxDBLookupCombo1", "btnPesquisar", "btnFechar", "dbgResultado"},
     true,
     {{K::Type, "edtEndereco", "rua das acasias, brasilia"}, {K::Press, "btnPesquisar", ""}},
     "dbgResultado"},
};

INSTANTIATE_TEST_SUITE_P(Screens, AccessibilityTest, ::testing::ValuesIn(kScreens),
                         [](const ::testing::TestParamInfo<ScreenCase> &screen) {
                             return screen.param.label;
                         });

// The toolbar's picture buttons have no caption: each is named by its tooltip.
TEST(MainWindowAccessibility, ToolbarButtonsAreNamedByTheirTooltips) {
    zlv::test::Fixture fixture;
    fixture.build();
    const QString oldDir = DirAplicacao();
    setDirAplicacao(fixture.dir() + "/");
    zlv::MessageRecorder recorder;
    {
        TfrmTelaPrincipal main;
        main.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&main));
        QStringList names;
        for (QToolButton *button : main.ToolBar1->findChildren<QToolButton *>()) {
            if (!button->isVisible() || button->objectName().isEmpty()) continue;
            const QString name = accessibleText(button);
            EXPECT_EQ(name, button->toolTip()) << button->objectName().toStdString();
            names << name;
        }
        EXPECT_EQ(names, (QStringList{"Localidade/Logradouro", "Bairro", "CEP", u("Grande Usuário"),
                                      "Unidade Operacional", "Caixa Postal",
                                      u("Caixa Postal Comunitária"), "Faixa de CEP", "Sair"}));
        EXPECT_EQ(accessibleText(main.ToolBar1), "Barra de ferramentas");
        zlv::destroyLookupScreens();
    }
    setDirAplicacao(oldDir);
    EXPECT_TRUE(recorder.messages.isEmpty());
}

}  // namespace
