#!/bin/sh
# Installs the build into a scratch prefix and checks what a user gets.
#   check_install.sh CMAKE BUILD_DIR EXPECTED_FILES
# The expected list names every installed path relative to the prefix; a new
# installed file is added to it.
set -eu
cmake="$1"
build="$2"
expected="$3"
scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT
prefix="$scratch/prefix with blanks"

"$cmake" --install "$build" --prefix "$prefix" >"$scratch/install.log" 2>&1 ||
  { cat "$scratch/install.log"; echo "cmake --install failed"; exit 1; }

(cd "$prefix" && find . \( -type f -o -type l \) | sed 's|^\./||' | LC_ALL=C sort) >"$scratch/files.txt"
if ! LC_ALL=C sort "$expected" | diff -u - "$scratch/files.txt"; then
  echo "the installed files differ from $expected (- expected, + installed)"
  exit 1
fi

# The command is a relative link, so the tree can move (DESTDIR, packages).
[ "$(readlink "$prefix/bin/zelvaro")" = "../lib/zelvaro/zelvaro" ] ||
  { echo "bin/zelvaro does not link to ../lib/zelvaro/zelvaro"; exit 1; }
for program in zelvaro zlve-makedb zlve-cripto; do
  [ -x "$prefix/lib/zelvaro/$program" ] || { echo "lib/zelvaro/$program is not executable"; exit 1; }
done

desktop-file-validate "$prefix/share/applications/org.zelvaro.Zelvaro.desktop"
appstreamcli validate --no-net --explain "$prefix/share/metainfo/org.zelvaro.Zelvaro.metainfo.xml" \
  >"$scratch/appstream.log" 2>&1 || { cat "$scratch/appstream.log"; exit 1; }

# The installed program through the command, from elsewhere, on a read-only
# copy: it opens its sample database and waits for the user. Any start-up
# failure is a message (logged here) and the end of the program.
chmod -R a-w "$prefix/lib/zelvaro"
log="$scratch/messages.log"
# A new user: no choice of database yet, so the installed sample opens.
export XDG_CONFIG_HOME="$scratch/config" XDG_CACHE_HOME="$scratch/cache"
(cd / && QT_QPA_PLATFORM=offscreen ZLV_MESSAGE_LOG="$log" exec "$prefix/bin/zelvaro") &
pid=$!
sleep 3
if ! kill -0 "$pid" 2>/dev/null; then
  wait "$pid" || true
  echo "the installed program ended at start-up:"
  cat "$log" 2>/dev/null || true
  exit 1
fi
kill "$pid"
wait "$pid" 2>/dev/null || true
chmod -R u+w "$prefix"
if [ -s "$log" ]; then
  echo "the installed program showed a message at start-up:"
  cat "$log"
  exit 1
fi
[ -z "$(find "$prefix" -newer "$scratch/files.txt" -type f ! -name messages.log)" ] ||
  { echo "the program wrote into its installed directory"; exit 1; }
# zlve on the installed sample: it answers, and says on standard error that
# the addresses are fictitious; --version names the sample's data link.
"$prefix/bin/zlve" ufs --formato csv >"$scratch/ufs.out" 2>"$scratch/ufs.err"
grep -q '^AC,Acre' "$scratch/ufs.out" || { echo "zlve ufs gave no UFs"; exit 1; }
grep -q 'banco de exemplo, endereços fictícios' "$scratch/ufs.err" ||
  { echo "zlve said nothing of the sample:"; cat "$scratch/ufs.err"; exit 1; }
"$prefix/bin/zlve" --version 2>/dev/null | grep -q "share/zelvaro/exemplo/ZLVE.udl (banco de exemplo" ||
  { echo "zlve --version does not name the installed sample"; exit 1; }
# --help and --version on a terminal without a display: answered there,
# before the toolkit needs one.
for option in --help --version; do
  out="$(cd / && env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$prefix/bin/zelvaro" "$option" 2>&1)" ||
    { echo "zelvaro $option without a display failed ($?): $out"; exit 1; }
  case "$option:$out" in
    --help:uso:\ zelvaro*|--version:zelvaro\ \(Zelvaro\)\ *) ;;
    *) echo "zelvaro $option answered: $out"; exit 1 ;;
  esac
done

# The manual pages as installed: no troff warning under the C locale or a
# UTF-8 one, both in Portuguese, and the producer's tools (not on the PATH)
# named by their installed path.
for page in zelvaro zlve; do
  file="$prefix/share/man/man1/$page.1.gz"
  for locale in C C.UTF-8; do
    warnings="$(LC_ALL=$locale MANWIDTH=80 man --warnings -l "$file" 2>&1 >/dev/null)"
    [ -z "$warnings" ] || { echo "man $page under LC_ALL=$locale warns: $warnings"; exit 1; }
  done
  text="$(LC_ALL=C.UTF-8 MANWIDTH=80 man -l "$file" 2>/dev/null)"
  printf '%s\n' "$text" | grep -q '^NOME' || { echo "the $page manual page is not in Portuguese"; exit 1; }
  if printf '%s\n' "$text" | grep -oE '[^ ]*zlve-(import|makedb|cripto)' | grep -v '^/usr/lib/zelvaro/'; then
    echo "the $page manual page names a producer's tool as if it were on the PATH"
    exit 1
  fi
done

echo "installed: $(wc -l <"$scratch/files.txt") files; the program starts from $prefix/bin/zelvaro"
