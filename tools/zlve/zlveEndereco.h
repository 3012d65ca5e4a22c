// zlve endereco: the free-text address search, one text or a batch (one
// address a line, or a CSV customer list with its typed CEPs). The batch
// searches on several threads, each over its own connection and index
// handle, and writes its records in the order of the input.
#pragma once

#include <QString>

#include "zlveCommand.h"

namespace zlv {
class Connection;
}

namespace zlve {

struct AddressRequest {
    QString text;
    QString uf;
    int limit = 10;
    QString batchFile;  // empty: one text; "-": standard input
    bool csvInput = false;
    int threads = 0;  // the batch's searching threads; 0: one a core
    Format format = Format::Table;
};

// The address search's index of the connection's database, made now with a
// progress line when standard error is a terminal and the cache holds none.
// temporaryToo false: none is made in a temporary folder when the cache
// folder cannot be written (zlv::Cancelled instead; the next run would make
// it again). Raises zlv::Error.
QString addressIndexOf(zlv::Connection &connection, bool temporaryToo = true);

// The index of the connection's database (made now, with a progress line
// on a terminal, when the cache holds none), then the search. Returns the
// exit status; errors are reported on io.err.
int runAddress(zlv::Connection &connection, const AddressRequest &request, Io &io);

}  // namespace zlve
