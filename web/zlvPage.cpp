#include "zlvPage.h"

namespace zlv::web {

std::optional<PageReply> pageReply(const QString &path, const QUrlQuery &query,
                                   zlv::lookup::Lookup &lookup, const QString &dataVersion) {
    Q_UNUSED(path)
    Q_UNUSED(query)
    Q_UNUSED(lookup)
    Q_UNUSED(dataVersion)
    return std::nullopt;
}

}  // namespace zlv::web
