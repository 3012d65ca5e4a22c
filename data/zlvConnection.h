// The one connection to the address database: a read-only SQLite file named
// by ZLVE.udl. The main window owns it and registers it here for the screens.
#pragma once

#include <QString>
#include <functional>

struct sqlite3;

namespace zlv {

class Connection {
public:
    Connection() = default;
    ~Connection();
    Connection(const Connection &) = delete;
    Connection &operator=(const Connection &) = delete;

    // Opens the database named by a data-link file. A relative data source is
    // relative to the data-link file's directory. Raises zlv::Error with the
    // text to show for a missing or malformed file, an unknown provider, an
    // Access provider when no Access opener is set, or a file that is not a
    // readable address database.
    void openDataLink(const QString &udlPath);

    // Turns the Access file of a Jet or ACE data link into the SQLite file
    // to open (its converted copy). The conversion lives outside the data
    // layer; the program sets it once. Raises zlv::Error.
    using AccessOpener = std::function<QString(const QString &accessPath)>;
    static void setAccessOpener(AccessOpener opener);

    // Opens a SQLite file read-only. Raises zlv::Error on failure.
    void openFile(const QString &dbPath);

    void close();
    bool isOpen() const { return m_db != nullptr; }
    sqlite3 *handle() const { return m_db; }
    const QString &fileName() const { return m_fileName; }

    // Registers our collation and SQL functions on a raw handle; the
    // producer tool uses it on the connection it writes with.
    static void registerExtensions(sqlite3 *db);

    // Text of the last engine error on this connection.
    QString lastError() const;

private:
    sqlite3 *m_db = nullptr;
    QString m_fileName;
};

// The shared connection every query uses unless told otherwise. One of the
// three process-wide values (with the settings and the search-key table):
// the main window opens the connection at start-up and registers it here,
// and clears it before closing it; nullptr until then. GUI thread only.
Connection *sharedConnection();
void setSharedConnection(Connection *connection);

// The name collation: accent- and case-insensitive, then accents, then case.
int compareNames(const QString &a, const QString &b);

}  // namespace zlv
