#!/bin/sh
# zlve serve on the sample: every answer carries X-Zelvaro-Dados: exemplo,
# /saude says so, and so does the start. How to choose a database is told
# as fits who runs it: the machine's data link for root or the system
# service, the user's own choice for a user.
#   check_serve_sample.sh ZLVE SAMPLE_UDL
set -eu
zlve="$1"
udl="$2"
scratch="$(mktemp -d)"
pid=""
trap '[ -z "$pid" ] || kill "$pid" 2>/dev/null; rm -rf "$scratch"' EXIT
command -v curl >/dev/null || { echo "curl is missing (scripts/install-deps installs it)"; exit 1; }
# Each log exists, empty, before its server starts: the background shell's
# redirection may come after the first read of it.
: >"$scratch/serve.log"
"$zlve" serve --udl "$udl" --porta 0 --tarefas 1 --silencioso 2>>"$scratch/serve.log" &
pid=$!
url=""
for _ in $(seq 100); do
  url="$(sed -n 's/.*escutando em \(http[^ ]*\) .*/\1/p' "$scratch/serve.log")"
  [ -z "$url" ] || break
  sleep 0.1
done
[ -n "$url" ] || { cat "$scratch/serve.log"; echo "zlve serve did not start"; exit 1; }
grep -q 'banco de exemplo: endereços fictícios' "$scratch/serve.log" ||
  { cat "$scratch/serve.log"; echo "the start said nothing of the sample"; exit 1; }
for path in saude ws/01001000/json/ v1/ufs; do
  curl -s -D "$scratch/head" -o "$scratch/body" "$url$path"
  grep -qi '^X-Zelvaro-Dados: exemplo' "$scratch/head" ||
    { cat "$scratch/head"; echo "/$path: no X-Zelvaro-Dados: exemplo"; exit 1; }
done
curl -s "${url}saude" | grep -q 'banco de exemplo: endereços fictícios' ||
  { echo "/saude said nothing of the sample"; exit 1; }
kill "$pid"
wait "$pid" 2>/dev/null || true
pid=""

# The start's advice, run as ($1: a command prefix) with the environment
# given, must hold $2 and not $3.
advice() {
  log="$scratch/advice.log"
  : >"$log"
  # shellcheck disable=SC2086
  $1 "$zlve" serve --udl "$udl" --porta 0 --tarefas 1 --silencioso 2>>"$log" &
  pid=$!
  for _ in $(seq 100); do
    grep -q 'escutando em' "$log" && break
    sleep 0.1
  done
  kill "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  pid=""
  grep -q "$2" "$log" || { cat "$log"; echo "the sample's advice lacks '$2'"; exit 1; }
  if grep -q -- "$3" "$log"; then cat "$log"; echo "the sample's advice holds '$3'"; exit 1; fi
}
machine='como root: zlve configurar --destino /etc/zelvaro CAMINHO'
user='endereços com: zlve configurar CAMINHO'
advice "env INVOCATION_ID=0123" "$machine" "$user"
if [ "$(id -u)" = 0 ]; then
  advice "env -u INVOCATION_ID" "$machine" "$user"
  # A user: nobody, the sample being readable by all.
  advice "env -u INVOCATION_ID setpriv --reuid=65534 --regid=65534 --clear-groups" "$user" "/etc/zelvaro"
else
  advice "env -u INVOCATION_ID" "$user" "/etc/zelvaro"
fi
echo "zlve serve marks the sample's answers"
