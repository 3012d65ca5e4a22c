// The fixture of the accessibility tests.
#include "a11y_fixture.h"

namespace zlv::test {

namespace {

// Accented texts go through here, so their UTF-8 bytes become the same QString that the harness
// compares with when it looks for a row by its exact text.
QString u(const char *text) {
    return QString::fromUtf8(text);
}

}  // namespace

// One locality with something for every screen: streets, neighbourhoods with
// ranges, a large user, a unit with PO boxes and a community PO box.
void fillAccessibilityFixture(Fixture &f) {
    // Each row lists its values in the order of the column names above it, so a column added or
    // moved must change in every row too.
    f.add("LOG_FAIXA_UF",
          {"UFE_SG", "UFE_NO", "UFE_RAD1_INI", "UFE_SUF1_INI", "UFE_RAD1_FIM", "UFE_SUF1_FIM"},
          {{"DF", "Distrito Federal", "70000", "000", "73699", "999"},
           {"GO", u("Goiás"), "72800", "000", "76799", "999"}});
    // All the neighbourhoods, streets and other places below hang on locality 10; 20 has only this
    // row. The CEP is null in both.
    f.add("LOG_LOCALIDADE",
          {"LOC_NU_SEQUENCIAL", "UFE_SG", "LOC_NO", "CEP", "LOC_IN_SITUACAO",
           "LOC_IN_TIPO_LOCALIDADE"},
          {{10, "DF", u("Brasília"), QVariant(), 1, "M"},
           {20, "GO", u("Goiânia"), QVariant(), 1, "M"}});
    f.add("LOG_FAIXA_LOCALIDADE",
          {"LOC_NU_SEQUENCIAL", "LOC_RAD1_INI", "LOC_SUF1_INI", "LOC_RAD1_FIM", "LOC_SUF1_FIM"},
          {{10, "70000", "001", "72799", "999"}});
    // The harness first picks Asa Sul, then Asa Norte on PICK, and OPEN makes the second row
    // current, so the list needs both.
    f.add("LOG_BAIRRO", {"BAI_NU_SEQUENCIAL", "UFE_SG", "LOC_NU_SEQUENCIAL", "BAI_NO"},
          {{100, "DF", 10, "Asa Sul"}, {101, "DF", 10, "Asa Norte"}});
    // Asa Sul's three ranges run on without a gap, from 70200-000 to 70499-999; Asa Norte has
    // none.
    f.add("LOG_FAIXA_BAIRRO",
          {"BAI_NU_SEQUENCIAL", "FCB_NU_ORDEM", "FCB_RAD_INI", "FCB_SUF_INI", "FCB_RAD_FIM",
           "FCB_SUF_FIM"},
          {{100, 1, "70200", "000", "70299", "999"},
           {100, 2, "70300", "000", "70399", "999"},
           {100, 3, "70400", "000", "70499", "999"}});
    // Street 1000 names two neighbourhoods, 100 and 101, while 1001 leaves the second null. Both
    // CEPs fall in Asa Sul's second range.
    f.add("LOG_LOGRADOURO",
          {"LOG_NU_SEQUENCIAL", "UFE_SG", "LOC_NU_SEQUENCIAL", "BAI_NU_SEQUENCIAL_INI",
           "BAI_NU_SEQUENCIAL_FIM", "LOG_NOME", "LOG_TIPO_LOGRADOURO", "LOG_NO", "CEP"},
          {{1000, "DF", 10, 100, 101, u("Rua das Acácias"), "Rua", u("das Acácias"), "70300500"},
           {1001, "DF", 10, 100, QVariant(), u("Rua dos Ipês"), "Rua", u("dos Ipês"), "70300600"}});
    f.add("LOG_GRANDE_USUARIO",
          {"GRU_NU_SEQUENCIAL", "UFE_SG", "LOC_NU_SEQUENCIAL", "BAI_NU_SEQUENCIAL",
           "LOG_NU_SEQUENCIAL", "GRU_NO", "GRU_ENDERECO", "CEP"},
          {{500, "DF", 10, 100, 1000, "Banco Central do Brasil", u("Rua das Acácias, 1"),
            "70300900"}});
    f.add("LOG_UNID_OPER",
          {"UOP_NU_SEQUENCIAL", "UFE_SG", "LOC_NU_SEQUENCIAL", "BAI_NU_SEQUENCIAL",
           "LOG_NU_SEQUENCIAL", "UOP_NO", "UOP_ENDERECO", "UOP_IN_CP", "CEP"},
          {{1, "DF", 10, 100, 1000, "AC Asa Sul", u("Rua das Acácias, 10"), "S", "70300970"}});
    // Key 1 ties these box numbers to the unit AC Asa Sul above.
    f.add("LOG_FAIXA_UOP", {"UOP_NU_SEQUENCIAL", "FNC_NU_INICIAL", "FNC_NU_FINAL"},
          {{1, 100, 199}});
    f.add("LOG_CPC",
          {"CPC_NU_SEQUENCIAL", "UFE_SG", "LOC_NU_SEQUENCIAL", "CPC_NO", "CPC_ENDERECO", "CEP"},
          {{700, "DF", 10, "CPC Vila Planalto", "Rua Principal", "70300990"}});
    f.add("LOG_FAIXA_CPC", {"CPC_NU_SEQUENCIAL", "CPC_NU_INICIAL", "CPC_NU_FINAL"}, {{700, 1, 50}});
    f.add("log_tipo_Logr", {"TipoLogradouro"}, {{"Avenida"}, {"Rua"}});
}

}  // namespace zlv::test
