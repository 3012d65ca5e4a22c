// What scripts rely on from zlve: every option a command's own help offers
// is taken by that command (each synopsis line of `zlve SUBCOMANDO --help`
// is run as it reads, once per option in it and per option of its option
// list, with a value for each placeholder, and zlve must not call the
// option unknown or not its own); each command's CSV has a fixed header
// line, found or not; and CSV quotes what a spreadsheet would read as a
// formula or split as a line.
#include <gtest/gtest.h>

#include <QFile>
#include <QHash>
#include <QRegularExpression>
#include <QTemporaryDir>

#include "cli_fixture.h"

using clifixture::Result;

namespace {

// The subcommands of the general help: the first word of its lines under
// "Subcomandos:".
QStringList subcommands() {
    const Result help = clifixture::spawn({"--help"});
    QStringList names;
    bool inList = false;
    for (const QString &line : QString::fromUtf8(help.out).split('\n')) {
        if (line.startsWith(QLatin1String("Subcomandos:"))) {
            inList = true;
        } else if (inList && line.isEmpty()) {
            break;
        } else if (inList) {
            static const QRegularExpression name(QStringLiteral("^  ([a-z][a-z-]*)"));
            const QRegularExpressionMatch m = name.match(line);
            if (m.hasMatch() && !names.contains(m.captured(1))) names << m.captured(1);
        }
    }
    return names;
}

struct Synopsis {
    QStringList words;    // the words outside brackets, placeholders filled
    QStringList options;  // each option offered, with its value when it takes one
};

}  // namespace

TEST(CliContract, EveryCommandTakesEachOptionItsHelpOffers) {
    QTemporaryDir dir;
    const QString file = dir.filePath("ceps.txt");
    {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("70150900\n");
    }
    // A value for each placeholder the synopses use; the lookups need not
    // find anything, only the options are under test.
    const QHash<QString, QString> values = {
        {"CEP", "70150900"},
        {"UF", "df"},
        {"LOCALIDADE", "brasilia"},
        {"TEXTO", "w3"},
        {"BAIRRO", "asa sul"},
        {"NUMERO", "1500"},
        {"NOME", "correios"},
        {"N", "1"},
        {"TIPO", "Rua"},
        {"ARQUIVO", file},
        {"ARQUIVO|-", file},
        {"PASTA", dir.filePath("destino")},
        {"CAMINHO", dir.filePath("nada")},
        {"ANTIGO", dir.filePath("nada")},
        {"NOVO", dir.filePath("nada")},
        {"F", "jsonl"},
        {"ENDEREÇO", "127.0.0.1"},
        {"127.0.0.1", "127.0.0.1"},
        {"8080", "0"},
        {"10000", "100"},
    };
    static const QRegularExpression token(QStringLiteral("\\[[^\\]]*\\]|\\S+"));
    static const QRegularExpression optionLine(QStringLiteral("^  (--[a-z-]+)(?: (\\S+))?"));
    const QStringList names = subcommands();
    ASSERT_GE(names.size(), 10);
    int tried = 0;
    for (const QString &name : names) {
        SCOPED_TRACE(name.toStdString());
        const Result help = clifixture::spawn({name, "--help"});
        ASSERT_EQ(help.status, 0) << help.err.constData();
        const QStringList lines = QString::fromUtf8(help.out).split('\n');
        QList<Synopsis> synopses;
        QStringList listed;  // the options of the option list, for every synopsis
        bool inSynopsis = true;
        for (const QString &line : lines) {
            const QString text = line.trimmed();
            if (text.isEmpty()) inSynopsis = false;
            const QRegularExpressionMatch listedOption = optionLine.match(line);
            if (listedOption.hasMatch()) {
                const QString value = listedOption.captured(2);
                listed << listedOption.captured(1) + (value.isEmpty() || value.startsWith('(')
                                                          ? QString()
                                                          : ' ' + values.value(value, "1"));
            }
            if (!inSynopsis) continue;
            QString body = text;
            if (body.startsWith(QLatin1String("uso: "))) body = body.mid(5);
            if (body.startsWith(QLatin1String("zlve "))) {
                synopses.append(Synopsis{});
            } else if (synopses.isEmpty()) {
                continue;
            }
            // "zlve serve ..." continues on the next line without "zlve".
            for (auto it = token.globalMatch(body); it.hasNext();) {
                const QString word = it.next().captured(0);
                if (word == QLatin1String("zlve")) continue;
                if (word.startsWith('[')) {
                    const QStringList parts = word.mid(1, word.size() - 2).split(' ');
                    if (!parts[0].startsWith(QLatin1String("--")))
                        continue;  // an optional argument
                    QString option = parts[0];
                    if (parts.size() > 1) option += ' ' + values.value(parts[1], "1");
                    synopses.last().options << option;
                } else {
                    synopses.last().words
                        << (word.startsWith(QLatin1String("--")) ? word : values.value(word, word));
                }
            }
        }
        ASSERT_FALSE(synopses.isEmpty()) << help.out.constData();
        for (const QString &option : listed) {
            if (option != QLatin1String("--help") && option != QLatin1String("-h"))
                synopses.first().options << option;
        }
        for (Synopsis &s : synopses) {
            // A form whose options are its words ("cep --lote ARQUIVO") is run
            // as it is.
            if (s.options.isEmpty() && s.words.join(' ').contains(QLatin1String(" --")))
                s.options << QString();
            for (const QString &option : s.options) {
                // serve runs until stopped: a data link that does not exist
                // ends it once its options are read.
                QStringList args = {"--udl", name == QLatin1String("serve")
                                                 ? dir.filePath("nenhum/ZLVE.udl")
                                                 : clifixture::udlPath()};
                args << s.words;
                if (!option.isEmpty()) args << option.split(' ');
                const Result r = clifixture::spawn(args);
                const QString said = QString::fromUtf8(r.err);
                EXPECT_FALSE(said.contains(QStringLiteral("opção desconhecida")) ||
                             said.contains(QStringLiteral("não serve para")))
                    << "zlve " << args.join(' ').toStdString() << ": " << r.err.constData();
                ++tried;
            }
        }
    }
    EXPECT_GE(tried, 15);
}

// The CSV header line of each command: its columns in this order, whether
// anything is found or not (a script reads them by position).
TEST(CliContract, EachCommandsCsvHasItsFixedHeader) {
    const QString street =
        "tipo,cep,logradouro,nome,endereco,bairro,bairro_final,localidade,uf,tipo_localidade,";
    const QString cep =
        street + "cep_novo,objeto,mudanca,versao_antiga,versao_nova,mensagem,ibge,ddd,siafi";
    const QString unit = "tipo,cep,nome,endereco,bairro,localidade,uf,ibge,ddd,siafi";
    const struct {
        QStringList args;
        QString header;
    } cases[] = {
        {{"cep", "70150900"}, cep},
        {{"cep", "99999999"}, cep},
        {{"logradouro", "pi", "bom jesus", "--numero", "13"},
         street + "ibge,ddd,siafi,subordinacao"},
        {{"logradouro", "df", "brasilia", "zzzzq"}, street + "ibge,ddd,siafi,subordinacao"},
        {{"bairro", "sp", "sao paulo", "centro"},
         "tipo,cep,logradouro,bairro,bairro_final,uf,ibge,ddd,siafi"},
        {{"grande-usuario", "df", "brasilia"}, unit},
        {{"unidade", "df", "brasilia"}, unit + ",caixa_postal,faixas_caixa_postal"},
        {{"caixa-postal", "df", "brasilia", "1500"}, unit + ",caixa_postal_numero"},
        {{"cpc", "df", "brasilia"}, "tipo,cep,nome,endereco,localidade,uf,ibge,ddd,siafi,faixas"},
        {{"faixa", "sp"}, "tipo,uf,localidade,bairro,cep_inicial,cep_final,ibge,ddd,siafi"},
        {{"ufs"}, "uf,nome"},
        {{"localidades", "sp"},
         "numero,localidade,uf,tipo_localidade,subordinacao,cep,ibge,ddd,siafi"},
        {{"bairros", "sp", "sao paulo"}, "numero,bairro,uf"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.args.join(' ').toStdString());
        const Result r = clifixture::run(QStringList(c.args) << "--formato"
                                                             << "csv");
        EXPECT_TRUE(r.status == 0 || r.status == 1) << r.err.constData();
        EXPECT_EQ(QString::fromUtf8(r.out.left(r.out.indexOf('\n'))).remove('\r'), c.header);
    }
    // The batch: its own four columns, then the CEP's.
    QTemporaryDir dir;
    QFile f(dir.filePath("ceps.txt"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("70150900\n");
    f.close();
    const Result batch =
        clifixture::run(QStringList{"cep", "--lote", f.fileName(), "--formato", "csv"});
    EXPECT_EQ(QString::fromUtf8(batch.out.left(batch.out.indexOf('\n'))).remove('\r'),
              "linha,entrada,encontrados,erro," + cep);
}
