// RFC 4180 reading shared by the CSV input and the synthesiser's own lists.
#pragma once

#include <QList>
#include <QString>
#include <QStringList>

namespace zlv::makedb {

// Records of a CSV text, fields as text (quotes removed). Raises zlv::Error
// naming the file for a malformed text.
QList<QStringList> parseCsvText(const QString &content, const QString &fileName);

}  // namespace zlv::makedb
