#!/usr/bin/env python3
"""The service as the .deb installs it. The package is built with CPack from
the build tree (scripts/package does the same from its Release tree, and
runs this check on its own .deb with --deb), extracted, and its unit:

  - names the program where the package puts it (/usr/lib/zelvaro/zlve);
  - passes `systemd-analyze verify` in a root that holds the package's files
    (and this machine's own units, which the unit's defaults depend on);
  - its ExecStart line, expanded with the unit's Environment= lines and the
    packaged example of /etc/default/zelvaro-serve as systemd expands them,
    starts a service that answers: on the data link the search order finds
    (the installed sample here), and on one the defaults file names.

  test_package.py --build DIR | --deb FILE
"""

import argparse
import os
import re
import shlex
import shutil
import signal
import socket
import sqlite3
import subprocess
import sys
import tempfile
import time
import urllib.error
import urllib.request

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from zlvtest import fail, free_port  # noqa: E402

UNIT_DIR = "usr/lib/systemd/system"
UNIT = UNIT_DIR + "/zelvaro-serve.service"
DEFAULTS = "usr/share/doc/zelvaro/zelvaro-serve.default"
PROGRAM = "/usr/lib/zelvaro/zlve"


def make_deb(build, scratch):
    log = os.path.join(scratch, "cpack.log")
    with open(log, "w") as out:
        run = subprocess.run(["cpack", "--config", os.path.join(build, "CPackConfig.cmake"), "-G", "DEB",
                              "-B", os.path.join(scratch, "cpack")],
                             cwd=scratch, stdout=out, stderr=subprocess.STDOUT,
                             env=dict(os.environ, LC_ALL="C.UTF-8"))
    if run.returncode != 0:
        fail("cpack failed:\n" + open(log).read()[-3000:])
    debs = [f for f in os.listdir(os.path.join(scratch, "cpack")) if f.endswith(".deb")]
    if len(debs) != 1:
        fail(f"cpack made {debs}, not one .deb")
    return os.path.join(scratch, "cpack", debs[0])


def unit_settings(text):
    """(key, value) of the [Service] section, in order; continuation lines
    joined."""
    out, section = [], None
    for line in text.replace("\\\n", " ").splitlines():
        line = line.strip()
        if not line or line[0] in "#;":
            continue
        if line.startswith("["):
            section = line
            continue
        if section == "[Service]":
            key, _, value = line.partition("=")
            out.append((key, value))
    return out


def environment_file(path):
    """KEY=VALUE lines of an EnvironmentFile=, quotes removed as systemd does."""
    env = {}
    for line in open(path, encoding="utf-8"):
        line = line.strip()
        if not line or line[0] in "#;":
            continue
        key, _, value = line.partition("=")
        words = shlex.split(value, comments=False) if value else []
        env[key.strip()] = " ".join(words)
    return env


def expand(command, env):
    """ExecStart's words: ${VAR} is one word, $VAR splits on blanks into
    words (none when empty), as systemd.service(5) says."""
    words = []
    for word in shlex.split(command):
        m = re.fullmatch(r"\$([A-Za-z_][A-Za-z0-9_]*)", word)
        if m:
            words.extend(env.get(m.group(1), "").split())
            continue
        words.append(re.sub(r"\$\{([A-Za-z_][A-Za-z0-9_]*)\}", lambda m: env.get(m.group(1), ""), word))
    return words


def serve(root, settings, defaults, scratch):
    """Starts the unit's ExecStart with the environment systemd would give it;
    returns (process, port, log path)."""
    env = {}
    env_file = None
    for key, value in settings:
        if key == "Environment":
            for pair in shlex.split(value):
                k, _, v = pair.partition("=")
                env[k] = v
        elif key == "EnvironmentFile":
            env_file = value
    if env_file != "-/etc/default/zelvaro-serve":
        fail(f"the unit reads its settings from {env_file!r}, not -/etc/default/zelvaro-serve")
    env.update(environment_file(defaults))
    exec_start = [v for k, v in settings if k == "ExecStart"]
    if len(exec_start) != 1:
        fail(f"the unit has {len(exec_start)} ExecStart lines")
    words = expand(exec_start[0], env)
    if words[0] != PROGRAM:
        fail(f"ExecStart runs {words[0]}, not the packaged {PROGRAM}")
    words[0] = os.path.join(root, PROGRAM.lstrip("/"))
    # The dynamic user has no home of its own and no choice of database; its
    # cache is the unit's CacheDirectory (here a scratch folder).
    home = os.path.join(scratch, "home")
    os.makedirs(home, exist_ok=True)
    env.update(HOME=home, PATH="/usr/bin:/bin", LANG="C.UTF-8", XDG_CACHE_HOME=os.path.join(scratch, "cache"))
    log = os.path.join(scratch, "serve.log")
    proc = subprocess.Popen(words, env=env, stdout=subprocess.DEVNULL, stderr=open(log, "w"), cwd="/")
    port = int(env["ZELVARO_PORTA"])
    deadline = time.time() + 20
    while True:
        try:
            with socket.create_connection(("127.0.0.1", port), timeout=1):
                break
        except OSError:
            pass
        if proc.poll() is not None or time.time() > deadline:
            proc.kill()
            fail(f"the service did not start ({words}):\n" + open(log).read())
        time.sleep(0.05)
    return proc, port, log


def get(port, path):
    """The answer to a GET; while the service prepares its address index it
    answers 503 with Retry-After, and is asked again (for up to a minute)."""
    deadline = time.monotonic() + 60
    while True:
        try:
            with urllib.request.urlopen(f"http://127.0.0.1:{port}{path}", timeout=5) as r:
                return r.status, r.headers, r.read().decode()
        except urllib.error.HTTPError as e:
            if e.code != 503 or not e.headers.get("Retry-After") or time.monotonic() > deadline:
                raise
            time.sleep(0.2)


def stop(proc, log):
    proc.send_signal(signal.SIGTERM)
    try:
        rc = proc.wait(timeout=30)
    except subprocess.TimeoutExpired:
        proc.kill()
        fail("the service did not end within 30 s of SIGTERM")
    if rc != 0:
        fail(f"the service ended with {rc} on SIGTERM:\n" + open(log).read())


def defaults_with(path, out, **values):
    """The packaged defaults file with some of its lines set, as an
    administrator edits it."""
    lines = open(path, encoding="utf-8").read().splitlines()
    for key, value in values.items():
        lines = [l for l in lines if not l.startswith(key + "=")] + [f"{key}={value}"]
    with open(out, "w", encoding="utf-8") as f:
        f.write("\n".join(lines) + "\n")
    return out


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--build")
    p.add_argument("--deb")
    a = p.parse_args()
    scratch = tempfile.mkdtemp(prefix="zlv-package-")
    try:
        deb = a.deb or make_deb(a.build, scratch)
        root = os.path.join(scratch, "root")
        # This machine's units first (the targets every service is ordered
        # after, for systemd-analyze), the package's files over them.
        for d in ("/lib/systemd/system", "/usr/lib/systemd/system"):
            if os.path.isdir(d) and not os.path.isdir(os.path.join(root, UNIT_DIR)):
                shutil.copytree(d, os.path.join(root, UNIT_DIR), symlinks=True)
        subprocess.run(["dpkg-deb", "-x", deb, root], check=True)
        unit = os.path.join(root, UNIT)
        if not os.path.isfile(unit):
            fail(f"the package has no {UNIT}")
        text = open(unit, encoding="utf-8").read()
        settings = unit_settings(text)
        if not os.access(os.path.join(root, PROGRAM.lstrip("/")), os.X_OK):
            fail(f"the package has no program at {PROGRAM}")

        # systemd's own check, in that root.
        analyze = shutil.which("systemd-analyze")
        if analyze is None:
            fail("systemd-analyze is missing (package systemd; scripts/install-deps installs it)")
        run = subprocess.run([analyze, "verify", f"--root={root}", "--man=no", "/" + UNIT],
                             capture_output=True, text=True)
        said = (run.stdout + run.stderr).strip()
        if run.returncode != 0 or said:
            fail(f"systemd-analyze verify on the packaged unit ({run.returncode}):\n{said}")
        print(f"systemd-analyze verify: the packaged unit passes", flush=True)

        # As shipped: the search order finds the data link. On this machine
        # that is the installed sample unless /etc/zelvaro has one.
        port = free_port()
        defaults = defaults_with(os.path.join(root, DEFAULTS), os.path.join(scratch, "zelvaro-serve"),
                                 ZELVARO_PORTA=str(port))
        proc, port, log = serve(root, settings, defaults, scratch)
        try:
            status, headers, body = get(port, "/saude")
            if status != 200:
                fail(f"/saude answered {status}: {body}")
            if not os.path.exists("/etc/zelvaro/ZLVE.udl") and headers.get("X-Zelvaro-Dados") != "exemplo":
                fail(f"the service does not serve the installed sample: X-Zelvaro-Dados "
                     f"{headers.get('X-Zelvaro-Dados')!r}\n" + open(log).read())
            status, _, body = get(port, "/v1/ufs")
            if status != 200 or '"AC"' not in body:
                fail(f"/v1/ufs answered {status}: {body[:200]}")
        finally:
            stop(proc, log)
        print("the packaged unit's command serves the data link the search order finds", flush=True)

        # Another data link, named in the defaults file: a copy of the
        # sample elsewhere, with its settings beside it and a version of its
        # own, so that its answers tell which database was read.
        other = os.path.join(scratch, "srv")
        shutil.copytree(os.path.join(root, "usr/share/zelvaro/exemplo"), other)
        with sqlite3.connect(os.path.join(other, "ZLVE.db")) as db:
            db.execute("UPDATE log_controle SET versao = 'Outra 2015.1'")
        db.close()
        port = free_port()
        defaults = defaults_with(os.path.join(root, DEFAULTS), os.path.join(scratch, "zelvaro-serve"),
                                 ZELVARO_PORTA=str(port),
                                 ZELVARO_OPCOES=f'"--udl {other}/ZLVE.udl --tarefas 2"')
        proc, port, log = serve(root, settings, defaults, scratch)
        try:
            status, headers, body = get(port, "/saude")
            if status != 200:
                fail(f"/saude answered {status}: {body}")
            if not headers.get("X-Zelvaro-Dados", "").startswith("Outra 2015.1,"):
                fail(f"the service does not serve the data link named: X-Zelvaro-Dados "
                     f"{headers.get('X-Zelvaro-Dados')!r}")
        finally:
            stop(proc, log)
        print("the packaged unit's command serves the data link the defaults file names", flush=True)
    finally:
        shutil.rmtree(scratch, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
