// The CEP screen's fixture. The CEPs are chosen so that the examples on the
// screen find something, that one prefix ("700") finds two rows of every
// kind, that "47850" finds only a large user and a community box, and that
// near misses sit beside every hit: a CEP that contains a prefix but does not
// start with it (10320000 beside 032), one that shares all but the last
// digit (34515400 beside 34515410), and a locality without a CEP.
#include "cep_fixture.h"

#include <sqlite3.h>

#include <QFile>

#include "zlvConnection.h"
#include "zlvError.h"

namespace cepfixture {

using K = Kind;

// The expected side of the tests, written by hand beside the records that fill() adds: both hold
// the same CEPs and names, so a record with a CEP added to or changed in one must follow in the
// other. Gama has a null CEP in fill() and therefore no row here.
const QList<Row> &rows() {
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid and callers can loop over it without a copy.
    static const QList<Row> all = {
        {K::Localidade, "70000000", "Brasília"},
        {K::Localidade, "70010000", "Cruzeiro"},
        {K::Localidade, "01000000", "São Paulo"},
        {K::Localidade, "47860000", "Luís Eduardo Magalhães"},
        {K::Localidade, "34500000", "Sabará"},
        {K::Logradouro, "70040010", "Eixo Monumental"},
        {K::Logradouro, "70040020", "Esplanada dos Ministérios"},
        {K::Logradouro, "70150000", "Praça dos Três Poderes"},
        {K::Logradouro, "03201000", "Rua Alfa"},
        {K::Logradouro, "03202000", "Rua Beta"},
        {K::Logradouro, "03300000", "Rua Gama"},
        {K::Logradouro, "10320000", "Rua Delta"},
        {K::Logradouro, "34515410", "Rua Dom Pedro II"},
        {K::Logradouro, "34515400", "Rua Sete de Setembro"},
        {K::Logradouro, "47860100", "Rua Bahia"},
        {K::GrandeUsuario, "70040900", "Ministério da Fazenda"},
        {K::GrandeUsuario, "70040901", "Ministério da Saúde"},
        {K::GrandeUsuario, "70150900", "Palácio do Planalto"},
        {K::GrandeUsuario, "47850900", "Prefeitura Municipal"},
        {K::GrandeUsuario, "03210900", "Hospital do Tatuapé"},
        {K::UnidadeOperacional, "70002970", "AC Central de Brasília"},
        {K::UnidadeOperacional, "70002971", "AGF Esplanada"},
        {K::UnidadeOperacional, "03300970", "AC Tatuapé"},
        {K::CPC, "70009991", "CPC Vila Planalto"},
        {K::CPC, "70009992", "CPC Granja do Torto"},
        {K::CPC, "47850991", "CPC Vila Nova"},
    };
    return all;
}

// Records refer to each other by the numbers written here: large user 4 names locality 4,
// neighbourhood 40 and street 400. Renumbering one means changing every table that points to it.
// The caller builds the fixture afterwards.
void fill(zlv::test::Fixture &f) {
    zlv::test::addAllUfs(f);
    f.add("LOG_LOCALIDADE",
          {"LOC_NU_SEQUENCIAL", "UFE_SG", "LOC_NO", "CEP", "LOC_IN_SITUACAO",
           "LOC_IN_TIPO_LOCALIDADE"},
          {{1, "DF", "Brasília", "70000000", 1, "M"},
           {2, "DF", "Cruzeiro", "70010000", 0, "R"},
           {3, "SP", "São Paulo", "01000000", 1, "M"},
           {4, "BA", "Luís Eduardo Magalhães", "47860000", 1, "M"},
           {5, "MG", "Sabará", "34500000", 1, "M"},
           {6, "DF", "Gama", QVariant(), 1, "R"}});
    // Number 10 is the smallest that a street begins in. The batch test deletes that
    // neighbourhood, which orphans streets 100 to 102 and gives it rows that the join drops.
    f.add("LOG_BAIRRO", {"BAI_NU_SEQUENCIAL", "UFE_SG", "LOC_NU_SEQUENCIAL", "BAI_NO"},
          {{10, "DF", 1, "Zona Cívico-Administrativa"},
           {11, "DF", 1, "Asa Sul"},
           {30, "SP", 3, "Tatuapé"},
           {40, "BA", 4, "Centro"},
           {50, "MG", 5, "Centro"}});
    // LOG_NOME repeats the type and LOG_NO as one text, the form that rows() expects. Only street
    // 101 has a final neighbourhood; the others leave it null.
    f.add("LOG_LOGRADOURO",
          {"LOG_NU_SEQUENCIAL", "UFE_SG", "LOC_NU_SEQUENCIAL", "BAI_NU_SEQUENCIAL_INI",
           "BAI_NU_SEQUENCIAL_FIM", "LOG_TIPO_LOGRADOURO", "LOG_NO", "LOG_NOME", "CEP"},
          {{100, "DF", 1, 10, QVariant(), "Eixo", "Monumental", "Eixo Monumental", "70040010"},
           {101, "DF", 1, 10, 11, "Esplanada", "dos Ministérios", "Esplanada dos Ministérios",
            "70040020"},
           {102, "DF", 1, 10, QVariant(), "Praça", "dos Três Poderes", "Praça dos Três Poderes",
            "70150000"},
           {300, "SP", 3, 30, QVariant(), "Rua", "Alfa", "Rua Alfa", "03201000"},
           {301, "SP", 3, 30, QVariant(), "Rua", "Beta", "Rua Beta", "03202000"},
           {302, "SP", 3, 30, QVariant(), "Rua", "Gama", "Rua Gama", "03300000"},
           {303, "SP", 3, 30, QVariant(), "Rua", "Delta", "Rua Delta", "10320000"},
           {500, "MG", 5, 50, QVariant(), "Rua", "Dom Pedro II", "Rua Dom Pedro II", "34515410"},
           {501, "MG", 5, 50, QVariant(), "Rua", "Sete de Setembro", "Rua Sete de Setembro",
            "34515400"},
           {400, "BA", 4, 40, QVariant(), "Rua", "Bahia", "Rua Bahia", "47860100"}});
    // A large user's CEP is independent of its street's: number 4 has 47850900 on street 400,
    // whose own CEP is 47860100, so the prefix 47850 finds the user but not the street.
    f.add("LOG_GRANDE_USUARIO",
          {"GRU_NU_SEQUENCIAL", "UFE_SG", "LOC_NU_SEQUENCIAL", "BAI_NU_SEQUENCIAL",
           "LOG_NU_SEQUENCIAL", "GRU_NO", "GRU_ENDERECO", "CEP"},
          {{1, "DF", 1, 10, 101, "Ministério da Fazenda", "Esplanada dos Ministérios, Bloco P",
            "70040900"},
           {2, "DF", 1, 10, 101, "Ministério da Saúde", "Esplanada dos Ministérios, Bloco G",
            "70040901"},
           {3, "DF", 1, 10, 102, "Palácio do Planalto", "Praça dos Três Poderes", "70150900"},
           {4, "BA", 4, 40, 400, "Prefeitura Municipal", "Rua Bahia, 1", "47850900"},
           {5, "SP", 3, 30, 300, "Hospital do Tatuapé", "Rua Alfa, 100", "03210900"}});
    f.add("LOG_UNID_OPER",
          {"UOP_NU_SEQUENCIAL", "UFE_SG", "LOC_NU_SEQUENCIAL", "BAI_NU_SEQUENCIAL",
           "LOG_NU_SEQUENCIAL", "UOP_NO", "UOP_ENDERECO", "UOP_IN_CP", "CEP"},
          {{1, "DF", 1, 10, 100, "AC Central de Brasília", "Eixo Monumental, 1", "S", "70002970"},
           {2, "DF", 1, 11, 101, "AGF Esplanada", "Esplanada dos Ministérios, 2", "N", "70002971"},
           {3, "SP", 3, 30, 302, "AC Tatuapé", "Rua Gama, 30", "S", "03300970"}});
    f.add("LOG_CPC",
          {"CPC_NU_SEQUENCIAL", "UFE_SG", "LOC_NU_SEQUENCIAL", "CPC_NO", "CPC_ENDERECO", "CEP"},
          {{1, "DF", 1, "CPC Vila Planalto", "Rua 1", "70009991"},
           {2, "DF", 1, "CPC Granja do Torto", "Rua 2", "70009992"},
           {3, "BA", 4, "CPC Vila Nova", "Rua 3", "47850991"}});
}

// Compares plain digits, never stored keys, so the expectation does not depend on the key encoding
// it helps to check. Digits must come without the hyphen; an empty text gives all rows of the
// kind, and no match gives an empty list.
QStringList cepsStartingWith(Kind kind, const QString &digits) {
    QStringList out;
    for (const Row &r : rows()) {
        // The hyphen goes in only after the match: 34515410 becomes 34515-410.
        if (r.kind == kind && r.cep.startsWith(digits)) out << r.cep.left(5) + "-" + r.cep.mid(5);
    }
    // With equal lengths and the hyphen in a fixed place, text order is also numeric order.
    out.sort();
    return out;
}

WritableCopy::WritableCopy(const QString &from, const QString &to) {
    // QFile::copy does not overwrite, so an earlier copy has to go first. The two paths must
    // differ, or the source itself would be deleted.
    QFile::remove(to);
    if (!QFile::copy(from, to)) throw zlv::Error("cannot copy " + from + " to " + to);
    // The copy inherits the source's permissions. From a write-protected source SQLite could open
    // it for reading only, and the first change would fail.
    QFile(to).setPermissions(QFile::ReadOwner | QFile::WriteOwner);
    if (sqlite3_open_v2(QFile::encodeName(to).constData(), &m_db, SQLITE_OPEN_READWRITE, nullptr) !=
        SQLITE_OK) {
        throw zlv::Error("cannot open " + to);
    }
    // Collations and functions belong to one connection, so they must be registered before exec()
    // runs a statement that needs them.
    zlv::Connection::registerExtensions(m_db);
}

// Closing ends this connection's hold on the file; the tests leave the object's scope before they
// open the same copy through zlv::Connection.
WritableCopy::~WritableCopy() {
    sqlite3_close(m_db);
}

// Without an explicit transaction each statement commits on its own, so changes made before a
// failing one remain. Result rows are discarded.
void WritableCopy::exec(const QString &sql) {
    char *message = nullptr;
    if (sqlite3_exec(m_db, sql.toUtf8().constData(), nullptr, nullptr, &message) != SQLITE_OK) {
        // SQLite may leave the message null, for instance when memory runs out; the connection's
        // last error then serves instead.
        const QString text = QString::fromUtf8(message ? message : sqlite3_errmsg(m_db));
        // The text is already copied into the QString, and the buffer must be released before the
        // throw leaves the function. Freeing null does nothing.
        sqlite3_free(message);
        throw zlv::Error(text + " (" + sql + ")");
    }
}

}  // namespace cepfixture
