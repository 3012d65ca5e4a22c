// `zlve serve`: the lookups over HTTP. Parses the subcommand's options,
// opens one read-only connection a worker thread through the data link,
// and serves until SIGTERM. See docs/zlve.1, "Servir pela rede".
#pragma once

#include <QString>
#include <QStringList>

namespace zlv::server {

// The arguments after "serve"; programDir is where ZLVE.udl and ZLVE.ini
// are looked for. Returns the exit status: 0 after a drain, 2 for a usage
// error, 3 when the database or the address cannot be used.
int serveCommand(const QStringList &args, const QString &programDir);

extern const char kServeHelp[];

}  // namespace zlv::server
