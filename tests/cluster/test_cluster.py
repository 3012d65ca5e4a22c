#!/usr/bin/env python3
"""Replicas of zlve serve behind HAProxy, as scripts/cluster starts them, under
a steady wrk load through HAProxy. One scenario a run:

  failover    a replica killed with SIGKILL costs no request; started again,
              it is back in the rotation and takes traffic
  unreadable  a replica whose database can no longer be read leaves the
              rotation within the health checks' interval, without a failed
              request, and comes back when its database is sound again
  config      HAProxy accepts deploy/haproxy/zelvaro.cfg as shipped and as
              `scripts/cluster --config` writes it for several machines
  rolling     scripts/cluster-update rolls a new database out under the load:
              no failed request, every answer agrees with the data version
              its X-Zelvaro-Dados header names, and both versions were served
  sample      the sample database (its header says `exemplo`) rolls out
  refusals    scripts/cluster-update refuses, with status 2 and every
              replica left on the old file, a database made with other keys
              and one with a table missing; with a replica down it says so
              and ends 1 before touching any; with a replica that does not
              take the new file it ends 1, naming it, and puts back the one
              already switched

  test_cluster.py SCENARIO --source DIR --zlve PROGRAM --makedb PROGRAM

Exit status 77 (a skip for CTest) with a line saying why where HAProxy or wrk
cannot be run; under ZLV_TESTS_NO_SKIP (scripts/test) that is a failure. The
sanitizer build does not register these scenarios.
"""

import argparse
import csv
import io
import json
import os
import shutil
import re
import signal
import sqlite3
import subprocess
import sys
import tempfile
import time
import urllib.error
import urllib.parse
import urllib.request

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from zlvtest import fail, skip, write_database  # noqa: E402

# The health checks of deploy/haproxy/zelvaro.cfg: "inter 1s fall 2 rise 2".
CHECK_INTER = 1.0
CHECK_FALL = 2
CHECK_RISE = 2
# What a loaded 2-core machine may add to that before a state change shows.
SLACK = 2.0

# The CEP every request asks for, and a text only each version's answer holds.
CEP = "69934700"
PATH = f"/ws/{CEP}/json/"
OLD_VERSION, OLD_MARK = "2015.1", "Senador Guiomard"
# The new version's label is not ASCII, as a producer may write it: the header
# carries it percent-encoded.
NEW_VERSION, NEW_MARK = "Versão 2015.2", "Nova Versao Dois"


def find_tool(name):
    """A program on PATH, or where Debian puts a system program (HAProxy is
    in /usr/sbin, which a normal user's PATH lacks)."""
    return shutil.which(name) or shutil.which(name, path="/usr/local/sbin:/usr/sbin:/sbin")


def log(text):
    print(f"[{time.strftime('%H:%M:%S')}] {text}", flush=True)


# ---- the test data: two versions of a tiny database ------------------------

TABLES = {
    "LOG_FAIXA_UF": (
        "UFE_SG,UFE_NO,UFE_RAD1_INI,UFE_SUF1_INI,UFE_RAD1_FIM,UFE_SUF1_FIM,"
        "UFE_RAD2_INI,UFE_SUF2_INI,UFE_RAD2_FIM,UFE_SUF2_FIM",
        [["AC", "Acre", "69900", "000", "69999", "999", "", "", "", ""]],
    ),
    "LOG_LOCALIDADE": (
        "LOC_NU_SEQUENCIAL,UFE_SG,LOC_NO,LOC_NOSUB,CEP,LOC_IN_SITUACAO,"
        "LOC_IN_TIPO_LOCALIDADE,LOC_NU_SEQUENCIAL_SUB",
        [["7", "AC", "Bujari", "", "", "1", "M", ""]],
    ),
    "LOG_BAIRRO": (
        "BAI_NU_SEQUENCIAL,UFE_SG,LOC_NU_SEQUENCIAL,BAI_NO,BAI_NO_ABREV",
        [["1", "AC", "7", "Centro", "Centro"]],
    ),
    "LOG_LOGRADOURO": (
        "LOG_NU_SEQUENCIAL,UFE_SG,LOC_NU_SEQUENCIAL,BAI_NU_SEQUENCIAL_INI,"
        "BAI_NU_SEQUENCIAL_FIM,LOG_NOME,LOG_TIPO_LOGRADOURO,LOG_NO,LOG_STATUS_TIPO_LOG,CEP",
        None,  # per version, below
    ),
    "LOG_CPC": ("CPC_NU_SEQUENCIAL,UFE_SG,LOC_NU_SEQUENCIAL,CPC_NO,CPC_ENDERECO,CPC_TIPO,CPC_ABRANGENCIA,CEP", []),
    "LOG_FAIXA_BAIRRO": ("BAI_NU_SEQUENCIAL,FCB_NU_ORDEM,FCB_RAD_INI,FCB_SUF_INI,FCB_RAD_FIM,FCB_SUF_FIM", []),
    "LOG_FAIXA_CPC": ("CPC_NU_SEQUENCIAL,CPC_NU_INICIAL,CPC_NU_FINAL", []),
    "LOG_FAIXA_LOCALIDADE": (
        "LOC_NU_SEQUENCIAL,LOC_RAD1_INI,LOC_SUF1_INI,LOC_RAD1_FIM,LOC_SUF1_FIM,"
        "LOC_RAD2_INI,LOC_SUF2_INI,LOC_RAD2_FIM,LOC_SUF2_FIM",
        [],
    ),
    "LOG_FAIXA_UOP": ("UOP_NU_SEQUENCIAL,FNC_NU_INICIAL,FNC_NU_FINAL", []),
    "LOG_GRANDE_USUARIO": (
        "GRU_NU_SEQUENCIAL,UFE_SG,LOC_NU_SEQUENCIAL,BAI_NU_SEQUENCIAL,LOG_NU_SEQUENCIAL,GRU_NO,GRU_ENDERECO,CEP",
        [],
    ),
    "LOG_UNID_OPER": (
        "UOP_NU_SEQUENCIAL,UFE_SG,LOC_NU_SEQUENCIAL,BAI_NU_SEQUENCIAL,LOG_NU_SEQUENCIAL,"
        "UOP_NO,UOP_ENDERECO,UOP_IN_CP,CEP",
        [],
    ),
    "log_tipo_Logr": ("TipoLogradouro", [["Praça"], ["Rua"]]),
    "log_controle": ("versao,data", None),
}


def make_database(makedb, out, version, street, settings=None):
    """A database whose newest version line is `version` and whose street at
    CEP holds `street`, written by the producer tool from plain CSV (with
    the settings file given, else the sample's)."""
    versions = [["2014.2", "2014-09-30"], ["2015.1", "2015-03-31"]]
    if version == NEW_VERSION:
        versions.append([NEW_VERSION, "2015-09-30"])
    tables = dict(TABLES)
    header = TABLES["LOG_LOGRADOURO"][0]
    tables["LOG_LOGRADOURO"] = (header, [
        ["1", "AC", "7", "1", "", f"Praça {street}", "Praça", street, "S", CEP],
        ["2", "AC", "7", "1", "", "Rua das Seriemas", "Rua", "das Seriemas", "S", "69934490"],
    ])
    tables["log_controle"] = (TABLES["log_controle"][0], versions)
    write_database(makedb, out + ".csv", out, tables, settings)


# ---- the cluster --------------------------------------------------------------


class Cluster:
    def __init__(self, source, zlve, data, work, replicas=3):
        self.work = work
        self.source = source
        env = dict(os.environ, ZLVE=zlve)
        env.pop("ZLV_HAPROXY_THREADS", None)  # HAProxy's threads as scripts/cluster sizes them
        self.log = open(os.path.join(os.path.dirname(work), "cluster.out"), "w")
        self.proc = subprocess.Popen(
            [os.path.join(source, "scripts", "cluster"), str(replicas), "--dados", data, "--pasta", work],
            env=env, stdout=self.log, stderr=subprocess.STDOUT, start_new_session=True)
        deadline = time.time() + 30
        while not os.path.exists(os.path.join(work, "ready")):
            if self.proc.poll() is not None:
                self.log.flush()
                fail(f"scripts/cluster ended with {self.proc.returncode}:\n{self.output()}")
            if time.time() > deadline:
                fail(f"scripts/cluster was not ready in 30 s:\n{self.output()}")
            time.sleep(0.05)
        self.env = dict(line.split("=", 1) for line in open(os.path.join(work, "cluster.env")).read().split())
        self.front = self.env["ZLV_FRONT"]
        self.stats_url = f"http://{self.env['ZLV_STATS']}/;csv"
        self.replicas = [line.split() for line in open(os.path.join(work, "replicas")) if line.strip()]
        log(f"cluster up: HAProxy at {self.front}, replicas {[r[1] for r in self.replicas]}")

    def output(self):
        self.log.flush()
        return open(self.log.name).read()

    def pid(self, n):
        return int(open(os.path.join(self.work, f"r{n}", "pid")).read())

    def restart(self, n):
        subprocess.run([os.path.join(self.work, f"r{n}", "run")], check=True)

    def servers(self):
        """replica name -> its row of HAProxy's statistics."""
        with urllib.request.urlopen(self.stats_url, timeout=2) as r:
            text = r.read().decode().lstrip("# ")
        return {row["svname"]: row for row in csv.DictReader(io.StringIO(text)) if row["pxname"] == "zelvaro_replicas"}

    def wait_state(self, name, state, within):
        start = time.time()
        while True:
            status = self.servers()[name]["status"]
            if status.split()[0] == state:
                return time.time() - start
            if time.time() - start > within:
                fail(f"{name} is still '{status}' {within:.1f} s later, not {state}")
            time.sleep(0.05)

    def stop(self):
        """SIGTERM, as Ctrl+C would: everything it started ends, and it ends 0."""
        pids = []
        for n in range(1, len(self.replicas) + 1):
            try:
                pids.append(self.pid(n))
            except (OSError, ValueError):
                pass
        pids.append(int(open(os.path.join(self.work, "haproxy.pid")).read()))
        self.proc.send_signal(signal.SIGTERM)
        try:
            rc = self.proc.wait(timeout=20)
        except subprocess.TimeoutExpired:
            os.killpg(self.proc.pid, signal.SIGKILL)
            fail("scripts/cluster did not end within 20 s of SIGTERM")
        left = [p for p in pids if alive(p)]
        if left:
            for p in left:
                os.kill(p, signal.SIGKILL)
            fail(f"processes left running after scripts/cluster ended: {left}")
        if rc != 0:
            fail(f"scripts/cluster ended with {rc} on SIGTERM:\n{self.output()}")


def alive(pid):
    try:
        os.kill(pid, 0)
    except ProcessLookupError:
        return False
    # A zombie is gone for our purpose.
    try:
        with open(f"/proc/{pid}/stat") as f:
            return f.read().split(") ")[-1][0] != "Z"
    except OSError:
        return False


def health(address):
    """(status, data version header) of a replica's /saude."""
    try:
        with urllib.request.urlopen(f"http://{address}/saude", timeout=2) as r:
            return r.status, urllib.parse.unquote(r.headers.get("X-Zelvaro-Dados", ""))
    except urllib.error.HTTPError as e:
        return e.code, urllib.parse.unquote(e.headers.get("X-Zelvaro-Dados", ""))
    except OSError:
        return 0, ""


class Load:
    """wrk against HAProxy until stop(); its check script's counts."""

    def __init__(self, source, front, marks):
        env = dict(os.environ, ZLV_MARKS=";".join(f"{v}={m}" for v, m in marks.items()))
        script = os.path.join(source, "tests", "cluster", "check.lua")
        self.proc = subprocess.Popen(
            ["wrk", "-t2", "-c8", "-d60s", "--timeout", "8s", "-s", script, f"http://{front}{PATH}"],
            env=env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
        time.sleep(1.0)
        if self.proc.poll() is not None:
            fail(f"wrk ended at once: {self.proc.stdout.read()}")

    def stop(self):
        self.proc.send_signal(signal.SIGINT)
        out, _ = self.proc.communicate(timeout=20)
        line = [l for l in out.splitlines() if l.startswith("ZLV-RESULT ")]
        if not line:
            fail(f"wrk gave no result:\n{out}")
        result = json.loads(line[0][len("ZLV-RESULT "):])
        log("load: " + ", ".join(f"{k} {v}" for k, v in result.items()))
        return result


def expect_no_failure(result):
    failed = {k: result[k] for k in ("connect", "read", "write", "timeout", "bad_status", "no_header", "unknown", "mismatch")
              if result[k]}
    if result["ok"] < 100:
        fail(f"too few answers under the load to show anything: {result['ok']}")
    if failed:
        fail(f"failed requests under the load: {failed}; first: {result['first_bad']}")


# ---- the scenarios -------------------------------------------------------------


def scenario_failover(c, args):
    # One HAProxy thread for each replica thread (three of one), at most one a core.
    want = min(len(c.replicas), len(os.sched_getaffinity(0)))
    if f'nbthread "${{ZLV_HAPROXY_THREADS-{want}}}"' not in open(os.path.join(c.work, "haproxy.cfg")).read():
        fail(f"scripts/cluster did not give HAProxy {want} threads for {len(c.replicas)} one-thread replicas")
    load = Load(args.source, c.front, {OLD_VERSION: OLD_MARK})
    log("SIGKILL to replica2")
    os.kill(c.pid(2), signal.SIGKILL)
    took = c.wait_state("replica2", "DOWN", CHECK_FALL * CHECK_INTER + SLACK)
    log(f"replica2 out of the rotation {took:.2f} s after SIGKILL")
    time.sleep(0.5)
    log("replica2 started again")
    c.restart(2)
    took = c.wait_state("replica2", "UP", CHECK_RISE * CHECK_INTER + SLACK + 1.0)
    log(f"replica2 back in the rotation {took:.2f} s after its start")
    before = int(c.servers()["replica2"]["stot"])
    time.sleep(1.5)
    after = int(c.servers()["replica2"]["stot"])
    result = load.stop()
    log(f"replica2 took {after - before} requests in 1.5 s after it came back")
    if after - before < 10:
        fail(f"replica2 is up but takes no traffic: {after - before} requests in 1.5 s")
    expect_no_failure(result)


def scenario_unreadable(c, args):
    name, address, db = c.replicas[1]
    good = db + ".good"
    shutil.copy(db, good)
    load = Load(args.source, c.front, {OLD_VERSION: OLD_MARK})
    # A file that is not a database, renamed over the replica's own.
    broken = db + ".broken"
    with open(broken, "wb") as f:
        f.write(b"this is not a SQLite database\n" * 200)
    os.rename(broken, db)
    start = time.time()
    log(f"{name}'s database replaced by a file that is not one")
    took = c.wait_state(name, "DOWN", CHECK_FALL * CHECK_INTER + SLACK)
    log(f"{name} out of the rotation {took:.2f} s later (checks every {CHECK_INTER} s, {CHECK_FALL} to fail)")
    status, _ = health(address)
    if status != 503:
        fail(f"{name}'s /saude answers {status} on an unreadable database, not 503")
    time.sleep(max(0.0, 1.0 - (time.time() - start)))
    os.rename(good, db)
    took = c.wait_state(name, "UP", CHECK_RISE * CHECK_INTER + SLACK)
    log(f"{name} back in the rotation {took:.2f} s after its database was sound again")
    time.sleep(0.5)
    expect_no_failure(load.stop())


def scenario_rolling(c, args):
    new_dir = os.path.join(args.tmp, "new")
    make_database(args.makedb, new_dir, NEW_VERSION, NEW_MARK)
    load = Load(args.source, c.front, {OLD_VERSION: OLD_MARK, NEW_VERSION: NEW_MARK})
    start = time.time()
    history = os.path.join(args.tmp, "historico.db")
    run = subprocess.run([os.path.join(args.source, "scripts", "cluster-update"), "--pasta", c.work,
                          "--historico", history, new_dir],
                         capture_output=True, text=True, timeout=60)
    print(run.stdout + run.stderr, end="", flush=True)
    if run.returncode != 0:
        fail(f"scripts/cluster-update ended with {run.returncode}")
    # What the release changed was recorded from the old file as it went.
    if "recording in the CEP history" not in run.stderr or not os.path.isfile(history):
        fail("scripts/cluster-update did not record the CEP history")
    if f"Histórico de CEPs {history}: 1 alterações" not in run.stderr:
        fail("scripts/cluster-update did not say what it recorded in the CEP history")
    log(f"rolled out to {len(c.replicas)} replicas in {time.time() - start:.2f} s")
    for name, address, _ in c.replicas:
        status, version = health(address)
        if status != 200 or not version.startswith(NEW_VERSION):
            fail(f"{name} reports {status} '{version}' after the update, not {NEW_VERSION}")
    time.sleep(1.0)
    result = load.stop()
    expect_no_failure(result)
    for version in (OLD_VERSION, NEW_VERSION):
        if not result["versions"].get(version):
            fail(f"no answer from version {version} under the load: {result['versions']}")


def update(c, new_dir, *options):
    """scripts/cluster-update on the cluster: (status, its output)."""
    # The CEP history it records goes to the cluster's folder, never the
    # machine's (which cluster-update writes as root by default).
    history = ["--historico", os.path.join(c.work, "historico.db")]
    run = subprocess.run([os.path.join(c.source, "scripts", "cluster-update"), "--pasta", c.work, *history,
                          *options, new_dir], capture_output=True, text=True, timeout=90)
    out = run.stdout + run.stderr
    print(out, end="", flush=True)
    return run.returncode, out


def expect_versions(c, version, names=None):
    for name, address, _ in c.replicas:
        if names is not None and name not in names:
            continue
        status, now = health(address)
        if status != 200 or not now.startswith(version):
            fail(f"{name} reports {status} '{now}', not {version}")


def scenario_sample(c, args):
    # The sample's file alone: the replicas' settings serve it.
    new_dir = os.path.join(args.tmp, "sample")
    os.makedirs(new_dir)
    shutil.copy(os.path.join(os.path.dirname(args.zlve), "ZLVE.db"), new_dir)
    rc, out = update(c, new_dir, "--espera", "10")
    if rc != 0:
        fail(f"scripts/cluster-update ended with {rc} on the sample")
    expect_versions(c, "exemplo")


def scenario_refusals(c, args):
    # Other keys: the same data under another pass phrase, the new folder
    # without its ZLVE.ini (so nothing but the file itself can tell).
    other_ini = os.path.join(args.tmp, "other.ini")
    with open(os.path.join(c.work, "r1", "ZLVE.ini"), encoding="utf-8") as f:
        text = f.read()
    with open(other_ini, "w", encoding="utf-8") as f:
        f.write(re.sub(r"PassPhrase=\w+", "PassPhrase=zq9x", text))
    keys = os.path.join(args.tmp, "keys")
    make_database(args.makedb, keys, NEW_VERSION, NEW_MARK, settings=other_ini)
    os.remove(os.path.join(keys, "ZLVE.ini"))
    # A table missing from a sound file of the right keys.
    table = os.path.join(args.tmp, "table")
    make_database(args.makedb, table, NEW_VERSION, NEW_MARK)
    con = sqlite3.connect(os.path.join(table, "ZLVE.db"))
    con.execute("DROP TABLE LOG_LOGRADOURO")
    con.commit()
    con.close()
    for what, new_dir in (("other keys", keys), ("a table missing", table)):
        rc, out = update(c, new_dir, "--espera", "5")
        if rc != 2:
            fail(f"a database with {what} was not refused with status 2: {rc}")
        expect_versions(c, OLD_VERSION)
        log(f"refused: a database with {what}")

    good = os.path.join(args.tmp, "new")
    make_database(args.makedb, good, NEW_VERSION, NEW_MARK)
    # A replica down: said, by name, before any is touched.
    os.kill(c.pid(2), signal.SIGKILL)
    time.sleep(0.3)
    rc, out = update(c, good, "--espera", "5")
    if rc != 1 or "replica2" not in out:
        fail(f"with replica2 down scripts/cluster-update ended {rc} without naming it")
    expect_versions(c, OLD_VERSION, names=("replica1", "replica3"))
    c.restart(2)
    deadline = time.time() + 10
    while health(c.replicas[1][1])[0] != 200:
        if time.time() > deadline:
            fail("replica2 did not come back")
        time.sleep(0.1)
    log("refused: a roll-out with a replica down")

    # A replica that does not take the new file (its line in the list names
    # another file than the one it serves): it is named, and replica1,
    # already switched, is put back on the old file.
    listed = os.path.join(args.tmp, "replicas")
    decoy = os.path.join(args.tmp, "decoy.db")
    shutil.copy(c.replicas[1][2], decoy)
    with open(listed, "w") as f:
        for name, address, db in c.replicas:
            f.write(f"{name} {address} {decoy if name == 'replica2' else db}\n")
    run = subprocess.run([os.path.join(args.source, "scripts", "cluster-update"), "--replicas", listed,
                          "--espera", "2", "--historico", os.path.join(args.tmp, "historico.db"), good],
                         capture_output=True, text=True, timeout=90,
                         env=dict(os.environ, ZLVE=args.zlve))
    out = run.stdout + run.stderr
    print(out, end="", flush=True)
    if run.returncode != 1 or "replica2" not in out:
        fail(f"with replica2 not taking the file scripts/cluster-update ended {run.returncode} without naming it")
    expect_versions(c, OLD_VERSION)
    log("stopped: a replica that did not take the new file; every replica on the old one")


def check_config(args):
    tmp = tempfile.mkdtemp(prefix="zlv-cluster-config-")
    try:
        env = dict(os.environ, ZLV_HAPROXY_SOCKET=os.path.join(tmp, "s.sock"), ZLV_MAXCONN="1000")
        shipped = os.path.join(args.source, "deploy", "haproxy", "zelvaro.cfg")
        sites = subprocess.run([os.path.join(args.source, "scripts", "cluster"), "--config",
                                "10.0.0.11:8080", "localhost:8080", "[2001:db8::7]:8080"],
                               capture_output=True, text=True, check=True).stdout
        for line in ("server replica1 10.0.0.11:8080", "server replica3 [2001:db8::7]:8080"):
            if line not in sites:
                fail(f"scripts/cluster --config does not write '{line}':\n{sites}")
        if "127.0.0.1:8081" in sites:
            fail("scripts/cluster --config keeps the shipped server lines beside the ones given")
        if 'nbthread "${ZLV_HAPROXY_THREADS-4}"' not in sites:
            fail("scripts/cluster --config without the replicas' threads does not keep HAProxy's 4")
        generated = os.path.join(tmp, "sites.cfg")
        with open(generated, "w") as f:
            f.write(sites)
        # HAProxy's threads from the replicas': one for each replica thread, at
        # most HAProxy's 64; an explicit count wins.
        sized = os.path.join(tmp, "sized.cfg")
        cluster = os.path.join(args.source, "scripts", "cluster")
        addresses = ["10.0.0.11:8080", "10.0.0.12:8080", "10.0.0.13:8080"]
        for options, want in ((["--tarefas", "8"], 24), (["--tarefas", "1"], 3), (["--tarefas", "100"], 64),
                              (["--tarefas", "8", "--tarefas-haproxy", "6"], 6)):
            text = subprocess.run([cluster, "--config", *options, *addresses],
                                  capture_output=True, text=True, check=True).stdout
            if f'nbthread "${{ZLV_HAPROXY_THREADS-{want}}}"' not in text or addresses[2] not in text:
                fail(f"scripts/cluster --config {' '.join(options)} does not give HAProxy {want} threads")
            with open(sized, "w") as f:
                f.write(text)
        for cfg in (shipped, generated, sized):
            run = subprocess.run([args.haproxy, "-c", "-f", cfg], env=env, capture_output=True, text=True)
            if run.returncode != 0 or "WARNING" in run.stdout + run.stderr:
                fail(f"haproxy -c on {cfg}: {run.returncode}\n{run.stdout}{run.stderr}")
        # An address that is not HOST:PORT, or a thread count that is not a
        # whole number in range, never reaches the file.
        for bad in (["10.0.0.1"], ["10.0.0.1:80\nserver x 6.6.6.6:80"], ["a b:80"], ["x;y:80"],
                    ["--tarefas", "0", "a:80"], ["--tarefas", "2}x", "a:80"], ["--tarefas-haproxy", "65", "a:80"],
                    ["--tarefas", "2"]):
            run = subprocess.run([cluster, "--config", *bad], capture_output=True, text=True)
            if run.returncode != 2 or run.stdout:
                fail(f"scripts/cluster --config {bad!r} was not refused: {run.returncode} {run.stdout}")
        log("config: HAProxy accepts the shipped and the generated configuration")
    finally:
        shutil.rmtree(tmp, ignore_errors=True)


SCENARIOS = {"failover": scenario_failover, "unreadable": scenario_unreadable, "rolling": scenario_rolling,
             "sample": scenario_sample, "refusals": scenario_refusals}


def main():
    p = argparse.ArgumentParser()
    p.add_argument("scenario", choices=sorted(SCENARIOS) + ["config"])
    p.add_argument("--source", required=True)
    p.add_argument("--zlve", required=True)
    p.add_argument("--makedb", required=True)
    args = p.parse_args()

    args.haproxy = find_tool("haproxy")
    if args.haproxy is None:
        skip("haproxy is not installed here (scripts/install-deps installs it)")
    if args.scenario == "config":
        check_config(args)
        return
    for tool in ("wrk", "curl", "sqlite3"):
        if shutil.which(tool) is None:
            skip(f"{tool} is not installed here (scripts/install-deps installs it)")
    ok = subprocess.run([args.haproxy, "-vv"], capture_output=True)
    if ok.returncode != 0:
        skip("haproxy cannot be run here")
    # The scripts run with a normal user's PATH, without the sbin folders
    # where Debian puts HAProxy: they find it there themselves.
    os.environ["PATH"] = os.pathsep.join(
        d for d in os.environ.get("PATH", "").split(os.pathsep) if d and not d.rstrip("/").endswith("sbin"))

    args.tmp = tempfile.mkdtemp(prefix=f"zlv-cluster-{args.scenario}-")
    cluster = None
    try:
        data = os.path.join(args.tmp, "old")
        make_database(args.makedb, data, OLD_VERSION, OLD_MARK)
        work = os.path.join(args.tmp, "cluster")
        cluster = Cluster(args.source, args.zlve, data, work)
        SCENARIOS[args.scenario](cluster, args)
        cluster.stop()
        cluster = None
        log(f"{args.scenario}: passed")
    except SystemExit as e:
        if e.code not in (0, None) and cluster is not None:
            print("---- scripts/cluster output ----\n" + cluster.output(), flush=True)
            for n in range(1, len(cluster.replicas) + 1):
                path = os.path.join(cluster.work, f"r{n}", "serve.log")
                if os.path.exists(path):
                    print(f"---- r{n}/serve.log (end) ----\n" + open(path, errors="replace").read()[-2000:])
        raise
    finally:
        if cluster is not None:
            try:
                os.killpg(cluster.proc.pid, signal.SIGTERM)
                cluster.proc.wait(timeout=20)
            except (OSError, subprocess.TimeoutExpired):
                pass
        shutil.rmtree(args.tmp, ignore_errors=True)


if __name__ == "__main__":
    main()
