#!/usr/bin/env bash
# Replicas behind HAProxy against one process, in one run, on one machine.
#
# Requests per second of the ViaCEP route (/ws/CEP/json/, CEPs taken from the
# database and walked in turn) through HAProxy in front of 1, 2, 4 and 8
# single-threaded `zlve serve` replicas (scripts/cluster), side by side with
# one `zlve serve --tarefas N` process of the same total threads asked
# directly, and HAProxy's own ceiling: HAProxy answering a fixed body itself,
# with no replica behind it. Efficiency is the throughput over N times the
# one-thread figure of the same kind.
#
#   bench/cluster.sh [DATA_DIR]
#
# DATA_DIR holds ZLVE.db and ZLVE.ini (default: the national-scale database
# that scripts/bench keeps in build-bench/national, made here if missing).
# Environment: ZLV_BENCH_BUILD_DIR (build-bench), ZLV_BENCH_SECONDS (5 a run),
# ZLV_BENCH_REPETITIONS (3 runs a figure, the median shown),
# ZLV_BENCH_CONNECTIONS (64), ZLV_BENCH_WRK_THREADS (4), ZLV_HAPROXY_THREADS (4),
# ZLV_BENCH_SIZES ("1 2 4 8"), ZLVE (the program; default build-bench's zlve).
# Writes the table to standard output and build-bench/cluster-results.md.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${ZLV_BENCH_BUILD_DIR:-$root/build-bench}"
seconds="${ZLV_BENCH_SECONDS:-5}"
connections="${ZLV_BENCH_CONNECTIONS:-64}"
wrk_threads="${ZLV_BENCH_WRK_THREADS:-4}"
sizes="${ZLV_BENCH_SIZES:-1 2 4 8}"
reps="${ZLV_BENCH_REPETITIONS:-3}"
haproxy_threads="${ZLV_HAPROXY_THREADS:-4}"

for tool in haproxy wrk curl python3; do
  command -v "$tool" >/dev/null 2>&1 || { echo "bench/cluster: $tool is not installed (scripts/install-deps)" >&2; exit 2; }
done

generator=()
if command -v ninja >/dev/null 2>&1; then generator=(-G Ninja); fi
if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake -S "$root" -B "$build" "${generator[@]}" -DCMAKE_BUILD_TYPE=Release -DZLV_BUILD_TESTS=OFF >/dev/null
fi
cmake --build "$build" --parallel "$(nproc)" --target zlve zlve-makedb zlve_collation >&2
zlve="${ZLVE:-$build/zelvaro/zlve}"

data="${1:-$build/national}"
if [ ! -f "$data/ZLVE.db" ]; then
  [ -z "${1:-}" ] || { echo "bench/cluster: no ZLVE.db in $data" >&2; exit 2; }
  echo "bench/cluster: building the national-scale database..." >&2
  rm -rf "$data.tmp"
  "$build/zelvaro/zlve-makedb" --sample --profile national --quiet "$data.tmp"
  mv "$data.tmp" "$data"
fi
data="$(cd "$data" && pwd)"

tmp="$(mktemp -d "${TMPDIR:-/tmp}/zelvaro-bench-cluster.XXXXXX")"
children=()
cleanup() {
  local pid
  for pid in "${children[@]}"; do kill -TERM "$pid" 2>/dev/null || true; done
  for pid in "${children[@]}"; do wait "$pid" 2>/dev/null || true; done
  rm -rf "$tmp"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

# The CEPs asked for: real ones from the database, a few hundred prefixes of
# three digits across the country, shuffled.
printf '[oledb]\r\n; Everything after this line is an OLE DB initstring\r\nProvider=SQLite;Data Source=%s\r\n' \
  "$data/ZLVE.db" >"$tmp/ZLVE.udl"
cp "$data/ZLVE.ini" "$tmp/ZLVE.ini"
for prefix in 010 013 041 053 080 130 200 220 290 300 330 370 400 450 500 540 570 600 640 650 \
  660 690 700 720 740 760 770 780 790 800 830 850 880 890 900 930 960 980 990; do
  "$build/zelvaro/zlve" --udl "$tmp/ZLVE.udl" cep "$prefix" --formato csv 2>/dev/null | awk -F, 'NR > 1 { gsub("-", "", $2); print $2 }' || true
done | python3 -c 'import random, sys; c = sorted(set(l.strip() for l in sys.stdin if l.strip())); random.Random(7).shuffle(c); print("\n".join(c[:5000]))' >"$tmp/ceps.txt"
count="$(wc -l <"$tmp/ceps.txt")"
[ "$count" -ge 100 ] || { echo "bench/cluster: only $count CEPs found in $data" >&2; exit 1; }

free_port() {
  python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
}
wait_for() {
  local _
  for _ in $(seq 200); do
    curl -fsS -o /dev/null "$1" 2>/dev/null && return 0
    sleep 0.1
  done
  echo "bench/cluster: nothing answers at $1" >&2
  return 1
}
# One figure: wrk against a URL; prints "rps p50 p99 errors".
measure() {
  ZLV_CEPS="$tmp/ceps.txt" wrk -t"$wrk_threads" -c"$connections" -d"${seconds}s" -s "$root/bench/cluster.lua" "$1" |
    sed -n 's/^ZLV-BENCH //p' |
    python3 -c 'import json, sys; r = json.load(sys.stdin); print("%.0f %.2f %.2f %d" % (r["rps"], r["p50_ms"], r["p99_ms"], r["errors"] + r["not_ok"]))'
}
stop_child() {
  kill -TERM "$1" 2>/dev/null || true
  wait "$1" 2>/dev/null || true
}

declare -A rps p99 errs
load_before="$(cut -d' ' -f1-3 /proc/loadavg)"
echo "bench/cluster: $count CEPs, wrk -t$wrk_threads -c$connections, median of $reps runs of ${seconds} s a figure, HAProxy threads $haproxy_threads, on $(nproc) cores (load $(cut -d' ' -f1-3 /proc/loadavg))" >&2

# The median run of $reps against one URL: "rps p99 errors" (errors summed).
median() {
  local _
  # A short warm-up fills the page cache and the connection pools.
  ZLV_CEPS="$tmp/ceps.txt" wrk -t"$wrk_threads" -c"$connections" -d2s -s "$root/bench/cluster.lua" "$1" >/dev/null
  for _ in $(seq "$reps"); do measure "$1"; done |
    python3 -c 'import sys
runs = sorted((float(r), float(p), int(e)) for r, _, p, e in (l.split() for l in sys.stdin))
r, p, _ = runs[len(runs) // 2]
print("%.0f %.2f %d" % (r, p, sum(e for _, _, e in runs)))'
}

# For each N, one process of N threads asked directly, then N single-threaded
# replicas behind HAProxy, one after the other, so that a change in the
# machine's other load falls on both alike.
for n in $sizes; do
  port="$(free_port)"
  "$zlve" serve --endereco 127.0.0.1 --porta "$port" --tarefas "$n" --udl "$tmp/ZLVE.udl" --silencioso \
    2>"$tmp/single-$n.log" &
  pid=$!
  children+=("$pid")
  wait_for "http://127.0.0.1:$port/saude"
  read -r r r99 e < <(median "http://127.0.0.1:$port")
  rps["single,$n"]="$r" p99["single,$n"]="$r99" errs["single,$n"]="$e"
  echo "bench/cluster: one process, $n threads: $r req/s, p99 $r99 ms, $e errors" >&2
  stop_child "$pid"

  work="$tmp/cluster-$n"
  ZLVE="$zlve" ZLV_HAPROXY_THREADS="$haproxy_threads" "$root/scripts/cluster" "$n" --tarefas 1 --silencioso \
    --dados "$data" --pasta "$work" >"$tmp/cluster-$n.log" 2>&1 &
  pid=$!
  children+=("$pid")
  for _ in $(seq 600); do [ -f "$work/ready" ] && break; kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
  [ -f "$work/ready" ] || { echo "bench/cluster: scripts/cluster $n did not start:" >&2; cat "$tmp/cluster-$n.log" >&2; exit 1; }
  front="$(sed -n 's/^ZLV_FRONT=//p' "$work/cluster.env")"
  read -r r r99 e < <(median "http://$front")
  rps["cluster,$n"]="$r" p99["cluster,$n"]="$r99" errs["cluster,$n"]="$e"
  echo "bench/cluster: $n replicas behind HAProxy: $r req/s, p99 $r99 ms, $e errors" >&2
  stop_child "$pid"
  rm -rf "$work"
done

# HAProxy's ceiling: the same front end answering by itself.
port="$(free_port)"
cat >"$tmp/ceiling.cfg" <<EOF
global
    maxconn 4000
    nbthread $haproxy_threads
defaults
    mode http
    timeout connect 1s
    timeout client 30s
    timeout server 5s
frontend ceiling
    bind 127.0.0.1:$port
    http-request return status 200 content-type application/json string "{}"
EOF
haproxy -db -f "$tmp/ceiling.cfg" 2>"$tmp/ceiling.log" &
pid=$!
children+=("$pid")
wait_for "http://127.0.0.1:$port/"
read -r ceiling ceiling99 _ < <(median "http://127.0.0.1:$port")
stop_child "$pid"
echo "bench/cluster: HAProxy alone (fixed answer): $ceiling req/s" >&2

first="${sizes%% *}"
{
  echo "## Replicas behind HAProxy against one process ($(date -u +%Y-%m-%d), $(nproc) cores)"
  echo
  echo "Route /ws/CEP/json/ over $count CEPs of $(basename "$data") ($(du -h "$data/ZLVE.db" | cut -f1)); wrk -t$wrk_threads -c$connections, median of $reps runs of ${seconds} s; HAProxy $(haproxy -v | head -1 | cut -d' ' -f3) with $haproxy_threads threads, on the same machine as the replicas and wrk; load average before the run: $load_before."
  echo
  echo "| threads N | one process, N threads (req/s) | efficiency | p99 ms | N replicas + HAProxy (req/s) | efficiency | p99 ms | errors |"
  echo "|---:|---:|---:|---:|---:|---:|---:|---:|"
  for n in $sizes; do
    s="${rps[single,$n]}" c="${rps[cluster,$n]}"
    es="$(python3 -c "print(f'{$s / ($n * ${rps[single,$first]} / $first):.2f}')")"
    ec="$(python3 -c "print(f'{$c / ($n * ${rps[cluster,$first]} / $first):.2f}')")"
    echo "| $n | $s | $es | ${p99[single,$n]} | $c | $ec | ${p99[cluster,$n]} | $((${errs[single,$n]} + ${errs[cluster,$n]})) |"
  done
  echo
  echo "HAProxy answering a fixed body by itself (its ceiling here, with the same wrk): $ceiling req/s, p99 $ceiling99 ms. Load average after the run: $(cut -d' ' -f1-3 /proc/loadavg)."
} | tee "$build/cluster-results.md"
