#!/usr/bin/env bash
# Runs whole-run tests against the Windows build of the tool under Wine.
#
#   tests/wine/run.sh [--zip] [ctest arguments...]    e.g.  tests/wine/run.sh -R Run
#
# --zip  tests the programs as a Windows user receives them: packs the zip
#        (scripts/build-windows.sh --package), checks what it holds, and runs
#        the moltrabeck.exe unpacked from it instead of the one in the build.
#
# Builds moltrabeck.exe (scripts/build-windows.sh) and the exit-code launcher,
# builds the Linux test programs, creates a Wine prefix in a temporary folder,
# runs itself inside a throwaway test database (scripts/test-db.sh run) unless
# the environment names one already (see below), and runs ctest with the arguments given in an environment
# that makes runTool start the Windows program through Wine:
#
#   MOLTRABECK_TOOL_UNDER_WINE  folder with moltrabeck.exe and exitcode_launcher.exe
#   MOLTRABECK_WINE             the Wine loader that runs them
#   WINEPREFIX, WINEDEBUG       the prefix of this run, Wine's messages off
#
# The Windows program reaches the database over TCP on 127.0.0.1, at the port
# that the client library takes from MYSQL_TCP_PORT. When MYSQL_TCP_PORT and
# MOLTRABECK_TEST_USER are set already (scripts/test.sh exports them for the
# server it has started), that server is used and left running.
#
# The whole-run tests carry the label "tool": `tests/wine/run.sh -L tool`
# runs all of them against the Windows program. The ones that need the tool
# linked with the recording canteen sink (runProgram) run the Linux build of
# that variant: the sink is a test stand-in, not part of the Windows program.
# The Windows program is the one the zip ships, which reads no test switch:
# the tests of label "tool" set none, and runTool fails a run that asks for
# one under Wine (label "fallback" is the Linux test build's).
#
# Where Wine is missing and cannot be installed, says so and exits 0 without
# running anything. Wine's preloader is installed with it; where it cannot be,
# every Wine process runs with address randomisation off (see below).
# Environment: MOLTRABECK_BUILD_DIR (Linux build, default build),
# MOLTRABECK_WIN_BUILD_DIR (default build-win).
set -euo pipefail

repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
cd "$repo"
linux_build=${MOLTRABECK_BUILD_DIR:-build}
win_build=${MOLTRABECK_WIN_BUILD_DIR:-build-win}
jobs=${JOBS:-2}
triplet=x86_64-w64-mingw32

die() { echo "wine/run.sh: $*" >&2; exit 1; }

if [ -n "${MYSQL_TCP_PORT:-}" ] && [ -n "${MOLTRABECK_TEST_USER:-}" ]; then
    echo "wine/run.sh: using the test database at 127.0.0.1:$MYSQL_TCP_PORT"
else
    exec bash scripts/test-db.sh run -- bash "$0" "$@"
fi

# Read only here, so that the run restarted inside the database gets it too.
from_zip=0
if [ "${1:-}" = --zip ]; then
    from_zip=1
    shift
fi

find_wine() {
    local candidate
    for candidate in "$(command -v wine64 || true)" /usr/lib/wine/wine64 "$(command -v wine || true)"; do
        if [ -n "$candidate" ] && [ -x "$candidate" ]; then
            echo "$candidate"
            return 0
        fi
    done
    return 1
}

wine_loader=$(find_wine || true)
if [ -z "$wine_loader" ]; then
    if ! bash scripts/ensure-packages.sh wine wine64 </dev/null || ! wine_loader=$(find_wine); then
        echo "wine/run.sh: SKIPPED: Wine is not installed and cannot be installed on this machine;" \
            "no test ran against the Windows build." >&2
        exit 0
    fi
fi

# Wine's preloader (a package of its own in Debian, which wine64 only
# suggests) maps the address ranges Wine keeps for itself before anything
# else is placed. Without it the loader claims them only after the C library
# has put its heap where the kernel chose, anywhere within 1 GB above the
# loader: about one Windows process in several thousand then finds the page
# of the shared user data (0x7ffe0000) taken and ends while starting, with
# exit code 1 and, under WINEDEBUG=-all, without a word. Without address
# randomisation the heap starts right above the loader, far below that page.
# The loader looks for the preloader in its own folder.
preloader=wine-preloader
case $wine_loader in *64) preloader=wine64-preloader ;; esac
preloader=$(dirname "$(readlink -f "$wine_loader")")/$preloader
[ -x "$preloader" ] || bash scripts/ensure-packages.sh wine64-preloader </dev/null || true
fixed_layout=()
if [ ! -x "$preloader" ]; then
    setarch "$(uname -m)" -R true 2>/dev/null ||
        die "there is no $preloader and address randomisation cannot be turned off;" \
            "programs would fail to start under Wine now and then"
    fixed_layout=(setarch "$(uname -m)" -R)
    echo "wine/run.sh: there is no $preloader; Wine runs with address randomisation off" >&2
fi

if [ "$from_zip" -eq 1 ]; then
    bash scripts/build-windows.sh --package "$win_build"
else
    bash scripts/build-windows.sh "$win_build"
fi
win_bin=$(cd "$win_build/bin" && pwd)
"$triplet-gcc-posix" -municode -O2 -Wall -Wextra -Werror -static \
    -o "$win_bin/exitcode_launcher.exe" tests/wine/exitcode_launcher.c ||
    die "cannot build the exit-code launcher"

# shellcheck source=scripts/packages.sh
. scripts/packages.sh
bash scripts/ensure-packages.sh "${base_packages[@]}" "${test_packages[@]}" </dev/null
cmake -S . -B "$linux_build" -DMOLTRABECK_TESTS=ON >/dev/null
cmake --build "$linux_build" -j"$jobs"

wineserver=$(dirname "$wine_loader")/wineserver
[ -x "$wineserver" ] || wineserver=$(command -v wineserver) || die "no wineserver found beside $wine_loader"

scratch=$(mktemp -d "${TMPDIR:-/tmp}/moltrabeck-wine.XXXXXX")
cleanup() {
    if [ -d "$scratch/prefix" ]; then
        WINEPREFIX=$scratch/prefix "$wineserver" -k 2>/dev/null || true
    fi
    rm -rf "$scratch"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

if [ "$from_zip" -eq 1 ]; then
    zips=("$win_build"/package/moltrabeck-*-win64.zip)
    zip_file=$(cd "$(dirname "${zips[0]}")" && pwd)/$(basename "${zips[0]}")
    [ -f "$zip_file" ] || die "no moltrabeck-*-win64.zip in $win_build/package"
    top=$(basename "$zip_file" .zip)
    mkdir "$scratch/unzipped"
    (cd "$scratch/unzipped" && cmake -E tar xf "$zip_file") || die "cannot unpack $zip_file"
    # Exactly what a Windows user needs, in one folder named like the zip:
    # the programs, the manuals, the fixed files, and every page of docs/
    # with the figures of bench/figures/ in docs/figures/.
    docs=(docs/*.md)
    figures=(bench/figures/*.png)
    expected=$(printf '%s\n' / CHANGELOG.txt LICENSE.txt README.txt docs docs/figures docs/prometheus \
        docs/prometheus/moltrabeck-rules.yml moltrabeck-ini.exe \
        moltrabeck-ini.html moltrabeck.exe moltrabeck.html schema.sql "${docs[@]}" "${figures[@]/#bench/docs}" |
        sed "s|^|$top/|; s|//\$|/|" | LC_ALL=C sort)
    held=$(cd "$scratch/unzipped" && find . -mindepth 1 | sed 's|^\./||; s|^[^/]*$|&/|' | LC_ALL=C sort)
    [ "$held" = "$expected" ] || die "$zip_file holds:"$'\n'"$held"$'\n'"expected:"$'\n'"$expected"
    while read -r packed source; do
        cmp -s "$scratch/unzipped/$top/$packed" "$repo/$source" ||
            die "$packed in the zip is not the repository's $source"
    done < <(printf '%s\n' "CHANGELOG.txt CHANGELOG.md" "LICENSE.txt LICENSE" "schema.sql sql/schema.sql" \
        "docs/prometheus/moltrabeck-rules.yml docs/prometheus/moltrabeck-rules.yml"
        for figure in "${figures[@]}"; do echo "${figure/#bench/docs} $figure"; done)
    # README.txt is the README with the zip's names, and every name its list
    # of what the zip holds gives is in the zip.
    cmake -DIN="$repo/README.md" -DOUT="$scratch/README.txt" -P "$repo/cmake/zip-readme.cmake" ||
        die "cannot make the zip's README from README.md"
    cmp -s "$scratch/unzipped/$top/README.txt" "$scratch/README.txt" ||
        die "README.txt in the zip is not the README with the zip's names"
    listed=$(sed -n '/^## What this zip holds/,/^## /p' "$scratch/unzipped/$top/README.txt" |
        grep -o '`[^`]*`' | tr -d '`')
    [ -n "$listed" ] || die "README.txt in the zip does not list what the zip holds"
    while read -r name; do
        [ -e "$scratch/unzipped/$top/$name" ] || die "README.txt names $name, which the zip does not hold"
    done <<<"$listed"
    # A page of docs/ is the repository's but for the links that leave
    # docs/: they follow the zip's layout.
    for page in "${docs[@]}"; do
        cmp -s <(sed 's|](\.\./README\.txt|](../README.md|g; s|](figures/|](../bench/figures/|g' \
            "$scratch/unzipped/$top/$page") "$repo/$page" ||
            die "$page in the zip is not the repository's but for its links"
    done
    # Every relative link of the README and of docs/ leads to a file in the zip.
    for page in README.txt "${docs[@]}"; do
        while read -r target; do
            target=${target%%#*}
            [ -z "$target" ] || [ -e "$(dirname "$scratch/unzipped/$top/$page")/$target" ] ||
                die "$page in the zip links to $target, which the zip does not hold"
        done < <(grep -o '](\([^)]*\))' "$scratch/unzipped/$top/$page" | sed 's/^](//; s/)$//' |
            grep -Ev '^(https?|mailto):' || true)
    done
    for page in moltrabeck moltrabeck-ini; do
        grep -qF "<title>${page^^}(1)</title>" "$scratch/unzipped/$top/$page.html" ||
            die "$page.html in the zip is not the manual of $page"
    done
    cp "$win_bin/exitcode_launcher.exe" "$scratch/unzipped/$top/"
    win_bin=$scratch/unzipped/$top
    echo "wine/run.sh: testing the programs unpacked from $zip_file"
fi

# A fresh prefix per run; no display, no Mono or Gecko installers.
unset DISPLAY WAYLAND_DISPLAY
export WINEPREFIX=$scratch/prefix
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
export WINELOADER=$wine_loader
"${fixed_layout[@]}" "$wine_loader" wineboot --init >"$scratch/wineboot.log" 2>&1 </dev/null ||
    { cat "$scratch/wineboot.log" >&2; die "creating the Wine prefix failed"; }
"$wineserver" -w
# One server for the whole run: each start of the tool then costs a fraction
# of a second, and no server is left holding a test's output pipe.
"$wineserver" -p </dev/null >/dev/null 2>&1

# The environment works at all: no arguments give the usage text with
# Windows line ends and the whole exit code 98.
smoke=$scratch/smoke
mkdir -p "$smoke"
(cd "$smoke" && "${fixed_layout[@]}" "$wine_loader" "$win_bin/exitcode_launcher.exe" "$smoke/code" \
    "$win_bin/moltrabeck.exe" >"$smoke/out" </dev/null) || true
[ "$(cat "$smoke/code" 2>/dev/null)" = 98 ] ||
    die "moltrabeck.exe without arguments did not report exit code 98 under Wine"
cmp -s <(head -c 17 "$smoke/out") <(printf 'Parameterfehler\r\n') ||
    die "moltrabeck.exe without arguments did not print Parameterfehler with CR LF under Wine"

export MOLTRABECK_TOOL_UNDER_WINE=$win_bin
export MOLTRABECK_WINE=$wine_loader
"${fixed_layout[@]}" ctest --test-dir "$linux_build" --output-on-failure "$@" </dev/null
