#!/usr/bin/env python3
"""The lookup page in a real browser: Debian's Chromium, headless, driven by
chromedriver through Selenium, against `zlve serve` on a small database
written by the producer tool. The scenarios, run in this order on one server
and one browser (and one without scripts), all of them unless named:

  cep       a CEP typed and Enter gives the rows `zlve cep` gives, the CEP
            shown as NNNNN-NNN, focus on the results; a prefix; a CEP that
            is not there says so; the page's own requests break no rule of
            its Content-Security-Policy (no console error)
  pickers   a street search through the UF and locality pickers, typed
            without case or accents, then the streets of a neighbourhood,
            both as `zlve` answers them
  noscript  with scripts off, the plain form asks GET /?cep= and the server
            answers with the table, the data's text escaped
  endereco  the address box suggests as one types, says what it corrected,
            picks by keyboard; without scripts its plain form is answered
  keyboard  from the address bar to a result and its CEP copied, with the
            keyboard alone
  csv       the table's CSV download, byte for byte the desktop export's
            form (BOM, ";", CRLF, quoting)
  origin    a page of another origin reads the answers' X-Zelvaro-Dados and
            ETag (Access-Control-Expose-Headers), and the codes of a CEP
  focus     every place the keyboard reaches, before and after a search,
            draws a focus ring of at least 3:1 against each background
            around it (WCAG 2.2, 1.4.11)
  historico a CEP of the release before, which the CEP history knows: the
            page says what replaced it, with a link that searches it
  error     a server that can no longer read its database: the page says so
            (last: it breaks the run's database)

  test_page.py [SCENARIO...] --zlve PROGRAM --makedb PROGRAM [--sanitize ON]

Exit status 77 (a skip for CTest) with a line saying why in the sanitizer
build, where the browser waits on a slowed server.
"""

import argparse
import csv
import json
import os
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time
import urllib.error
import urllib.request

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from zlvtest import check, fail, free_port, skip, write_database  # noqa: E402

# ---- the test data ------------------------------------------------------------

# A street whose name holds the CSV separator, quotes and HTML markup.
ODD_STREET = 'Rua "Treze"; de <b>Maio</b> & Cia'

TABLES = {
    "LOG_FAIXA_UF": (
        "UFE_SG,UFE_NO,UFE_RAD1_INI,UFE_SUF1_INI,UFE_RAD1_FIM,UFE_SUF1_FIM,"
        "UFE_RAD2_INI,UFE_SUF2_INI,UFE_RAD2_FIM,UFE_SUF2_FIM",
        [
            ["AC", "Acre", "69900", "000", "69999", "999", "", "", "", ""],
            ["SP", "São Paulo", "01000", "000", "19999", "999", "", "", "", ""],
        ],
    ),
    "LOG_LOCALIDADE": (
        "LOC_NU_SEQUENCIAL,UFE_SG,LOC_NO,LOC_NOSUB,CEP,LOC_IN_SITUACAO,"
        "LOC_IN_TIPO_LOCALIDADE,LOC_NU_SEQUENCIAL_SUB",
        [
            ["7", "AC", "Bujari", "", "", "1", "M", ""],
            ["9668", "SP", "São Paulo", "", "", "1", "M", ""],
            ["9700", "SP", "Santo Expedito", "", "19190000", "0", "M", ""],
        ],
    ),
    "LOG_BAIRRO": (
        "BAI_NU_SEQUENCIAL,UFE_SG,LOC_NU_SEQUENCIAL,BAI_NO,BAI_NO_ABREV",
        [
            ["1", "SP", "9668", "Sé", "Sé"],
            ["2", "SP", "9668", "Bela Vista", "B Vista"],
            ["3", "AC", "7", "Centro", "Centro"],
        ],
    ),
    "LOG_LOGRADOURO": (
        "LOG_NU_SEQUENCIAL,UFE_SG,LOC_NU_SEQUENCIAL,BAI_NU_SEQUENCIAL_INI,"
        "BAI_NU_SEQUENCIAL_FIM,LOG_NOME,LOG_TIPO_LOGRADOURO,LOG_NO,LOG_STATUS_TIPO_LOG,CEP",
        [
            ["1", "SP", "9668", "1", "", "Praça da Sé", "Praça", "da Sé", "S", "01001000"],
            ["2", "SP", "9668", "1", "", "Rua Direita", "Rua", "Direita", "S", "01002000"],
            ["3", "SP", "9668", "2", "", ODD_STREET, "Rua", ODD_STREET[4:], "S", "01318000"],
            ["4", "AC", "7", "3", "", "Rua das Seriemas", "Rua", "das Seriemas", "S", "69934490"],
        ],
    ),
    "LOG_CPC": ("CPC_NU_SEQUENCIAL,UFE_SG,LOC_NU_SEQUENCIAL,CPC_NO,CPC_ENDERECO,CPC_TIPO,CPC_ABRANGENCIA,CEP", []),
    "LOG_FAIXA_BAIRRO": ("BAI_NU_SEQUENCIAL,FCB_NU_ORDEM,FCB_RAD_INI,FCB_SUF_INI,FCB_RAD_FIM,FCB_SUF_FIM", []),
    "LOG_FAIXA_CPC": ("CPC_NU_SEQUENCIAL,CPC_NU_INICIAL,CPC_NU_FINAL", []),
    "LOG_FAIXA_LOCALIDADE": (
        "LOC_NU_SEQUENCIAL,LOC_RAD1_INI,LOC_SUF1_INI,LOC_RAD1_FIM,LOC_SUF1_FIM,"
        "LOC_RAD2_INI,LOC_SUF2_INI,LOC_RAD2_FIM,LOC_SUF2_FIM",
        [],
    ),
    "LOG_FAIXA_UOP": ("UOP_NU_SEQUENCIAL,FNC_NU_INICIAL,FNC_NU_FINAL", [["1", "1", "500"]]),
    "LOG_GRANDE_USUARIO": (
        "GRU_NU_SEQUENCIAL,UFE_SG,LOC_NU_SEQUENCIAL,BAI_NU_SEQUENCIAL,LOG_NU_SEQUENCIAL,GRU_NO,GRU_ENDERECO,CEP",
        [["1", "SP", "9668", "1", "1", "Catedral da Sé", "Praça da Sé, s/n", "01001900"]],
    ),
    "LOG_UNID_OPER": (
        "UOP_NU_SEQUENCIAL,UFE_SG,LOC_NU_SEQUENCIAL,BAI_NU_SEQUENCIAL,LOG_NU_SEQUENCIAL,"
        "UOP_NO,UOP_ENDERECO,UOP_IN_CP,CEP",
        [["1", "SP", "9668", "1", "1", "AC Sé", "Praça da Sé, 100", "S", "01001970"]],
    ),
    "log_tipo_Logr": ("TipoLogradouro", [["Praça"], ["Rua"]]),
    "log_controle": ("versao,data", [["2024.1", "2024-01-31"]]),
}
DATA_VERSION = "2024.1"


def make_database(makedb, work, name="dados", tables=None):
    return write_database(makedb, os.path.join(work, "csv-" + name), os.path.join(work, name), tables or TABLES)


class Server:
    def __init__(self, zlve, data, work):
        self.zlve = zlve
        self.udl = os.path.join(data, "ZLVE.udl")
        self.log = open(os.path.join(work, "serve.log"), "w")
        for _ in range(3):  # a port taken between the choice and the bind: another one
            self.port = free_port()
            self.base = f"http://127.0.0.1:{self.port}"
            self.proc = subprocess.Popen(
                [zlve, "serve", "--endereco", "127.0.0.1", "--porta", str(self.port), "--tarefas", "2",
                 "--udl", self.udl, "--silencioso"],
                stdout=self.log, stderr=subprocess.STDOUT)
            if self.wait_ready():
                return
        fail(f"zlve serve did not start:\n{self.output()}")

    def wait_ready(self):
        deadline = time.time() + 15
        while time.time() < deadline:
            if self.proc.poll() is not None:
                return False
            try:
                with urllib.request.urlopen(self.base + "/saude", timeout=1):
                    return True
            except (OSError, urllib.error.URLError):
                time.sleep(0.05)
        return False

    def output(self):
        self.log.flush()
        return open(self.log.name).read()

    def stop(self):
        if self.proc.poll() is None:
            self.proc.send_signal(signal.SIGTERM)
            try:
                self.proc.wait(timeout=10)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()

    def cli(self, *args):
        """zlve's own answer, as JSON rows."""
        run = subprocess.run([self.zlve, "--udl", self.udl, "--formato", "json", *args],
                             capture_output=True, text=True)
        check(run.returncode in (0, 1), f"zlve {' '.join(args)} failed: {run.stderr}")
        return json.loads(run.stdout) if run.stdout.strip() else []

    def get(self, path):
        with urllib.request.urlopen(self.base + path, timeout=5) as r:
            return r.status, dict(r.headers), r.read()


# ---- the browser ------------------------------------------------------------------


_browsers = {}


def browser(work, scripts=True):
    """The run's browser with (or without) scripts, started on first use and
    shared by the scenarios; its console is emptied for the next one."""
    if scripts in _browsers:
        driver = _browsers[scripts]
        driver.get_log("browser")
        return driver
    try:
        from selenium import webdriver
        from selenium.webdriver.chrome.service import Service
    except ImportError:
        fail("python3-selenium is missing (scripts/install-deps installs it)")
    chromium = shutil.which("chromium")
    driver_path = shutil.which("chromedriver")
    check(chromium and driver_path, "chromium or chromedriver is not on PATH (scripts/install-deps installs them)")
    options = webdriver.ChromeOptions()
    options.binary_location = chromium
    for flag in ("--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
                 "--disable-background-networking", "--disable-component-update", "--disable-sync",
                 "--window-size=1100,900"):
        options.add_argument(flag)
    options.add_argument("--user-data-dir=" + tempfile.mkdtemp(prefix="chromium-", dir=work))
    # The sandbox. Chromium's cannot start as root, so the test run as root
    # (a container's) runs it without. Anyone else keeps it, and uses the
    # setuid helper of Debian's chromium-sandbox (scripts/install-deps) rather
    # than user namespaces: the one sandbox that also starts on a machine that
    # refuses them ("No usable sandbox!"), so every machine runs the same one.
    if os.geteuid() == 0:
        options.add_argument("--no-sandbox")
    else:
        helper = "/usr/lib/chromium/chrome-sandbox"
        st = os.stat(helper) if os.path.exists(helper) else None
        check(st is not None and st.st_uid == 0 and st.st_mode & 0o4000,
              f"{helper} is not there setuid root: Chromium has no sandbox where user namespaces are "
              "refused (package chromium-sandbox; scripts/install-deps installs it)")
        options.add_argument("--disable-namespace-sandbox")
    downloads = os.path.join(work, "downloads")
    os.makedirs(downloads, exist_ok=True)
    prefs = {"download.default_directory": downloads, "download.prompt_for_download": False}
    if not scripts:
        prefs["profile.managed_default_content_settings.javascript"] = 2
    options.add_experimental_option("prefs", prefs)
    options.set_capability("goog:loggingPrefs", {"browser": "ALL"})
    driver = webdriver.Chrome(service=Service(driver_path), options=options)
    driver.set_page_load_timeout(15)
    driver.execute_cdp_cmd("Browser.setDownloadBehavior", {"behavior": "allow", "downloadPath": downloads})
    driver.downloads = downloads
    _browsers[scripts] = driver
    return driver


def quit_browsers():
    for driver in _browsers.values():
        driver.quit()
    _browsers.clear()


def wait_for(what, condition, within=8.0):
    deadline = time.time() + within
    while True:
        value = condition()
        if value:
            return value
        if time.time() > deadline:
            fail(f"waited {within:.0f} s for {what}")
        time.sleep(0.05)


def by_id(driver, name):
    return driver.find_element("id", name)


def count_text(driver):
    return by_id(driver, "contagem").text


def searches(driver):
    return int(by_id(driver, "resultado").get_attribute("data-pesquisas") or 0)


def wait_count(driver, before):
    """The count line once the search after `before` searches has ended."""
    wait_for("the search's end", lambda: searches(driver) > before)
    return count_text(driver)


def tables(driver):
    """Each result table as (title, [column titles], [[cells]]), in page order."""
    return driver.execute_script("""
        return Array.from(document.querySelectorAll('#tabelas section.grupo')).map(s => [
          s.querySelector('h3').textContent,
          Array.from(s.querySelectorAll('thead th')).map(th => th.textContent),
          Array.from(s.querySelectorAll('tbody tr')).map(tr =>
            Array.from(tr.cells).map(td => td.firstChild ? td.firstChild.textContent : ''))]);""")


def plain(value):
    """A field's text as the tables and the CSV show it."""
    if value is None:
        return ""
    if value is True:
        return "sim"
    if value is False:
        return "não"
    if isinstance(value, list):
        return " ".join(f"{r['inicial']}-{r['final']}" for r in value)
    return str(value)


def expected_tables(server, rows, consulta="cep"):
    """The tables the page should show for the CLI's rows: one per kind in
    the order of /pagina/colunas.json, the columns some row of it holds."""
    _, _, body = server.get("/pagina/colunas.json")
    out = []
    for g in json.loads(body):
        inside = [r for r in rows if ("faixa" if consulta == "faixas" else r.get("tipo")) == g["id"]]
        if not inside:
            continue
        columns = [(f, t) for f, t in g["colunas"] if any(f in r for r in inside)]
        out.append([f"{g['titulo']} ({len(inside)})", [t for _, t in columns],
                    [[plain(r.get(f)) for f, _ in columns] for r in inside]])
    return out


def codes_lines(driver):
    """The municipality codes' line under each result table ('' for none)."""
    return driver.execute_script("""
        return Array.from(document.querySelectorAll('#tabelas section.grupo')).map(s => {
          const p = s.querySelector('p.codigos');
          return p ? p.textContent : '';
        });""")


def expected_codes(rows):
    """The line the page should show under each kind's table for the CLI's rows."""
    out = []
    for kind in dict.fromkeys(r.get("tipo") for r in rows):
        seen = {}
        for r in rows:
            if r.get("tipo") == kind and r.get("ibge") and r["ibge"] not in seen:
                seen[r["ibge"]] = r
        if len(seen) == 1:
            r = next(iter(seen.values()))
            out.append(f"Código do município: IBGE {r['ibge']} · DDD {r['ddd']}")
        elif seen:
            out.append("Códigos dos municípios: " + "; ".join(
                f"{r['localidade']}/{r['uf']}: IBGE {r['ibge']} · DDD {r['ddd']}" for r in list(seen.values())[:10]))
        else:
            out.append("")
    return out


def console_errors(driver):
    return [e for e in driver.get_log("browser") if e.get("level") == "SEVERE"
            or "Content Security Policy" in e.get("message", "")]


def no_console_error(driver):
    errors = console_errors(driver)
    check(not errors, f"the browser's console has errors: {errors}")


def type_into(element, text):
    from selenium.webdriver.common.keys import Keys
    element.send_keys(Keys.CONTROL, "a")
    element.send_keys(Keys.DELETE)
    element.send_keys(text)


# ---- the scenarios -------------------------------------------------------------------


def scenario_cep(server, work):
    from selenium.webdriver.common.keys import Keys
    status, headers, _ = server.get("/")
    check(status == 200, f"GET / gave {status}")
    csp = {k.lower(): v for k, v in headers.items()}.get("content-security-policy", "")
    check("default-src 'self'" in csp, f"GET / has no strict Content-Security-Policy: {csp!r}")
    d = browser(work)
    d.get(server.base + "/")
    check(d.title.startswith("Zelvaro"), f"the page's title is {d.title!r}")
    check(by_id(d, "versao").text.startswith(DATA_VERSION), f"the foot shows version {by_id(d, 'versao').text!r}")
    wait_for("the UF picker's list", lambda: d.execute_script("return document.getElementById('painel-local').hidden === false"))
    for typed, digits, shown in (("01001-000", "01001000", "01001-000"), ("01001000", "01001000", "01001-000"),
                                 ("013", "013", "013")):
        cep = by_id(d, "cep")
        type_into(cep, typed)
        before = searches(d)
        cep.send_keys(Keys.ENTER)
        count = wait_count(d, before)
        rows = server.cli("cep", digits)
        check(rows, f"the fixture has no rows for {digits}")
        want = expected_tables(server, rows)
        got = tables(d)
        check(got == want, f"CEP {typed!r}: the page shows\n{got}\nzlve gives\n{want}")
        n = len(rows)
        check(count.startswith(f"{n} resultado"), f"CEP {typed!r}: the count line says {count!r}, zlve found {n}")
        check(by_id(d, "cep").get_attribute("value") == shown,
              f"CEP {typed!r} stands as {by_id(d, 'cep').get_attribute('value')!r}, not {shown!r}")
        check(d.switch_to.active_element.get_attribute("id") == "resultado", "the focus is not on the results")
        check(codes_lines(d) == expected_codes(rows),
              f"CEP {typed!r}: the codes under the tables are {codes_lines(d)}, not {expected_codes(rows)}")
    type_into(by_id(d, "cep"), "99999999")
    before = searches(d)
    by_id(d, "cep").send_keys(Keys.ENTER)
    count = wait_count(d, before)
    check(count.startswith("Nada encontrado"), f"a CEP not in the data says {count!r}")
    check(tables(d) == [], "a CEP not in the data left tables behind")
    check(by_id(d, "contagem").get_attribute("role") == "status", "the count line is no live region")
    # The 404 of a CEP not found is the API's answer, which the console
    # reports as a failed load: that one is expected, nothing else.
    errors = [e for e in console_errors(d) if "/v1/cep/99999999" not in e.get("message", "")]
    check(not errors, f"the browser's console has errors: {errors}")


# The release before the page's database: the street of Bujari had another
# CEP. The CEP history of the page's server knows it.
OLD_CEP, NEW_CEP = "69934400", "69934490"


def older_tables():
    tables = dict(TABLES)
    header, rows = TABLES["LOG_LOGRADOURO"]
    tables["LOG_LOGRADOURO"] = (header, [r[:-1] + [OLD_CEP] if r[-1] == NEW_CEP else r for r in rows])
    tables["log_controle"] = ("versao,data", [["2023.2", "2023-12-31"]])
    return tables


def scenario_historico(server, work):
    """A CEP of the release before: the sentence of the CEP history, and a
    link that searches the new CEP."""
    from selenium.webdriver.common.keys import Keys
    d = browser(work)
    d.get(server.base + "/")
    type_into(by_id(d, "cep"), OLD_CEP)
    before = searches(d)
    by_id(d, "cep").send_keys(Keys.ENTER)
    count = wait_count(d, before)
    want = f"Este CEP foi alterado para 69934-490 (versão {DATA_VERSION})"
    check(count.startswith(want), f"an old CEP says {count!r}, not {want!r}")
    check("Rua das Seriemas" in count, f"an old CEP's sentence lacks the new address: {count!r}")
    links = d.find_elements("css selector", "#tabelas a")
    check(len(links) == 1 and links[0].get_attribute("href").endswith(f"/?cep={NEW_CEP}"),
          f"the link to the new CEP is {[a.get_attribute('href') for a in links]}")
    links[0].click()
    wait_for("the new CEP's rows", lambda: "1 resultado" in by_id(d, "contagem").text)
    check(by_id(d, "cep").get_attribute("value") == "69934-490", "the link did not search the new CEP")
    check(not console_errors(d), f"the browser's console has errors: {console_errors(d)}")


def pick(d, field, typed, label):
    """Types into a picker and takes the option the list then offers first."""
    from selenium.webdriver.common.keys import Keys
    box = by_id(d, field)
    box.click()
    type_into(box, typed)
    first = wait_for(f"the {field} list for {typed!r}", lambda: d.execute_script(
        "const l = document.getElementById(arguments[0] + '-lista');"
        "return !l.hidden && l.firstElementChild ? l.firstElementChild.textContent : '';", field))
    check(first == label, f"{field} {typed!r}: the list offers {first!r} first, not {label!r}")
    box.send_keys(Keys.ENTER)
    check(box.get_attribute("value") == label, f"{field}: picked {box.get_attribute('value')!r}")


def scenario_pickers(server, work):
    from selenium.webdriver.common.keys import Keys
    from selenium.webdriver.support.ui import Select
    d = browser(work)
    d.get(server.base + "/")
    wait_for("the UF list", lambda: d.execute_script("return document.getElementById('painel-local').hidden === false"))
    Select(by_id(d, "consulta")).select_by_value("logradouro")
    pick(d, "uf", "sao", "SP — São Paulo")
    pick(d, "localidade", "SAO PAU", "São Paulo")
    texto = by_id(d, "texto")
    texto.send_keys("direita")
    texto.send_keys(Keys.ENTER)
    count = wait_count(d, 0)
    rows = server.cli("logradouro", "SP", "São Paulo", "direita")
    check(rows, "the fixture has no street 'direita'")
    want = expected_tables(server, rows, "logradouro")
    check(tables(d) == want, f"street search: the page shows\n{tables(d)}\nzlve gives\n{want}")
    check(count.startswith(f"{len(rows)} resultado"), f"street search: the count line says {count!r}")

    Select(by_id(d, "consulta")).select_by_value("bairro")
    pick(d, "bairro", "se", "Sé")
    before = searches(d)
    by_id(d, "bairro").send_keys(Keys.ENTER)
    wait_count(d, before)
    rows = server.cli("bairro", "SP", "São Paulo", "Sé")
    check(rows, "the fixture has no streets in Sé")
    want = expected_tables(server, rows, "bairro")
    check(tables(d) == want, f"neighbourhood streets: the page shows\n{tables(d)}\nzlve gives\n{want}")
    no_console_error(d)


def scenario_noscript(server, work):
    from selenium.webdriver.common.keys import Keys
    d = browser(work, scripts=False)
    d.get(server.base + "/")
    check(not by_id(d, "painel-local").is_displayed(), "without scripts the locality form is shown")
    cep = by_id(d, "cep")
    cep.send_keys("01318-000")
    cep.send_keys(Keys.ENTER)
    wait_for("the server's answer", lambda: "cep=" in d.current_url)
    check(d.current_url.endswith("/?cep=01318-000"), f"the plain form went to {d.current_url}")
    count = count_text(d)
    check(count.startswith("1 resultado"), f"the plain answer's count line says {count!r}")
    cells = [td.text for td in d.find_elements("css selector", "#tabelas tbody td")]
    check(ODD_STREET in cells, f"the street's name is not shown as it is: {cells}")
    check(not d.find_elements("css selector", "#tabelas b"), "the data's markup became markup")
    check(by_id(d, "cep").get_attribute("value") == "01318-000", "the plain answer lost the CEP typed")
    want = expected_codes(server.cli("cep", "01318000"))
    check(codes_lines(d) == want, f"the plain answer's codes are {codes_lines(d)}, not {want}")
    no_console_error(d)
    # Typed markup comes back as text, never as markup (a 400 answer,
    # which the console reports as such).
    d.get(server.base + '/?cep=%22%3E%3Cb%3Ex')
    check(not d.find_elements("css selector", "b"), "the CEP typed became markup")
    check(by_id(d, "cep").get_attribute("value") == '"><b>x', "the typed CEP was not kept as text")
    check("CEP" in count_text(d), f"a malformed CEP says {count_text(d)!r}")


def scenario_endereco(server, work):
    """The address box: typing suggests (debounced) the candidates of
    /v1/enderecos in its listbox, says what was corrected, the arrows and
    Enter pick one and the page shows it; without scripts the same form asks
    GET /?endereco= and the server writes the table."""
    from selenium.webdriver.common.keys import Keys
    d = browser(work)
    d.get(server.base + "/")
    box = by_id(d, "endereco")
    check(box.get_attribute("role") == "combobox", "the address box is no combobox")
    box.send_keys("rua direita sao paolo")
    options = wait_for("the suggestions", lambda: d.find_elements("css selector", "#endereco-lista [role=option]"))
    first = options[0].text
    check("Rua Direita" in first and "01002-000" in first, f"the first suggestion is {first!r}")
    check(box.get_attribute("aria-expanded") == "true", "the open list is not announced")
    hint = by_id(d, "endereco-correcao").text
    check(hint.startswith("Você quis dizer Rua Direita"), f"the correction says {hint!r}")
    box.send_keys(Keys.ARROW_DOWN)
    check(box.get_attribute("aria-activedescendant") == options[0].get_attribute("id"),
          "the arrow does not move to the first suggestion")
    box.send_keys(Keys.ENTER)
    wait_for("the chosen address's page", lambda: "endereco=" in d.current_url)
    cells = wait_for("the table", lambda: [td.text for td in d.find_elements("css selector", "#tabelas tbody td")])
    check("01002-000" in cells, f"the chosen address's table shows {cells}")
    no_console_error(d)
    # Without scripts: the plain form.
    n = browser(work, scripts=False)
    n.get(server.base + "/")
    plain = by_id(n, "endereco")
    plain.send_keys("praca da se sao paulo")
    plain.send_keys(Keys.ENTER)
    wait_for("the server's answer", lambda: "endereco=" in n.current_url)
    cells = [td.text for td in n.find_elements("css selector", "#tabelas tbody td")]
    check("01001-000" in cells, f"the plain answer shows {cells}")
    check(by_id(n, "endereco").get_attribute("value") == "praca da se sao paulo",
          "the plain answer lost the address typed")


def scenario_keyboard(server, work):
    from selenium.webdriver.common.action_chains import ActionChains
    from selenium.webdriver.common.keys import Keys
    d = browser(work)
    d.get(server.base + "/")
    wait_for("the script", lambda: d.execute_script("return document.getElementById('painel-local').hidden === false"))
    keys = ActionChains(d)
    # From the address bar the first Tab enters the page: the skip link,
    # then the CEP box.
    keys.send_keys(Keys.TAB).perform()
    check(d.switch_to.active_element.get_attribute("class") == "pular", "the first Tab is not the skip link")
    keys.send_keys(Keys.TAB).perform()
    check(d.switch_to.active_element.get_attribute("id") == "cep", "the second Tab is not the CEP box")
    ActionChains(d).send_keys("01001000").send_keys(Keys.ENTER).perform()
    wait_count(d, 0)
    check(d.switch_to.active_element.get_attribute("id") == "resultado", "the focus did not go to the results")
    ActionChains(d).send_keys(Keys.TAB).perform()
    button = d.switch_to.active_element
    check(button.get_attribute("class") == "copiar", f"Tab from the results reaches {button.tag_name}, not a copy button")
    label = button.get_attribute("aria-label")
    check(label.startswith("Copiar o CEP 01001-"), f"the copy button is labelled {label!r}")
    ActionChains(d).send_keys(Keys.ENTER).perform()
    notice = wait_for("the copy notice", lambda: by_id(d, "aviso").text)
    check(notice == f"CEP {label[len('Copiar o CEP '):]} copiado.", f"the copy says {notice!r}")
    no_console_error(d)


# The focused element's ring: its colour and width, and the background at
# the middle of the ring's band on each side (what is drawn there, the
# element itself when the ring lies inside it).
RING = """
const el = document.activeElement;
el.scrollIntoView({block: 'center'});
const cs = getComputedStyle(el);
const w = parseFloat(cs.outlineWidth) || 0, o = parseFloat(cs.outlineOffset) || 0;
const r = el.getBoundingClientRect();
const d = o + w / 2;
const points = [[r.left + r.width / 2, r.top - d], [r.left + r.width / 2, r.bottom + d],
                [r.left - d, r.top + r.height / 2], [r.right + d, r.top + r.height / 2]];
const backgrounds = points.map(([x, y]) => {
  for (const e of document.elementsFromPoint(x, y)) {
    const b = getComputedStyle(e).backgroundColor;
    if (b !== 'transparent' && !/^rgba\\(.*,\\s*0\\)$/.test(b)) return b;
  }
  return getComputedStyle(document.documentElement).backgroundColor;
});
return {name: el.id || el.className || el.tagName, style: cs.outlineStyle, color: cs.outlineColor,
        width: w, backgrounds};
"""


def luminance(css):
    """Relative luminance of an rgb()/rgba() colour (WCAG 2.2)."""
    parts = [float(p) for p in css[css.index("(") + 1:css.index(")")].split(",")[:3]]

    def channel(c):
        c /= 255
        return c / 12.92 if c <= 0.04045 else ((c + 0.055) / 1.055) ** 2.4

    r, g, b = (channel(c) for c in parts)
    return 0.2126 * r + 0.7152 * g + 0.0722 * b


def contrast(a, b):
    la, lb = sorted((luminance(a), luminance(b)), reverse=True)
    return (la + 0.05) / (lb + 0.05)


def scenario_focus(server, work):
    from selenium.webdriver.common.action_chains import ActionChains
    from selenium.webdriver.common.keys import Keys
    d = browser(work)
    d.get(server.base + "/")
    wait_for("the script", lambda: d.execute_script("return document.getElementById('painel-local').hidden === false"))
    seen = {}

    def walk(limit):
        for _ in range(limit):
            ActionChains(d).send_keys(Keys.TAB).perform()
            if d.execute_script("return document.activeElement === document.body"):
                break
            ring = d.execute_script(RING)
            seen.setdefault(ring["name"], ring)

    walk(40)
    by_id(d, "cep").click()
    type_into(by_id(d, "cep"), "01001")
    before = searches(d)
    by_id(d, "cep").send_keys(Keys.ENTER)
    wait_count(d, before)
    walk(40)
    for name in ("pular", "cep", "uf", "copiar", "csv"):
        check(name in seen, f"the keyboard never reached {name!r}: {sorted(seen)}")
    for name, ring in seen.items():
        check(ring["style"] not in ("none", "hidden") and ring["width"] >= 2,
              f"{name!r} shows no focus ring: {ring}")
        for background in ring["backgrounds"]:
            ratio = contrast(ring["color"], background)
            check(ratio >= 3, f"{name!r}: the ring {ring['color']} on {background} has a contrast of {ratio:.2f}")


def scenario_origin(server, work):
    # A page of another origin: a plain file served by Python's own server
    # on another port of the same address.
    site = os.path.join(work, "outra-origem")
    os.makedirs(site, exist_ok=True)
    with open(os.path.join(site, "index.html"), "w", encoding="utf-8") as f:
        f.write("<!DOCTYPE html><title>outra origem</title>")
    other = None
    for _ in range(3):
        port = free_port()
        other = subprocess.Popen([sys.executable, "-m", "http.server", "--bind", "127.0.0.1", str(port),
                                  "--directory", site], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        def answers():
            try:
                with urllib.request.urlopen(f"http://127.0.0.1:{port}/", timeout=1) as r:
                    return r.status == 200
            except (OSError, urllib.error.URLError):
                return other.poll() is not None  # ended: tried again on another port

        try:
            wait_for("the other origin's server", answers)
            if other.poll() is None:
                break
            other = None
        except SystemExit:
            other.kill()
            other.wait()
            other = None
    check(other is not None, "the other origin's server did not start")
    try:
        d = browser(work)
        d.get(f"http://127.0.0.1:{port}/")
        seen = d.execute_async_script("""
            const done = arguments[arguments.length - 1];
            fetch(arguments[0] + '/ws/01001000/json/').then(async (r) => done({
              status: r.status, dados: r.headers.get('X-Zelvaro-Dados'), etag: r.headers.get('ETag'),
              body: await r.json()})).catch((e) => done({error: String(e)}));""", server.base)
    finally:
        other.terminate()
        other.wait()
    check("error" not in seen, f"the cross-origin request failed: {seen}")
    _, headers, _ = server.get("/ws/01001000/json/")
    headers = {k.lower(): v for k, v in headers.items()}
    check(seen["status"] == 200, f"the cross-origin request gave {seen['status']}")
    check(seen["dados"] == headers["x-zelvaro-dados"],
          f"another origin reads X-Zelvaro-Dados as {seen['dados']!r}, not {headers['x-zelvaro-dados']!r}")
    check(seen["etag"] == headers["etag"], f"another origin reads ETag as {seen['etag']!r}")
    check(seen["body"].get("ibge") == "3550308" and seen["body"].get("ddd") == "11",
          f"the ViaCEP answer has no municipality codes: {seen['body']}")


def scenario_csv(server, work):
    from selenium.webdriver.common.keys import Keys
    d = browser(work)
    d.get(server.base + "/")
    wait_for("the script", lambda: d.execute_script("return document.getElementById('painel-local').hidden === false"))
    cep = by_id(d, "cep")
    cep.send_keys("01318000")
    cep.send_keys(Keys.ENTER)
    wait_count(d, 0)
    links = d.find_elements("css selector", "#tabelas a.csv")
    check(len(links) == 1, f"{len(links)} CSV links for one table")
    links[0].click()
    path = os.path.join(d.downloads, "Logradouro.csv")
    wait_for("the CSV download", lambda: os.path.exists(path) and os.path.getsize(path) > 0)
    got = open(path, "rb").read()
    # The desktop export's form: UTF-8 with BOM, ";", CRLF, a field with
    # ";", a quote or a line break quoted and its quotes doubled.
    want = ("\ufeffCEP;Logradouro;Bairro;Bairro final;Localidade;UF\r\n"
            '01318-000;"Rua ""Treze""; de <b>Maio</b> & Cia";Bela Vista;;São Paulo;SP\r\n').encode("utf-8")
    check(got == want, f"the CSV download is\n{got!r}\nnot\n{want!r}")
    no_console_error(d)


def scenario_error(server, work):
    from selenium.webdriver.common.keys import Keys
    d = browser(work)
    d.get(server.base + "/")
    wait_for("the script", lambda: d.execute_script("return document.getElementById('painel-local').hidden === false"))
    # The database replaced by a file that is none: the next request fails.
    db = os.path.join(os.path.dirname(server.udl), "ZLVE.db")
    junk = db + ".novo"
    with open(junk, "wb") as f:
        f.write(b"isto nao e um banco de dados" * 200)
    os.rename(junk, db)
    # A CEP no scenario asked before: the browser keeps the answers it has
    # (Cache-Control) and would not ask the server again.
    cep = by_id(d, "cep")
    cep.send_keys("01002000")
    cep.send_keys(Keys.ENTER)
    count = wait_count(d, 0)
    check(count.startswith("Erro no servidor (HTTP 5"), f"a failing server says {count!r}")
    check("erro" in by_id(d, "contagem").get_attribute("class"), "the error is not marked as one")
    check(tables(d) == [], "a failed search shows tables")


SCENARIOS = {
    "cep": scenario_cep,
    "pickers": scenario_pickers,
    "noscript": scenario_noscript,
    "endereco": scenario_endereco,
    "keyboard": scenario_keyboard,
    "csv": scenario_csv,
    "focus": scenario_focus,
    "origin": scenario_origin,
    "historico": scenario_historico,
    "error": scenario_error,
}


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("scenarios", nargs="*", choices=[[]] + list(SCENARIOS), default=[])
    parser.add_argument("--zlve", required=True)
    parser.add_argument("--makedb", required=True)
    parser.add_argument("--sanitize", default="OFF")
    a = parser.parse_args()
    chosen = [name for name in SCENARIOS if not a.scenarios or name in a.scenarios]
    if a.sanitize.upper() in ("ON", "1", "TRUE", "YES"):
        skip("the browser tests do not run in the sanitizer build (the server's own tests cover it there)")
    probe = subprocess.run([a.zlve, "serve", "--help"], capture_output=True, text=True)
    if probe.returncode != 0 and "subcomando desconhecido" in probe.stderr:
        skip("this zlve has no serve subcommand")
    work = tempfile.mkdtemp(prefix="zlv-page-")
    server = None
    try:
        data = make_database(a.makedb, work)
        # The server's CEP history: the release before the page's database
        # recorded against it.
        os.environ["XDG_DATA_HOME"] = os.path.join(work, "usuario")
        # The address search's index goes to the run's own cache folder.
        os.environ["XDG_CACHE_HOME"] = os.path.join(work, "cache")
        older = make_database(a.makedb, work, "anterior", older_tables())
        run = subprocess.run([a.zlve, "historico", "registrar", older, data], capture_output=True, text=True)
        check(run.returncode == 0, f"zlve historico registrar failed: {run.stderr}")
        server = Server(a.zlve, data, work)
        for name in chosen:
            started = time.time()
            print(f"{name}: ...", flush=True)
            SCENARIOS[name](server, work)
            print(f"PASS: {name} ({time.time() - started:.1f} s)", flush=True)
    except SystemExit:
        if server:
            print(f"--- zlve serve's output:\n{server.output()}", flush=True)
        raise
    finally:
        quit_browsers()
        if server:
            server.stop()
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
