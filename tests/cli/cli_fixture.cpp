// The command line's fixture.
//
// DF: Brasília (CEPs per street) with streets in Asa Sul and the Zona
// Cívico-Administrativa; Taguatinga, whose "Rua das Nações" a Brasília
// search finds (the whole UF); Cruzeiro with one CEP.
// SP: São Paulo (CEPs per street), Parelheiros a district of it (situation
// 2: its streets and neighbourhoods are São Paulo's), Águas de São Pedro
// with one CEP.
// PI: two localities named "Bom Jesus" (a municipality and a district of
// Campo Maior), so a name can be ambiguous.
// Names carry a comma and quotes so that the formats must quote them.
#include "cli_fixture.h"

#include <QCoreApplication>
#include <QDir>
#include <QProcess>
#include <QProcessEnvironment>

#include "zlvOutput.h"
#include "zlveCommand.h"

namespace clifixture {

namespace {
// Builds one small address database on first use and runs the command line against it, either
// inside the test process or as a separate program. fixture() creates the data once and hands the
// same object to each later caller; run and udlPath go through it, so neither needs it prepared.
// Both run and spawn return status, output and error text in a Result, but only run puts --udl in
// front of the arguments: a caller of spawn has to name the data link itself. The database goes
// away with the application object, so nothing may use the fixture after that.
QString u(const char *text) {
    return QString::fromUtf8(text);
}

// Removed with the application, so that a run leaves no folder behind.
zlv::test::Fixture *g_built = nullptr;
// The static pointer in fixture() keeps its old value after this, so a reference obtained earlier
// is dead as well.
void removeFixture() {
    delete g_built;
    g_built = nullptr;
}
}  // namespace

zlv::test::Fixture &fixture() {
    // The lambda runs once, at the first call. Its data is shared, so a change made through the
    // returned reference would be seen by later tests.
    static zlv::test::Fixture *shared = [] {
        auto *f = new zlv::test::Fixture;
        zlv::test::addAllUfs(*f);
        // The last column names the parent locality: 11 belongs to 10, and 14 to 15. Having no
        // parent appears both as null and, in row 12, as 0.
        f->add("LOG_LOCALIDADE",
               {"LOC_NU_SEQUENCIAL", "UFE_SG", "LOC_NO", "CEP", "LOC_IN_SITUACAO",
                "LOC_IN_TIPO_LOCALIDADE", "LOC_NU_SEQUENCIAL_SUB"},
               {{1, "DF", u("Brasília"), "70000000", 1, "M", QVariant()},
                {2, "DF", "Taguatinga", QVariant(), 1, "R", QVariant()},
                {3, "DF", "Cruzeiro", "70640000", 0, "R", QVariant()},
                {10, "SP", u("São Paulo"), QVariant(), 1, "M", QVariant()},
                {11, "SP", "Parelheiros", QVariant(), 2, "D", 10},
                {12, "SP", u("Águas de São Pedro"), "13525000", 0, "M", 0},
                {15, "PI", "Campo Maior", "64280000", 0, "M", QVariant()},
                {13, "PI", "Bom Jesus", "64900000", 0, "M", QVariant()},
                {14, "PI", "Bom Jesus", "64901000", 3, "D", 15}});
        f->add("LOG_BAIRRO", {"BAI_NU_SEQUENCIAL", "UFE_SG", "LOC_NU_SEQUENCIAL", "BAI_NO"},
               {{100, "DF", 1, "Asa Sul"},
                {101, "DF", 1, u("Zona Cívico-Administrativa")},
                {102, "DF", 2, "Taguatinga Norte"},
                {200, "SP", 10, u("Sé")},
                {201, "SP", 10, "Centro"},
                {202, "SP", 10, u("Jardim São Luís")}});
        // The two BAI columns are the neighbourhoods where a street begins and ends, null when
        // there is no second one. Street 2000 goes from 200 to 201 and street 2003 the other way.
        // LOG_NOME repeats type and name joined by a space, so keep the three in step.
        f->add(
            "LOG_LOGRADOURO",
            {"LOG_NU_SEQUENCIAL", "UFE_SG", "LOC_NU_SEQUENCIAL", "BAI_NU_SEQUENCIAL_INI",
             "BAI_NU_SEQUENCIAL_FIM", "LOG_TIPO_LOGRADOURO", "LOG_NO", "LOG_NOME", "CEP"},
            {{1000, "DF", 1, 101, QVariant(), "Eixo", "Monumental", "Eixo Monumental", "70070000"},
             {1001, "DF", 1, 100, 101, "Avenida", u("das Nações"), u("Avenida das Nações"),
              "70200000"},
             {1002, "DF", 2, 102, QVariant(), "Rua", u("das Nações"), u("Rua das Nações"),
              "72100000"},
             {2000, "SP", 10, 200, 201, u("Praça"), u("da Sé"), u("Praça da Sé"), "01001000"},
             {2001, "SP", 10, 201, QVariant(), "Rua", u("São Bento"), u("Rua São Bento"),
              "01010000"},
             {2002, "SP", 10, 202, QVariant(), "Avenida", u("São João"), u("Avenida São João"),
              "01035000"},
             {2003, "SP", 10, 201, 200, "Rua", "Direita", "Rua Direita", "01002000"}});
        // The locality, neighbourhood and street numbers refer to rows added above; renumbering
        // there means changing them here too.
        f->add("LOG_GRANDE_USUARIO",
               {"GRU_NU_SEQUENCIAL", "UFE_SG", "LOC_NU_SEQUENCIAL", "BAI_NU_SEQUENCIAL",
                "LOG_NU_SEQUENCIAL", "GRU_NO", "GRU_ENDERECO", "CEP"},
               {{1, "DF", 1, 101, 1000, u("Palácio do Planalto"), u("Praça dos Três Poderes, s/n"),
                 "70150900"},
                {2, "SP", 10, 200, 2000, u("Catedral da Sé"), u("Praça da Sé, s/n"), "01001900"},
                {3, "SP", 10, 201, 2001, u("Edifício \"Mosteiro\" de São Bento"),
                 u("Rua São Bento, 1"), "01010900"}});
        // Row 3 has a small "s" in UOP_IN_CP where the others have a capital, so both spellings
        // reach the program.
        f->add("LOG_UNID_OPER",
               {"UOP_NU_SEQUENCIAL", "UFE_SG", "LOC_NU_SEQUENCIAL", "BAI_NU_SEQUENCIAL",
                "LOG_NU_SEQUENCIAL", "UOP_NO", "UOP_ENDERECO", "UOP_IN_CP", "CEP"},
               {{1, "DF", 1, 101, 1000, u("AC Central de Brasília"), "Eixo Monumental, 1", "S",
                 "70002970"},
                {2, "SP", 10, 200, 2000, u("AC Sé"), u("Praça da Sé, 10"), "S", "01001970"},
                {3, "SP", 10, 201, 2003, "AGF Direita", "Rua Direita, 5", "s", "01002970"}});
        // Unit 1 has two ranges with a hole: number 1000 lies in neither 1 to 999 nor 1001 to
        // 1999.
        f->add("LOG_FAIXA_UOP", {"UOP_NU_SEQUENCIAL", "FNC_NU_INICIAL", "FNC_NU_FINAL"},
               {{1, 1, 999}, {1, 1001, 1999}, {2, 100, 199}, {3, 1, 50}});
        f->add(
            "LOG_CPC",
            {"CPC_NU_SEQUENCIAL", "UFE_SG", "LOC_NU_SEQUENCIAL", "CPC_NO", "CPC_ENDERECO", "CEP"},
            {{1, "DF", 1, "CPC Vila Planalto", "Rua 1", "70009991"},
             {2, "DF", 1, "CPC Granja do Torto", "Rua 2", "70009992"}});
        f->add("LOG_FAIXA_CPC", {"CPC_NU_SEQUENCIAL", "CPC_NU_INICIAL", "CPC_NU_FINAL"},
               {{1, 1, 100}, {1, 201, 300}, {2, 1, 50}});
        // São Paulo fills both ranges, 01000-000 to 05999-999 and 08000-000 to 08499-999; Brasília
        // leaves the second one null.
        f->add(
            "LOG_FAIXA_LOCALIDADE",
            {"LOC_NU_SEQUENCIAL", "LOC_RAD1_INI", "LOC_SUF1_INI", "LOC_RAD1_FIM", "LOC_SUF1_FIM",
             "LOC_RAD2_INI", "LOC_SUF2_INI", "LOC_RAD2_FIM", "LOC_SUF2_FIM"},
            {{10, "01000", "000", "05999", "999", "08000", "000", "08499", "999"},
             {1, "70000", "001", "70999", "999", QVariant(), QVariant(), QVariant(), QVariant()}});
        // Order 2 is inserted before order 1 on purpose of sorting: only reading by FCB_NU_ORDEM
        // puts 01001 ahead of 01002.
        f->add(
            "LOG_FAIXA_BAIRRO",
            {"BAI_NU_SEQUENCIAL", "FCB_NU_ORDEM", "FCB_RAD_INI", "FCB_SUF_INI", "FCB_RAD_FIM",
             "FCB_SUF_FIM"},
            {{200, 2, "01002", "000", "01002", "999"}, {200, 1, "01001", "000", "01001", "999"}});
        f->add("log_tipo_Logr", {"TipoLogradouro"}, {{"Rua"}, {"Avenida"}, {u("Praça")}, {"Eixo"}});
        f->add("log_controle", {"versao", "data"}, {{"2026.1", "2026-12-01"}});
        f->build();
        // A post routine is a plain function without arguments, so it can reach the fixture only
        // through this global.
        g_built = f;
        qAddPostRoutine(removeFixture);
        return f;
    }();
    return *shared;
}

QString udlPath() {
    return QDir(fixture().dir()).filePath(QStringLiteral("ZLVE.udl"));
}

// Takes raw bytes, so a test can also pass arguments that are not valid UTF-8.
Result run(const QList<QByteArray> &args, bool terminal) {
    fixture();
    zlve::BufferSink out, err;
    zlve::Io io;
    io.out = &out;
    io.err = &err;
    // The sinks are memory buffers, so whether output goes to a terminal has to be told, not
    // detected.
    io.outIsTerminal = terminal;
    QList<QByteArray> all{"--udl", udlPath().toUtf8()};
    all += args;
    Result r;
    r.status = zlve::run(all, fixture().dir(), io);
    r.out = out.data;
    r.err = err.data;
    return r;
}

Result run(const QStringList &args, bool terminal) {
    QList<QByteArray> bytes;
    for (const QString &a : args) bytes << a.toUtf8();
    return run(bytes, terminal);
}

QString programPath() {
    return QDir(qEnvironmentVariable("ZLV_RUNTIME_DIR")).filePath(QStringLiteral("zlve"));
}

Result spawn(const QStringList &args, const QByteArray &input) {
    QProcess p;
    p.start(programPath(), args);
    Result r;
    if (!p.waitForStarted()) return r;
    p.write(input);
    // Signals the end of input; a program that reads to the end would otherwise wait until the
    // time limit.
    p.closeWriteChannel();
    p.waitForFinished(60000);
    // A crash has no exit code of its own, so -2 marks it.
    r.status = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -2;
    r.out = p.readAllStandardOutput();
    r.err = p.readAllStandardError();
    return r;
}

}  // namespace clifixture
