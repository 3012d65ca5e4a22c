// Windows on the national-scale database, offscreen, in one process:
//   startup/in_process         the main window created and shown until its
//                              first paint, with the database opened by it;
//                              floor: an empty main window shown and painted
//   screen_open/<screen>       one lookup screen opened from the navigation
//                              (created, its start-up queries run, shown)
//                              until its first paint; floor: an empty
//                              top-level window shown and painted
//   cep_search/heaviest_prefix the CEP screen's Pesquisar pressed with the
//                              heaviest three-digit prefix until its grid is
//                              painted (the localities' tab comes first);
//                              floors: the street statement alone on a raw
//                              handle, stepped to its end (@floor) and with
//                              every column read (@floor_read)
//   cep_search/heaviest_prefix_streets  the same, then the streets' tab
//                              chosen until the grid is painted again
//   street_search/biggest_city the street screen's Pesquisar in the city with
//                              the most streets, "são" typed, until the
//                              street grid is painted (the large users' and
//                              units' statements run too); on a database
//                              without our trigram table, with the address
//                              search's index made (once, untimed, in a
//                              temporary cache folder) and offered, as the
//                              screen has it once made (and the order of the
//                              streets by name it keeps); "_scan": without it,
//                              as before it is made
//   grid/street_page           a full page of the street grid repainted,
//                              every CEP decrypted as it is drawn; floor: the
//                              same cell texts, already decrypted, drawn with
//                              QPainter on the same image
#include <benchmark/benchmark.h>

#include <QAbstractItemModel>
#include <QApplication>
#include <QElapsedTimer>
#include <QFontMetrics>
#include <QHeaderView>
#include <QImage>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMainWindow>
#include <QPainter>
#include <QPushButton>
#include <QTabWidget>
#include <QTableView>
#include <QTemporaryDir>
#include <QThread>
#include <functional>

#include "bench_support.h"
#include "zlvAddressIndexCache.h"
#include "zlvChaveCEP.h"
#include "zlvCripto.h"
#include "zlvDBGrid.h"
#include "zlvLookupCombo.h"
#include "zlvNavigation.h"
#include "zlvStatements.h"
#include "zlvStreetIndex.h"
#include "zlvStreetIndexCache.h"
#include "zlvTelaPrincipal.h"

namespace {

// Set once a widget has finished a paint.
class PaintWatch : public QObject {
public:
    explicit PaintWatch(QWidget *w) { w->installEventFilter(this); }
    bool painted = false;
    bool eventFilter(QObject *, QEvent *e) override {
        if (e->type() == QEvent::Paint) painted = true;
        return false;
    }
};

void waitForPaint(PaintWatch &watch) {
    QElapsedTimer t;
    t.start();
    while (!watch.painted && t.elapsed() < 5000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    if (!watch.painted) bench::fail(QStringLiteral("a window was never painted"));
}

void destroyNow(QWidget *w) {
    w->close();
    if (w->testAttribute(Qt::WA_DeleteOnClose)) {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    } else {
        delete w;
    }
}

bool databaseOpen() {
    return zlv::sharedConnection() && zlv::sharedConnection()->isOpen();
}

void mainWindowInProcess(benchmark::State &state) {
    for (auto _ : state) {
        auto *w = new TfrmTelaPrincipal;
        PaintWatch watch(w);
        w->show();
        waitForPaint(watch);
        // The database opens on a thread beside the first paint: its
        // outcome is waited for untimed, and a failure ends the benchmark
        // without timing or pausing anything after it.
        state.PauseTiming();
        w->ensureConnected();
        const bool opened = databaseOpen();
        destroyNow(w);
        if (!opened) {
            state.SkipWithError("the main window did not open the database");
            break;
        }
        state.ResumeTiming();
    }
}

void bareMainWindow(benchmark::State &state) {
    for (auto _ : state) {
        auto *w = new QMainWindow;
        PaintWatch watch(w);
        w->showMaximized();
        waitForPaint(watch);
        state.PauseTiming();
        delete w;
        state.ResumeTiming();
    }
}

void openScreen(benchmark::State &state, zlv::LookupScreen which) {
    for (auto _ : state) {
        QWidget *w = zlv::openLookupScreen(which);
        if (!w) {
            state.SkipWithError("screen not in the program yet");
            break;
        }
        PaintWatch watch(w);
        w->repaint();  // shown already by the navigation; make sure a paint is counted
        waitForPaint(watch);
        state.PauseTiming();
        destroyNow(w);
        state.ResumeTiming();
    }
}

void bareWindow(benchmark::State &state) {
    for (auto _ : state) {
        auto *w = new QWidget;
        w->resize(731, 430);
        PaintWatch watch(w);
        w->show();
        waitForPaint(watch);
        state.PauseTiming();
        delete w;
        state.ResumeTiming();
    }
}

// The street grid of the street lookup over the street search in the
// biggest city, with the screen's CEP text handler.
// The main window the screens open over; it holds the connection, as in
// the program.
TfrmTelaPrincipal *mainWindow = nullptr;

void ensureMainWindow() {
    if (mainWindow) return;
    mainWindow = new TfrmTelaPrincipal;
    PaintWatch watch(mainWindow);
    mainWindow->show();
    waitForPaint(watch);
    mainWindow->ensureConnected();
    if (!databaseOpen()) bench::fail(QStringLiteral("the main window did not open the database"));
}

struct StreetGrid {
    zlv::Query query;
    zlv::DataSource source{&query};
    zlv::DBGrid grid;
    zlv::CipherComponent cipher;
    QString phrase = zlv::settings().passPhrase;

    StreetGrid() {
        ensureMainWindow();
        sqlite3 *db = zlv::sharedConnection()->handle();
        const QString uf = bench::scalar(db,
                                         "SELECT UFE_SG FROM LOG_LOGRADOURO GROUP BY UFE_SG, "
                                         "LOC_NU_SEQUENCIAL ORDER BY count(*) DESC LIMIT 1")
                               .toString();
        const QVariant city =
            bench::scalar(db,
                          "SELECT LOC_NU_SEQUENCIAL FROM LOG_LOGRADOURO GROUP BY UFE_SG, "
                          "LOC_NU_SEQUENCIAL ORDER BY count(*) DESC LIMIT 1");
        query.setSql(zlv::sql::streetSearch(false, false));
        query.setMaxRecords(zlv::sql::kMaxStreetRows);
        query.setParamByName(QStringLiteral("UF"), uf);
        query.setParamByName(QStringLiteral("RUA"),
                             zlv::sql::streetNamePattern(QStringLiteral("an")));
        query.setParamByName(QStringLiteral("LOCAL"), city.toLongLong());
        query.setOnGetText(QStringLiteral("CEP"), [this](const zlv::Field &, const QString &raw) {
            QString plain;
            cipher.CriptoString(phrase, raw, QStringLiteral("D"), plain);
            return zlv::FormatarCEP(plain);
        });
        query.open();
        QFont f(QStringLiteral("MS Sans Serif"));
        f.setPixelSize(11);
        grid.setFont(f);
        const auto column = [](const char *field, const char *title, int width, bool visible = true,
                               Qt::Alignment alignment = Qt::AlignLeft | Qt::AlignVCenter) {
            zlv::DBGridColumn c;
            c.fieldName = QString::fromUtf8(field);
            c.title = QString::fromUtf8(title);
            c.width = width;
            c.visible = visible;
            c.alignment = alignment;
            return c;
        };
        grid.setColumns({column("LOGRADOURO", "Logradouro", 250),
                         column("CEP", "CEP", 70, true, Qt::AlignCenter),
                         column("Inicial", "Bairro Inicial", 170),
                         column("Final", "Bairro Final", 170),
                         column("LOC_NO", "Localidade", 120, false)});
        grid.setDataSource(&source);
        grid.resize(693, 210);
        grid.show();
        QCoreApplication::processEvents();
    }
};

void gridPage(benchmark::State &state) {
    StreetGrid g;
    QImage image(g.grid.size(), QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        g.grid.render(&image);
    }
    state.counters["rows_shown"] = g.grid.rowAt(g.grid.viewport()->height() - 1) + 1;
}

void gridPageFloor(benchmark::State &state) {
    StreetGrid g;
    QImage image(g.grid.size(), QImage::Format_ARGB32_Premultiplied);
    // The texts of the page, decrypted once, in the cells' rectangles.
    struct Cell {
        QRect rect;
        QString text;
        int flags;
    };
    std::vector<Cell> cells;
    const int top = g.grid.horizontalHeader()->height();
    const int visibleRows = g.grid.rowAt(g.grid.viewport()->height() - 1) + 1;
    for (int r = 0; r < visibleRows; ++r) {
        for (int c = 0; c < g.grid.columnCount(); ++c) {
            if (!g.grid.column(c).visible) continue;
            const QRect rect(g.grid.columnViewportPosition(c), top + g.grid.rowViewportPosition(r),
                             g.grid.columnWidth(c), g.grid.rowHeight(r));
            cells.push_back({rect, g.grid.cellText(r, c), int(g.grid.column(c).alignment)});
        }
    }
    const QFont font = g.grid.font();
    for (auto _ : state) {
        QPainter p(&image);
        p.fillRect(image.rect(), Qt::white);
        p.setFont(font);
        p.setPen(Qt::gray);
        for (const Cell &cell : cells) p.drawRect(cell.rect);
        p.setPen(Qt::black);
        for (const Cell &cell : cells)
            p.drawText(cell.rect.adjusted(2, 0, -2, 0), cell.flags, cell.text);
    }
}

// The digits of the heaviest three-digit CEP prefix of the streets: the
// stored CEP of one of its streets, decrypted.
QString heaviestPrefixDigits(sqlite3 *db) {
    const QString stored = bench::scalar(db,
                                         "SELECT CEP FROM LOG_LOGRADOURO WHERE substr(LOG_KEY_KVO, "
                                         "1, 6) = (SELECT substr(LOG_KEY_KVO, 1, 6) AS k FROM "
                                         "LOG_LOGRADOURO GROUP BY k ORDER BY count(*) DESC LIMIT "
                                         "1) LIMIT 1")
                               .toString();
    zlv::CipherComponent cipher;
    QString plain;
    cipher.CriptoString(zlv::settings().passPhrase, stored, QStringLiteral("D"), plain);
    if (plain.size() != 8)
        bench::fail(QStringLiteral("the heaviest prefix's CEP does not decrypt"));
    return plain.left(3);
}

// Pesquisar pressed until the grid is painted (then `after`, timed too),
// once an iteration; the grid's rows counted.
void timeSearches(benchmark::State &state, QPushButton *search, zlv::DBGrid *grid,
                  const QString &what, const std::function<void()> &after = {}) {
    int rows = 0;
    for (auto _ : state) {
        PaintWatch watch(grid->viewport());
        search->setEnabled(true);  // a screen may leave it off after a search
        search->click();
        if (!grid->isVisible()) bench::fail(what + QStringLiteral(" found nothing"));
        waitForPaint(watch);
        if (after) after();
        state.PauseTiming();
        rows = grid->rowCount();
        QCoreApplication::processEvents();  // the handler's read transaction ends
        state.ResumeTiming();
    }
    state.counters["rows"] = rows;
}

// Pesquisar until the grid is painted; with streetsTab, then the streets'
// tab chosen (their count line) until the grid is painted again.
void cepSearch(benchmark::State &state, bool streetsTab) {
    ensureMainWindow();
    QWidget *w = zlv::openLookupScreen(zlv::LookupScreen::CEP);
    if (!w) {
        state.SkipWithError("no CEP screen");
        return;
    }
    auto *edit = w->findChild<QLineEdit *>(QStringLiteral("edtCep"));
    auto *search = w->findChild<QPushButton *>(QStringLiteral("btnPesquisar"));
    auto *grid = w->findChild<zlv::DBGrid *>(QStringLiteral("dbgResultado"));
    auto *tabs = w->findChild<QTabWidget *>(QStringLiteral("PageControl1"));
    QWidget *streets = w->findChild<QWidget *>(QStringLiteral("tbsLogradouro"));
    if (!edit || !search || !grid || !tabs || !streets)
        bench::fail(QStringLiteral("the CEP screen's controls"));
    const QString digits = heaviestPrefixDigits(zlv::sharedConnection()->handle());
    edit->setText(digits);
    w->show();
    w->activateWindow();
    QCoreApplication::processEvents();
    timeSearches(state, search, grid, QStringLiteral("the CEP search of %1").arg(digits), [&] {
        if (!streetsTab) return;
        PaintWatch again(grid->viewport());
        tabs->setCurrentWidget(streets);
        waitForPaint(again);
    });
    destroyNow(w);
}

// Picks the row of a picker's list whose first column reads `text`, as
// Enter on the chosen row of the open list does.
void pickRow(zlv::LookupCombo *combo, const QString &text) {
    combo->openList();
    QTableView *view = combo->listView();
    QAbstractItemModel *model = view ? view->model() : nullptr;
    int row = -1;
    for (int r = 0; model && r < model->rowCount() && row < 0; ++r)
        if (model->index(r, 0).data().toString() == text) row = r;
    if (row < 0)
        bench::fail(QStringLiteral("%1 is not in the list of %2").arg(text, combo->objectName()));
    view->setCurrentIndex(model->index(row, 0));
    view->selectRow(row);
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QCoreApplication::sendEvent(view, &enter);
    if (combo->isListVisible())
        bench::fail(QStringLiteral("the list of %1 stayed open").arg(combo->objectName()));
}

// The address search's index of the shared database, made once in the
// benchmark's own cache folder (XDG_CACHE_HOME, set in main) and offered;
// nothing on a database with our trigram table, which does not use it.
bool offerAddressIndex(bool offered) {
    zlv::Connection *db = zlv::sharedConnection();
    if (db->hasStreetTrigrams()) return false;
    static const QString path = [db] {
        const QString made = zlv::access::addressIndex(db->fileName(), zlv::access::CacheOptions());
        // The screen's own making finds it made, and offers it.
        zlv::access::makeStreetIndexInBackground(*db);
        QElapsedTimer t;
        t.start();
        while (!zlv::address::indexedStreets(*db, QStringLiteral("SP"), 0, QStringLiteral("sao")) &&
               t.elapsed() < 60000)
            QThread::msleep(5);
        // And the order of the streets by name the searches keep.
        zlv::address::streetOrderReady(*db, true);
        return made;
    }();
    if (offered) {
        zlv::access::offerStreetIndex(path);
    } else {
        zlv::address::offerStreetIndex(QString(), {});
    }
    return true;
}

void streetSearch(benchmark::State &state, bool indexed) {
    ensureMainWindow();
    const char *bigCity =
        "SELECT l.UFE_SG, l.LOC_NO FROM LOG_LOGRADOURO g JOIN LOG_LOCALIDADE l ON "
        "l.LOC_NU_SEQUENCIAL = g.LOC_NU_SEQUENCIAL GROUP BY g.UFE_SG, g.LOC_NU_SEQUENCIAL "
        "ORDER BY count(*) DESC LIMIT 1";
    sqlite3 *raw = zlv::sharedConnection()->handle();
    const QString uf = bench::scalar(raw, bigCity).toString();
    const QString city = bench::scalar(raw, bigCity, {}, 1).toString();
    state.counters["address_index"] = offerAddressIndex(indexed) && indexed;
    QWidget *w = zlv::openLookupScreen(zlv::LookupScreen::Logradouro);
    if (!w) {
        state.SkipWithError("no street screen");
        return;
    }
    auto *ufs = w->findChild<zlv::LookupCombo *>(QStringLiteral("RxDBLookupCombo1"));
    auto *localities = w->findChild<zlv::LookupCombo *>(QStringLiteral("RxDBLookupCombo2"));
    auto *text = w->findChild<QLineEdit *>(QStringLiteral("edtLogradouro"));
    auto *search = w->findChild<QPushButton *>(QStringLiteral("btnPesquisar"));
    auto *grid = w->findChild<zlv::DBGrid *>(QStringLiteral("dbgLogradouro"));
    if (!ufs || !localities || !text || !search || !grid)
        bench::fail(QStringLiteral("the street screen's controls"));
    w->show();
    w->activateWindow();
    QCoreApplication::processEvents();
    pickRow(ufs, uf);
    pickRow(localities, city);
    text->setText(QStringLiteral("são"));
    QCoreApplication::processEvents();
    timeSearches(state, search, grid, QStringLiteral("the street search in %1").arg(city));
    destroyNow(w);
    offerAddressIndex(false);
}

void cepSearchFloor(benchmark::State &state, bool readColumns) {
    ensureMainWindow();
    sqlite3 *raw = bench::openRaw();
    const QString key = zlv::GerarChaveCEP(heaviestPrefixDigits(raw));
    {
        bench::RawStatement st(raw, zlv::sql::kCepStreets.join(QLatin1Char('\n')));
        const std::vector<QVariant> values{key, key};
        const std::vector<QByteArray> text{key.toUtf8(), key.toUtf8()};
        int rows = 0;
        for (auto _ : state) rows = st.run(text, values, 0, readColumns);
        state.counters["rows"] = rows;
    }
    sqlite3_close_v2(raw);
}

}  // namespace

int main(int argc, char **argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    // The address search's index the street screen makes goes to a cache
    // folder of the run's own, never the user's.
    QTemporaryDir cache;
    qputenv("XDG_CACHE_HOME", cache.path().toUtf8());
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    bench::openShared();  // settings, key table and DirAplicacao for the main window

    benchmark::RegisterBenchmark("startup/in_process", mainWindowInProcess)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("startup/in_process@floor", bareMainWindow)
        ->Unit(benchmark::kMillisecond);

    struct Entry {
        const char *name;
        zlv::LookupScreen screen;
    };
    using S = zlv::LookupScreen;
    static const Entry entries[] = {
        {"logradouro", S::Logradouro},
        {"bairro", S::Bairro},
        {"cep", S::CEP},
        {"grande_usuario", S::GrandeUsuario},
        {"unidade_operacional", S::UnidOperacional},
        {"caixa_postal", S::CxaPostal},
        {"cpc", S::CPC},
        {"faixa_cep", S::Faixas},
    };
    for (const Entry &e : entries) {
        benchmark::RegisterBenchmark((std::string("screen_open/") + e.name).c_str(),
                                     [&e](benchmark::State &s) {
                                         ensureMainWindow();
                                         openScreen(s, e.screen);
                                     })
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark((std::string("screen_open/") + e.name + "@floor").c_str(),
                                     bareWindow)
            ->Unit(benchmark::kMillisecond);
    }
    benchmark::RegisterBenchmark("cep_search/heaviest_prefix", [](benchmark::State &s) {
        cepSearch(s, false);
    })->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("cep_search/heaviest_prefix_streets", [](benchmark::State &s) {
        cepSearch(s, true);
    })->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("cep_search/heaviest_prefix_streets@floor",
                                 [](benchmark::State &s) { cepSearchFloor(s, false); })
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("cep_search/heaviest_prefix_streets@floor_read",
                                 [](benchmark::State &s) { cepSearchFloor(s, true); })
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("cep_search/heaviest_prefix@floor", [](benchmark::State &s) {
        cepSearchFloor(s, false);
    })->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("cep_search/heaviest_prefix@floor_read", [](benchmark::State &s) {
        cepSearchFloor(s, true);
    })->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("street_search/biggest_city", [](benchmark::State &s) {
        streetSearch(s, true);
    })->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("street_search/biggest_city_scan", [](benchmark::State &s) {
        streetSearch(s, false);
    })->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("grid/street_page", gridPage)->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("grid/street_page@floor", gridPageFloor)
        ->Unit(benchmark::kMicrosecond);

    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
