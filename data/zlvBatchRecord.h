// One record of a CEP batch (`zlve cep --lote`, the service's POST of a
// list): the line's number, what it held, how many results, the error, and
// the results themselves.
#pragma once

#include <QByteArray>

#include "zlvLookup.h"

namespace zlv::lookup {

// The record of one input line (its bytes without the line end). A line
// that is not UTF-8 or not an 8-digit CEP gets its "erro" and no search;
// a blank line gets neither. `overlong`: the line was cut by the reader.
// Database failures raise zlv::Error.
Row batchRecord(Lookup &lookup, qint64 number, const QByteArray &bytes, bool overlong = false);

}  // namespace zlv::lookup
