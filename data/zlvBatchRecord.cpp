#include "zlvBatchRecord.h"

#include <QStringDecoder>

#include "zlvFields.h"
#include "zlvHistory.h"

namespace zlv::lookup {

Row batchRecord(Lookup &lookup, qint64 number, const QByteArray &bytes, bool overlong) {
    Row record;
    record.values.reserve(5);
    record.values.append({field::linha(), number});
    QStringDecoder decoder(QStringDecoder::Utf8);
    const QString text = decoder(bytes);
    QString error;
    if (decoder.hasError()) {
        error = QStringLiteral("a linha não é texto UTF-8 válido");
    } else if (overlong) {
        error = QStringLiteral("linha longa demais");
    }
    const QString entrada = text.trimmed();
    record.values.append({field::entrada(), entrada});
    QList<Row> results;
    if (error.isEmpty() && !entrada.isEmpty()) {
        try {
            const QString digits = cepDigits(entrada);
            if (digits.size() != 8) {
                error =
                    QStringLiteral("CEP inválido: \"%1\" (um CEP tem oito dígitos)").arg(entrada);
            } else {
                // A CEP the database lacks may be one a later release
                // replaced: the history's answer, not counted as found.
                results = history::rowsOrHistory(lookup, digits);
            }
        } catch (const LookupError &e) {
            error = e.message();
        }
    }
    qint64 found = 0;
    for (const Row &r : results) {
        if (r.tipo != kind::alterado()) ++found;
    }
    record.values.append({field::encontrados(), found});
    record.values.append({field::erro(), error.isEmpty() ? QVariant() : QVariant(error)});
    record.values.append({field::resultados(), QVariant::fromValue(results)});
    return record;
}

}  // namespace zlv::lookup
