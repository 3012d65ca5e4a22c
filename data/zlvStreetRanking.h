// The order in which the web CEP services list the streets found by a
// name: the street whose name is the text first, then those whose name
// starts with it, then those that contain it (the name with or without its
// type: "Praça da Sé" or "da Sé"); names compared without case
// and accents, the lookup's own order kept within each group.
#pragma once

#include <QList>
#include <QString>

#include "zlvLookup.h"

namespace zlv::lookup {

// The street search's answer for a web client: at most this many rows.
inline constexpr int kMaxRankedStreets = 50;

// The street rows (tipo "logradouro") of `rows`, best matches of `texto`
// first, at most `limit`. Rows of other kinds (large users and units on
// those streets, a single-CEP locality) follow the streets in their order
// while room is left.
QList<Row> rankStreets(const QList<Row> &rows, const QString &texto, int limit = kMaxRankedStreets);

}  // namespace zlv::lookup
