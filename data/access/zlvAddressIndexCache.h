// The address search's index of an address database, kept in the user's
// cache folder by the same rules as the converted Access copies.
#pragma once

#include <QString>
#include <functional>

#include "zlvAccessCache.h"
#include "zlvAddressIndex.h"

namespace zlv::access {

// The index file of the SQLite address database at dbPath, made now when
// the cache folder holds no index of this very file (progress is called
// while it is made, and while another process makes it: then with its
// message). options.progress is not used; pass progress here. Raises
// zlv::Error or zlv::Cancelled.
QString addressIndex(const QString &dbPath, const CacheOptions &options,
                     const std::function<bool(const address::BuildProgress &)> &progress = {});

}  // namespace zlv::access
