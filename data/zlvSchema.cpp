// Codes of the address database as the screens show them.
#include "zlvSchema.h"

namespace zlv {

QString localityTypeText(const QString &code) {
    if (code == QLatin1String("M")) return QStringLiteral("Município");
    if (code == QLatin1String("D")) return QStringLiteral("Distrito");
    if (code == QLatin1String("P")) return QStringLiteral("Povoado");
    if (code == QLatin1String("R")) return QStringLiteral("Região Administrativa");
    return QStringLiteral("Não Informado");
}

}  // namespace zlv
