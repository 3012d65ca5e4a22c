// The producer's checks run on an address database converted from Access:
// every reference resolves, every CEP decrypts to 8 digits under the pass
// phrase, and every search key is the key of its row's CEP.
#pragma once

#include <QString>
#include <QStringList>

#include "zlvSettings.h"

namespace zlv::import {

// One line per problem; empty when the database is sound. Without settings
// the CEPs and keys are not checked; without references, the relationships.
QStringList checkDatabase(const QString &dbPath, const Settings *settings, bool references = true);

}  // namespace zlv::import
