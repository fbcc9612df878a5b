#!/usr/bin/env bash
# check_package.sh BUILD_DIR CPACK CMAKE TEST_BUILD
#
# Builds the Debian package of BUILD_DIR into a temporary directory, unpacks
# it, and checks that programs, manual pages, documentation and example
# schema are there and that the packaged tool runs, that lintian finds nothing to report, and
# that package, programs and manual pages name one version; then installs
# BUILD_DIR with `cmake --install --prefix` and checks the same files.
set -euo pipefail

build_dir=$1
cpack=$2
cmake=$3
test_build=$4  # the tool's test build, which alone holds the test switches

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)

fail() { echo "FAIL: $*" >&2; exit 1; }

# check_tree ROOT: ROOT holds what an installation must hold, and its tool
# answers a call without arguments the way a caller relies on.
check_tree() {
    local root=$1 f
    for f in bin/moltrabeck bin/moltrabeck-ini; do
        [ -x "$root/$f" ] || fail "$root/$f missing or not executable"
    done
    for f in share/man/man1/moltrabeck.1.gz share/man/man1/moltrabeck-ini.1.gz \
             share/moltrabeck/schema.sql share/doc/moltrabeck/copyright \
             share/doc/moltrabeck/changelog.gz share/doc/moltrabeck/CHANGELOG.md.gz; do
        [ -s "$root/$f" ] || fail "$root/$f missing or empty"
    done
    grep -qi 'create table' "$root/share/moltrabeck/schema.sql" \
        || fail "schema.sql holds no table definition"

    # The README and every page of docs/ with its figures, where the manual
    # pages send their readers; every document a manual page names there is
    # in the tree.
    local doc page_doc pages_text
    for doc in README.md "$repo"/docs/*.md "$repo"/bench/figures/*.png docs/prometheus/moltrabeck-rules.yml \
        examples/import-one-file.sh; do
        case $doc in
            "$repo"/docs/*) doc=docs/${doc##*/} ;;
            "$repo"/bench/figures/*) doc=docs/figures/${doc##*/} ;;
        esac
        [ -s "$root/share/doc/moltrabeck/$doc" ] || fail "$root/share/doc/moltrabeck/$doc missing or empty"
    done
    pages_text=$(zcat "$root"/share/man/man1/*.1.gz | sed 's/\\-/-/g')
    [[ "$pages_text" == */usr/share/doc/moltrabeck/* ]] || fail "no manual page says where the documentation is"
    while read -r page_doc; do
        [ -e "$root/${page_doc#/usr/}" ] || fail "a manual page names $page_doc, which the package does not hold"
    done < <(grep -o '/usr/share/doc/moltrabeck/[A-Za-z0-9_./-]*' <<<"$pages_text" | sed 's/[.]$//' | sort -u)

    # The pages must render cleanly; a roff mistake shows up as a warning.
    if command -v man >/dev/null; then
        local warnings
        warnings=$(man -l --warnings "$root"/share/man/man1/*.1.gz 2>&1 >/dev/null)
        [ -z "$warnings" ] || fail "manual pages render with warnings: $warnings"
    fi

    # Without arguments: "Parameterfehler" on standard output and 98, from
    # any directory, with nothing written there.
    local rundir="$work/run.$RANDOM" status=0 out
    mkdir -p "$rundir"
    out=$(cd "$rundir" && "$root/bin/moltrabeck" </dev/null) || status=$?
    [ "$status" -eq 98 ] || fail "$root/bin/moltrabeck without arguments exited $status, not 98"
    [[ "$out" == Parameterfehler* ]] || fail "$root/bin/moltrabeck printed: ${out:0:80}"
    [ -z "$(ls -A "$rundir")" ] || fail "a call without arguments left files behind"

    "$root/bin/moltrabeck-ini" --help >/dev/null || fail "moltrabeck-ini --help failed"

    # The programs an operator gets, and no test build; none of them holds
    # a test switch, which only the test build reads.
    local programs
    programs=$(cd "$root/bin" && ls)
    [ "$programs" = $'moltrabeck\nmoltrabeck-ini' ] || fail "$root/bin holds: $programs"
    bash "$repo/tests/packaging/check_no_test_switches.sh" "$test_build" \
        "$root/bin/moltrabeck" "$root/bin/moltrabeck-ini" >/dev/null || fail "an installed program holds a test switch (see above)"

    # One version everywhere: the programs', each manual page's, and the
    # newest entry of the package changelog.
    local version page tool_version
    version=$("$root/bin/moltrabeck-ini" --version) || fail "moltrabeck-ini --version failed"
    version=${version#moltrabeck-ini }
    [[ "$version" =~ ^[0-9]+\.[0-9]+\.[0-9]+$ ]] || fail "moltrabeck-ini --version printed: $version"
    tool_version=$(cd "$rundir" && "$root/bin/moltrabeck" --version) || fail "moltrabeck --version failed"
    [ "$tool_version" = "moltrabeck $version" ] ||
        fail "moltrabeck --version printed \"$tool_version\", not \"moltrabeck $version\""
    [ -z "$(ls -A "$rundir")" ] || fail "moltrabeck --version left files behind"
    for page in "$root"/share/man/man1/*.1.gz; do
        zcat "$page" | head -n1 | grep -q "\"moltrabeck $version\"" ||
            fail "$page does not name version $version: $(zcat "$page" | head -n1)"
    done
    zcat "$root/share/doc/moltrabeck/changelog.gz" | head -n1 | grep -qF "moltrabeck ($version)" ||
        fail "changelog.gz does not begin with version $version"
    echo "$version"
}

# Debian package.
"$cpack" --config "$build_dir/CPackConfig.cmake" -G DEB -B "$work/package" >"$work/cpack.log" 2>&1 \
    || { cat "$work/cpack.log" >&2; fail "cpack -G DEB failed"; }
debs=("$work"/package/moltrabeck_*.deb)
if [ ${#debs[@]} -ne 1 ] || [ ! -f "${debs[0]}" ]; then
    fail "expected one moltrabeck_*.deb, got: ${debs[*]}"
fi
deb=${debs[0]}

[ "$(dpkg-deb -f "$deb" Package)" = moltrabeck ] || fail "package name is not moltrabeck"
dpkg-deb -f "$deb" Depends | grep -q 'libmariadb3' \
    || fail "package does not depend on libmariadb3: $(dpkg-deb -f "$deb" Depends)"

dpkg-deb -x "$deb" "$work/deb"
tree_version=$(check_tree "$work/deb/usr")
[ "$(dpkg-deb -f "$deb" Version)" = "$tree_version" ] ||
    fail "package version $(dpkg-deb -f "$deb" Version) is not the programs' $tree_version"

# What Debian's archive checks apply: no error, no warning (an accepted one is
# overridden inside the package, with its reason).
bash "$repo/scripts/ensure-packages.sh" lintian </dev/null >&2 || fail "lintian is missing and cannot be installed"
lintian_out=$(lintian --fail-on error,warning "$deb" 2>&1) ||
    fail "lintian reports on $(basename "$deb"):"$'\n'"$lintian_out"

# Plain installation into a prefix.
"$cmake" --install "$build_dir" --prefix "$work/prefix" >"$work/install.log" 2>&1 \
    || { cat "$work/install.log" >&2; fail "cmake --install failed"; }
check_tree "$work/prefix" >/dev/null

echo "package $(basename "$deb") and cmake --install: ok"
