#!/usr/bin/env bash
# deb_package_test.sh BUILD_DIR VERSION KEY
# Builds kestrune and kestrune-gui with CPack, unpacks both with dpkg-deb -x
# into a temporary root and checks what a user of the packages relies on:
# every program's --version and --help, the man pages, completion, desktop
# entry and icon, the dependencies, lintian's verdict, and an update of the
# simulated product with the unpacked programs as the README shows it.
set -euo pipefail
build=$1 version=$2 key=$3
key_text=$(printf '0x%08X' "$key")

work=$(mktemp -d /tmp/kestrune-deb-XXXXXX)
sim_pid=
cleanup() {
  if [ -n "$sim_pid" ]; then kill "$sim_pid" 2>/dev/null || true; wait "$sim_pid" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

cpack --config "$build/CPackConfig.cmake" -B "$work/out" >"$work/cpack.log" 2>&1 || { cat "$work/cpack.log"; exit 1; }
console_deb=$(ls "$work"/out/kestrune_*.deb)
gui_deb=$(ls "$work"/out/kestrune-gui_*.deb)
root=$work/root
for deb in "$console_deb" "$gui_deb"; do dpkg-deb -x "$deb" "$root"; done
bin=$root/usr/bin
doc=$root/usr/share/doc/kestrune

# Dependencies: the shared libraries linked, nothing else; Qt only for the window.
for deb in "$console_deb" "$gui_deb"; do
  depends=$(dpkg-deb -f "$deb" Depends)
  for dependency in ${depends//,/ }; do
    case $dependency in
      \(*|*\)) continue ;;
    esac
    # A package that ships a shared library (libfoo, zlib1g, ...). grep reads
    # the whole list: with -q it would stop early and pipefail would take
    # dpkg's broken pipe for a failure.
    dpkg -L "$dependency" 2>/dev/null | grep '/lib/.*\.so' >/dev/null ||
      fail "$(basename "$deb") depends on $dependency, not a shared library"
  done
done
dpkg-deb -f "$console_deb" Depends | grep -q qt6 && fail "kestrune depends on Qt: $(dpkg-deb -f "$console_deb" Depends)"
dpkg-deb -f "$gui_deb" Depends | grep -q libqt6widgets6 || fail "kestrune-gui lacks Qt 6 Widgets: $(dpkg-deb -f "$gui_deb" Depends)"

# Every program answers --version and --help without a display, a package or a folder.
export HOME=$work/home XDG_STATE_HOME=
unset KESTRUNE_HOME DISPLAY WAYLAND_DISPLAY QT_QPA_PLATFORM
mkdir -p "$HOME"
for program in kestrune kestrune-cli kestrune-pack kestrune-sim kestrune-monitor; do
  [ -x "$bin/$program" ] || { fail "$program is not in usr/bin"; continue; }
  out=$("$bin/$program" --version 2>&1) || fail "$program --version exits $?"
  [ "$out" = "$program (Kestrune) $version"$'\n'"package key $key_text" ] || fail "$program --version says: $out"
  help=$("$bin/$program" --help 2>&1) || fail "$program --help exits $?"
  grep -q "^Usage: $program" <<<"$help" || fail "$program --help shows no usage: $help"

  # The man page is made from that help: every option it names is in the page.
  page=$root/usr/share/man/man1/$program.1.gz
  if [ -f "$page" ]; then
    text=$(zcat "$page" | sed 's/\\-/-/g')
    for option in $(grep -o -- '--[a-z][a-z-]*' <<<"$help" | sort -u); do
      grep -q -- "$option" <<<"$text" || fail "man page of $program lacks $option"
    done
    # Every usage line of the help is in SYNOPSIS, none spills into DESCRIPTION,
    # and a help that gives exit statuses gives the page their section.
    usages=$(grep -c -E '^(Usage:|  or:) ' <<<"$help")
    synopsis=$(sed -n '/^\.SH SYNOPSIS/,/^\.SH/p' <<<"$text" | grep -c "^\.B $program\$")
    [ "$usages" = "$synopsis" ] || fail "man page of $program: $synopsis of the $usages usage lines in SYNOPSIS"
    grep -q '^or:' <<<"$text" && fail "man page of $program: the usage spills into DESCRIPTION"
    if grep -q '^Exit status:' <<<"$help"; then
      grep -q '^\.SH "EXIT STATUS"' <<<"$text" || fail "man page of $program has no EXIT STATUS section"
    fi
  else
    fail "no man page usr/share/man/man1/$program.1.gz"
  fi
done
[ -z "$(ls -A "$HOME")" ] || fail "--version or --help wrote into $HOME: $(ls -A "$HOME")"

for file in usr/share/bash-completion/completions/kestrune-cli usr/share/bash-completion/completions/kestrune-pack \
            usr/share/applications/kestrune.desktop usr/share/icons/hicolor/48x48/apps/kestrune.png \
            usr/share/doc/kestrune/README.md usr/share/doc/kestrune/docs/main-window.png \
            usr/share/doc/kestrune-gui/copyright; do
  [ -f "$root/$file" ] || fail "$file is missing"
done
grep -q '^Exec=kestrune$' "$root/usr/share/applications/kestrune.desktop" || fail "the desktop entry does not start kestrune"
if command -v desktop-file-validate >/dev/null; then
  desktop-file-validate "$root/usr/share/applications/kestrune.desktop" || fail "desktop entry not valid"
fi

# Tab completion as bash would ask for it, with the help of the unpacked program.
if [ -f /usr/share/bash-completion/bash_completion ]; then
  completions=$(PATH=$bin:$PATH bash -c '
    source /usr/share/bash-completion/bash_completion
    source "$1"/usr/share/bash-completion/completions/kestrune-cli
    source "$1"/usr/share/bash-completion/completions/kestrune-pack
    ask() { COMP_WORDS=("$@"); COMP_CWORD=$(($# - 1)); COMP_LINE="$*"; COMP_POINT=${#COMP_LINE}; COMPREPLY=()
            "$function" "$1" "${COMP_WORDS[-1]}" "${COMP_WORDS[-2]}"; echo "$*: ${COMPREPLY[*]}"; }
    function=_kestrune_cli
    ask kestrune-cli ""; ask kestrune-cli --li; ask kestrune-cli --link ""; ask kestrune-cli --check=s
    ask kestrune-cli --json history ""; ask kestrune-cli history --result ""; ask kestrune-cli history summary --by ""
    ask kestrune-cli /1
    function=_kestrune_pack
    ask kestrune-pack ""' _ "$root")
  expected="kestrune-cli : versions check update plan restore-parameters discard-parameters ports history
kestrune-cli --li: --limit --line --link
kestrune-cli --link : rs232c ethernet
kestrune-cli --check=s: sum
kestrune-cli --json history : show summary
kestrune-cli history --result : completed failed not-ended
kestrune-cli history summary --by : hour day station error
kestrune-cli /1: /10 /11 /12 /13 /14 /15 /16 /17 /18 /19
kestrune-pack : build inspect sign --help --version"
  [ "$completions" = "$expected" ] || fail "tab completion gives:"$'\n'"$completions"
else
  echo "bash-completion is not installed: completion is not tried (scripts/setup installs it)"
fi

if command -v lintian >/dev/null; then
  lintian --no-tag-display-limit "$console_deb" "$gui_deb" >"$work/lintian.txt" 2>&1 || true
  if grep -q '^E:' "$work/lintian.txt"; then fail "lintian reports errors:"; grep '^E:' "$work/lintian.txt"; fi
else
  echo "lintian is not installed: its check is left out (scripts/setup installs it)"
fi

# The README's walk-through with the unpacked programs: an installed program
# keeps its work folder in the user's state folder; the demo package updates
# the simulated product on a pseudo-terminal that COM1 names.
cd "$work"
cp "$doc/examples/demo/KPLZ_MDX770RQ_R0039.bin" .
"$bin/kestrune-cli" versions >versions.txt 2>&1 || fail "kestrune-cli versions exits $?: $(cat versions.txt)"
[ -d "$HOME/.local/state/kestrune/Work" ] || fail "no work folder in $HOME/.local/state/kestrune"
"$bin/kestrune-sim" --serial --link "$work/com1" --scenario "$doc/examples/demo/demo-product.scenario" >sim.txt 2>&1 &
sim_pid=$!
for _ in $(seq 100); do grep -q ready sim.txt 2>/dev/null && break; sleep 0.1; done
grep -q ready sim.txt || fail "kestrune-sim did not start: $(cat sim.txt)"
status=0
KESTRUNE_COM1=$work/com1 "$bin/kestrune-cli" --link rs232c --port COM1 update >update.txt 2>&1 || status=$?
[ "$status" -eq 0 ] && grep -q "Update completed." update.txt || fail "the update exits $status: $(tail -5 update.txt)"

if [ "$failures" -gt 0 ]; then
  echo "$failures failures"
  exit 1
fi
echo "packages $(basename "$console_deb") and $(basename "$gui_deb"): every check passed"
