// The one connection to the address database: a read-only SQLite file named
// by ZLVE.udl. The main window owns it and registers it here for the screens.
//
// The file is read as it is at the time of each query. The queries that one
// handler opens read it in one read transaction, which ends when control is
// back in the event loop (without an event loop, it lasts until the handle
// closes). The SQLite handle is held only while some query is open: when the
// last open query closes, the handle closes once control is back in the event
// loop (so that a screen re-running its queries in one handler does not
// reopen the file), and the next query opens it again. A query that opens while the handle is held
// first checks that the file is still the one opened; a file replaced since
// (overwritten in place or renamed over) is opened anew. Query results are
// fetched whole when a query opens, so an open query holds rows, never the
// file; a query fetched in batches holds its own statement, and through it
// the file it was opened on, until its last row is fetched or it closes.
#pragma once

#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

#include "zlvSettings.h"
#include "zlvUdl.h"

struct sqlite3;
struct sqlite3_stmt;

namespace zlv {

// The work one statement may do: the engine reports every
// kStatementProgressPeriod virtual-machine steps, and a statement past
// kStatementBudgetSteps is stopped (its error says so, and a line is
// logged). The heaviest lookup of the national database takes a small part
// of it (bench_queries' "@floor_budget" rows count its steps).
inline constexpr int kStatementProgressPeriod = 1000;
inline constexpr qint64 kStatementBudgetSteps = qint64{500} * 1000 * 1000;

class Connection {
public:
    struct State;

    Connection();
    ~Connection();
    Connection(const Connection &) = delete;
    Connection &operator=(const Connection &) = delete;

    // Opens the database named by a data-link file. A relative data source is
    // relative to the data-link file's directory. Raises zlv::Error with the
    // text to show for a missing or malformed file, an unknown provider, an
    // Access provider when no Access opener is set, or a file that is not a
    // readable address database.
    void openDataLink(const QString &udlPath);
    // Opens the database a resolved data link names (see resolveDataLink).
    void open(const ResolvedDataLink &link);

    // The pass phrase every file this connection takes is checked with: the
    // file opened, and any that replaces it later at the same path (a file
    // whose stored CEPs do not decrypt under it is refused; the one held
    // goes on serving). Set before opening; empty: no check.
    void setPassPhrase(const QString &passPhrase);

    // Whether the database can answer a lookup now: the file at the path
    // taken and checked, every table of the schema there with its columns,
    // and the pass phrase fitting its stored CEPs (a few probe lookups).
    // Empty when it can; otherwise why, for a health check to report.
    QString health();

    // Turns the Access file of a Jet or ACE data link into the SQLite file
    // to open (its converted copy). The conversion lives outside the data
    // layer; the program sets it once. Raises zlv::Error.
    using AccessOpener = std::function<QString(const QString &accessPath)>;
    static void setAccessOpener(AccessOpener opener);

    // Opens a SQLite file read-only and checks that it is an address
    // database: a regular file, every table of ours in it a table (not a
    // view) with our columns, and the pass phrase (when set) fitting it.
    // Raises zlv::Error on failure.
    void openFile(const QString &dbPath);

    // Closes the database for good: queries find no connection afterwards.
    void close();
    // Whether a database was opened (and not closed for good); its SQLite
    // handle may be closed for the moment.
    bool isOpen() const;
    // Whether the SQLite handle is held right now.
    bool isConnected() const;
    // The SQLite handle, opened again if it was closed for the moment.
    // Raises zlv::Error when that fails; nullptr when no database was opened.
    sqlite3 *handle() const;
    QString fileName() const;
    // Counts the states of the data the handle has read: another value than
    // at a previous look means that what is read now may come from another
    // file than then (one renamed over or written in place since) or from
    // the same file after a commit (in WAL mode too), and what was read
    // before (its data version) is to be read again. The file is looked at
    // when a read transaction begins.
    quint64 fileGeneration() const;
    // Whether every change to the data shows in the file at the path (what
    // fileGeneration follows): false for a file in WAL mode, whose commits
    // go to its "-wal" file beside it, or before any file was taken.
    bool fileShowsEveryChange() const;
    // What tells the file the handle was last opened on from any other (its
    // path, device, inode, size and modification time), as bytes: a key for
    // what is worked out once per database file. Empty before the first
    // open. Reads nothing.
    QByteArray fileIdentity() const;
    // fileIdentity and the change counter of the file's header as the last
    // read transaction begun here found it: a key for what is worked out
    // once per content of a file that shows every change
    // (fileShowsEveryChange). Empty before a read transaction.
    QByteArray contentKey() const;

    // Registers our collation and SQL functions on a raw handle; the
    // producer tool uses it on the connection it writes with. Raises
    // zlv::Error when SQLite refuses them.
    static void registerExtensions(sqlite3 *db);

    // Whether the database carries the streets' trigram index
    // (sql::kStreetTrigrams) and this SQLite can read it.
    bool hasStreetTrigrams() const;
    // False only when that index says no street of the country has a name
    // the street search's pattern (sql::streetNamePattern of `typed`)
    // matches; true without the index, for a short text, or on any doubt.
    bool streetNamesMayMatch(const QString &typed) const;

    // Text of the last engine error on this connection.
    QString lastError() const;

    // An open query's hold on the connection: while any lives, the SQLite
    // handle stays open. Safe to outlive the connection.
    class Use {
    public:
        Use() = default;
        ~Use() { release(); }
        Use(Use &&other) noexcept : m_state(std::move(other.m_state)) { other.m_state.reset(); }
        Use &operator=(Use &&other) noexcept;
        Use(const Use &) = delete;
        Use &operator=(const Use &) = delete;
        void release();

    private:
        friend class Connection;
        std::weak_ptr<State> m_state;
    };
    // Counts one more open query.
    Use use();

    // The statements run while one lives share one read transaction: one
    // lock and one look at the file (replaced?) for all of them, and one
    // state of the file behind all their rows. Inside an action of the
    // window program, which already has one, it adds nothing.
    //
    // Held: for a reader that serves one short request after another (the
    // service's threads). The transaction stays open after this one ends,
    // and the next Held one goes on in it while the path still names the
    // file it reads (one look at the file, no lock, header or journal read
    // again), for at most half a second; then, for a moment, every thread's
    // requests read in transactions of their own, so that a writer in place
    // gets the file. A file in WAL mode is read in a transaction of each
    // request's own. endHeldRead ends it when the reader goes idle; any
    // other transaction begun ends it first.
    class ReadTransaction {
    public:
        enum class Span { Own, Held };
        explicit ReadTransaction(Connection &connection, Span span = Span::Own);
        ~ReadTransaction();
        ReadTransaction(const ReadTransaction &) = delete;
        ReadTransaction &operator=(const ReadTransaction &) = delete;

    private:
        std::weak_ptr<State> m_state;
        bool m_began = false;
    };

    // Ends the read transaction held between requests (ReadTransaction's
    // Held), if one is: the reader has gone idle, and a writer may take the file.
    void endHeldRead();
    // A new action of the window program begins: the read transaction the
    // actions before it left open ends now, when control has not been back
    // in the event loop since (a script or a test driving the widgets one
    // action after another), so that the next statement takes its own look
    // at the file. Nothing happens when none is open.
    void endActionRead();

    // The prepared statement for a statement text (the engine's form, with
    // positional parameters) and its column names. Opens the handle again
    // when it was closed, or when the file was replaced since it was opened.
    // Statements stay prepared while the handle is held. Raises zlv::Error
    // with the text to show.
    struct Statement {
        sqlite3_stmt *stmt = nullptr;
        QStringList columns;
    };
    Statement statement(const QString &text);
    // A statement of the caller's own, prepared anew and not kept here: one
    // that stays part-way through its rows while others run theirs (a query
    // fetched in batches). The caller finalises it; it keeps the handle it
    // was prepared on alive until then. Raises zlv::Error.
    sqlite3_stmt *ownStatement(const QString &text);

    // The text to show for an engine result code on this connection: a
    // plain explanation for the states of the file that a read-only reader
    // cannot deal with (an interrupted write, a WAL file it cannot apply, a
    // lock held by a writer), the engine's message otherwise.
    QString errorText(int resultCode) const;

private:
    // The read transaction of the handler that runs (see statement()).
    void beginRead();
    std::shared_ptr<State> m_state;
};

// The shared connection every query uses unless told otherwise. One of the
// three process-wide values (with the settings and the search-key table):
// the main window opens the connection at start-up and registers it here,
// and clears it before closing it; nullptr until then. GUI thread only.
Connection *sharedConnection();
void setSharedConnection(Connection *connection);

// The name collation: accent- and case-insensitive, then accents, then case.
int compareNames(const QString &a, const QString &b);

// Checks the CEP pass phrase against the database: every stored CEP
// decrypts to eight digits under the right phrase, and a wrong phrase makes
// noise of them all. Samples a few stored CEPs; raises zlv::Error saying the
// phrase does not fit when none of them decrypts. A database without stored
// CEPs passes.
void verifyPassPhrase(Connection &connection, const QString &passPhrase);
// The same check on a raw handle: empty when the phrase fits, else the text.
QString passPhraseProblem(sqlite3 *db, const QString &passPhrase, const QString &fileName);

// Start-up, as the window program and the command line both make it: the
// settings read from settingsPath and made the process's own, the
// search-key table built from their code table, the database the data link
// names opened and the pass phrase checked against it. Raises zlv::Error
// (zlv::Cancelled when the user stops an Access conversion).
Settings openAddressDatabase(Connection &connection, const QString &udlPath,
                             const QString &settingsPath);

}  // namespace zlv
