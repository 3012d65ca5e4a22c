#!/bin/sh
# zlve serve on the sample: every answer carries X-Zelvaro-Dados: exemplo,
# /saude says so, and so does the start.
#   check_serve_sample.sh ZLVE SAMPLE_UDL
set -eu
zlve="$1"
udl="$2"
scratch="$(mktemp -d)"
pid=""
trap '[ -z "$pid" ] || kill "$pid" 2>/dev/null; rm -rf "$scratch"' EXIT
command -v curl >/dev/null || { echo "curl is missing (scripts/install-deps installs it)"; exit 1; }
"$zlve" serve --udl "$udl" --porta 0 --tarefas 1 --silencioso 2>"$scratch/serve.log" &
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
echo "zlve serve marks the sample's answers"
