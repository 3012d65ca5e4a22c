#!/usr/bin/env python3
"""The manual's picture of the page (docs/images/pagina.png): headless
Chromium, as the tests drive it, on `zlve serve` over a database of your
choice (the sample: zlve-makedb --sample DIR), after a street search through
the pickers.

  page_picture.py --zlve PROGRAM --udl DIR/ZLVE.udl --out docs/images/pagina.png
"""

import argparse
import os
import shutil
import tempfile

import test_page as t


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--zlve", required=True)
    parser.add_argument("--udl", required=True)
    parser.add_argument("--out", required=True)
    a = parser.parse_args()
    from selenium.webdriver.common.keys import Keys
    from selenium.webdriver.support.ui import Select
    work = tempfile.mkdtemp(prefix="zlv-page-picture-")
    server = t.Server(a.zlve, os.path.dirname(os.path.abspath(a.udl)), work)
    d = t.browser(work)
    try:
        d.set_window_size(1000, 1030)
        d.get(server.base + "/")
        t.wait_for("the script", lambda: d.execute_script(
            "return document.getElementById('painel-local').hidden === false"))
        Select(t.by_id(d, "consulta")).select_by_value("logradouro")
        t.pick(d, "uf", "sp", "SP — São Paulo")
        t.pick(d, "localidade", "sao paulo", "São Paulo")
        texto = t.by_id(d, "texto")
        texto.send_keys("paulista")
        texto.send_keys(Keys.ENTER)
        t.wait_count(d, 0)
        d.execute_script("window.scrollTo(0, 0)")
        d.save_screenshot(a.out)
        print(f"{a.out}: {t.count_text(d)}")
    finally:
        d.quit()
        server.stop()
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
