#!/usr/bin/env bash
# The Debian package: made by CPack from the build's install rules into a folder of its own, then
# looked at as apt, a software centre and Debian's tools see it:
# - its file name and control fields (dpkg-deb -f): name, version, architecture, section,
#   priority, maintainer, homepage, description, and the dependencies, from the binaries and
#   beside them; as root, dpkg finds them all installable here (dpkg --dry-run);
# - its files (dpkg-deb -c): exactly the programs, their manual pages (English and Japanese), the
#   menu entry, the icons, the AppStream file, the copyright file and the changelog, all of them
#   root's with Debian's modes; nothing from the build tree, no test, benchmark or sample site;
# - the files unpacked: the programs run (--help, no display), hold no search path or other trace
#   of the build tree; the icons are PNGs of their sizes; the manual pages are compressed and
#   man shows vokalter's exit statuses; the AppStream file names this version, the menu entry
#   and screenshots that docs/ holds, and passes appstreamcli; the menu entry passes
#   desktop-file-validate;
# - lintian: no error and no warning.
# CTest sets the variables (packaging/CMakeLists.txt).
set -uo pipefail
: "${KANVURO_CPACK_CONFIG:?}" "${KANVURO_BUILD_DIR:?}" "${KANVURO_SOURCE_DIR:?}" "${KANVURO_VERSION:?}"
: "${KANVURO_HOMEPAGE:?}" "${KANVURO_APPSTREAM_ID:?}" "${KANVURO_PROGRAMS:?}" "${KANVURO_ICON_SIZES:?}"

failures=0
fail() { echo "FAILED: $*"; failures=$((failures + 1)); }
ok() { echo "ok: $*"; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The package, as scripts/package makes it, into the work folder.
if ! cpack --config "$KANVURO_CPACK_CONFIG" -B "$work/out" >"$work/cpack.log" 2>&1; then
  cat "$work/cpack.log"
  echo "FAILED: cpack"
  exit 1
fi
arch=$(dpkg --print-architecture)
deb=$work/out/kanvuro_${KANVURO_VERSION}_${arch}.deb
if [[ ! -f $deb ]]; then
  ls "$work/out"
  echo "FAILED: no package named $(basename "$deb")"
  exit 1
fi
ok "made $(basename "$deb")"

# Control fields.
field() { dpkg-deb -f "$deb" "$1"; }
expect_field() {
  local value
  value=$(field "$1")
  [[ $value == "$2" ]] && ok "$1: $value" || fail "$1 is '$value', not '$2'"
}
expect_field Package kanvuro
expect_field Version "$KANVURO_VERSION"
expect_field Architecture "$arch"
expect_field Section video
expect_field Priority optional
expect_field Homepage "$KANVURO_HOMEPAGE"
[[ $(field Maintainer) =~ ^[^\<]+\ \<[^@\>]+@[^\>]+\>$ ]] && ok "Maintainer: $(field Maintainer)" \
  || fail "Maintainer is '$(field Maintainer)'"
description=$(field Description)
[[ $(head -n1 <<<"$description") =~ ^[A-Z].{10,79}$ && $(wc -l <<<"$description") -ge 3 ]] \
  && ok "Description: $(head -n1 <<<"$description")" || fail "Description: '$description'"
# The names of a field's packages, alternatives included, one per line.
names() { field "$1" | tr ',|' '\n\n' | sed 's/(.*)//; s/^ *//; s/ *$//' | sed '/^$/d' | sort -u; }
# Found by dpkg-shlibdeps in the programs (the web engine's process through its library's symbols
# file), and the font that the windows ask for.
for p in libc6 libstdc++6 liblhasa0 libzstd1 libqt6core6 libqt6network6 libqt6gui6 libqt6widgets6 \
  libqt6webenginecore6 libqt6webenginecore6-bin libqt6webenginewidgets6 fonts-ipafont-gothic; do
  names Depends | grep -qx "$p" && ok "Depends on $p" || fail "Depends has no $p: $(field Depends)"
done
for p in qt6-translations-l10n xdg-utils; do
  names Recommends | grep -qx "$p" && ok "Recommends $p" || fail "Recommends has no $p: $(field Recommends)"
done
if [[ $(id -u) -eq 0 ]]; then
  dpkg --dry-run -i "$deb" >"$work/dry-run.log" 2>&1 && ok "dpkg --dry-run -i: installable here" \
    || { cat "$work/dry-run.log"; fail "dpkg --dry-run -i"; }
fi

# Files: exactly these, and the folders that hold them.
{
  for p in $KANVURO_PROGRAMS; do
    echo "usr/bin/$p"
    echo "usr/share/man/man1/$p.1.gz"
    echo "usr/share/man/ja/man1/$p.1.gz"
  done
  echo usr/share/applications/kanvuro.desktop
  for s in $KANVURO_ICON_SIZES; do echo "usr/share/icons/hicolor/${s}x${s}/apps/kanvuro.png"; done
  echo "usr/share/metainfo/$KANVURO_APPSTREAM_ID.metainfo.xml"
  echo usr/share/doc/kanvuro/copyright
  echo usr/share/doc/kanvuro/changelog.gz
} | sort >"$work/expected-files"
for s in 48 128 256; do
  grep -qx "usr/share/icons/hicolor/${s}x${s}/apps/kanvuro.png" "$work/expected-files" \
    || fail "the icon sizes ($KANVURO_ICON_SIZES) lack ${s} px"
done
while IFS= read -r f; do
  d=$(dirname "$f")
  while [[ $d != . ]]; do echo "$d"; d=$(dirname "$d"); done
done <"$work/expected-files" | sort -u >"$work/expected-dirs"
dpkg-deb -c "$deb" >"$work/contents"
# "drwxr-xr-x root/root 0 2027-01-02 22:13 ./usr/bin/": mode, owner, path without "./".
awk '{ p = $6; sub(/^\.\//, "", p); sub(/\/$/, "", p); if (p != "") print substr($1, 1, 1), $1, $2, p }' \
  "$work/contents" >"$work/entries"
awk '$1 == "-" { print $4 }' "$work/entries" | sort >"$work/files"
awk '$1 == "d" { print $4 }' "$work/entries" | sort >"$work/dirs"
if diff -u "$work/expected-files" "$work/files" >"$work/files.diff"; then
  ok "files: exactly the $(wc -l <"$work/files") expected"
else
  cat "$work/files.diff"
  fail "the files differ from the expected (- missing, + not expected)"
fi
diff -u "$work/expected-dirs" "$work/dirs" >/dev/null && ok "folders: those of the files" \
  || fail "folders: $(diff "$work/expected-dirs" "$work/dirs" | grep '^[<>]' | tr '\n' ' ')"
awk '$1 != "d" && $1 != "-" { print }' "$work/entries" | grep . && fail "entries that are no file or folder"
awk '$3 != "root/root" { print $4 " " $3 }' "$work/entries" | grep . && fail "entries not owned by root/root"
awk '($1 == "d" && $2 != "drwxr-xr-x") || ($1 == "-" && $4 ~ /^usr\/bin\// && $2 != "-rwxr-xr-x") ||
     ($1 == "-" && $4 !~ /^usr\/bin\// && $2 != "-rw-r--r--") { print $2 " " $4 }' "$work/entries" | grep . \
  && fail "entries with other modes than Debian's"
grep -E 'sample-site|_test|bench_|fuzz|icon-sizes|CMake|_CPack|\.o$|\.a$' "$work/files" \
  && fail "files of the build"

# The unpacked files.
root=$work/root
dpkg-deb -x "$deb" "$root"
for p in $KANVURO_PROGRAMS; do
  env -u DISPLAY -u WAYLAND_DISPLAY "$root/usr/bin/$p" --help >"$work/help" 2>&1 && grep -q "使い方: $p" "$work/help" \
    && ok "$p --help" || { cat "$work/help"; fail "$p --help"; }
  readelf -d "$root/usr/bin/$p" | grep -E 'RPATH|RUNPATH' && fail "$p has a library search path"
done
grep -rlF -e "$KANVURO_BUILD_DIR" -e "$KANVURO_SOURCE_DIR" "$root" && fail "files that name the build or source tree"
for s in $KANVURO_ICON_SIZES; do
  info=$(file -b "$root/usr/share/icons/hicolor/${s}x${s}/apps/kanvuro.png")
  [[ $info == "PNG image data, $s x $s, "* ]] || fail "the ${s} px icon is: $info"
done
for p in $KANVURO_PROGRAMS; do
  title=${p^^}
  title=${title//-/\\-}
  for page in "$root/usr/share/man/man1/$p.1.gz" "$root/usr/share/man/ja/man1/$p.1.gz"; do
    gzip -t "$page" && zcat "$page" | grep -qF ".TH $title 1 " || fail "$page is no compressed manual page of $p"
  done
done
MANWIDTH=80 LC_ALL=C.UTF-8 man -l "$root/usr/share/man/man1/vokalter.1.gz" >"$work/vokalter.man" 2>&1
missing=0
for expected in '^EXIT STATUS' '^       0  ' '^       1  ' '^       2  ' '^       128 \+ signal'; do
  grep -Eq "$expected" "$work/vokalter.man" || { fail "man vokalter lacks /$expected/"; missing=1; }
done
[[ $missing -eq 0 ]] && ok "man vokalter: EXIT STATUS 0, 1, 2, 128 + signal"
MANWIDTH=80 LC_ALL=ja_JP.UTF-8 MANPATH="$root/usr/share/man" man vokalter 2>/dev/null | grep -q '^終了ステータス' \
  && ok "man vokalter in Japanese: 終了ステータス" || fail "man vokalter in a Japanese locale has no 終了ステータス"

metainfo=$root/usr/share/metainfo/$KANVURO_APPSTREAM_ID.metainfo.xml
grep -q "<id>$KANVURO_APPSTREAM_ID</id>" "$metainfo" || fail "the AppStream file's id"
grep -q "<release version=\"$KANVURO_VERSION\" date=\"[0-9]\{4\}-[0-9]\{2\}-[0-9]\{2\}\"" "$metainfo" \
  || fail "the AppStream file has no release $KANVURO_VERSION"
launchable=$(sed -n 's|.*<launchable type="desktop-id">\(.*\)</launchable>.*|\1|p' "$metainfo")
[[ -n $launchable && -f $root/usr/share/applications/$launchable ]] || fail "the launchable '$launchable' is not in the package"
for p in $KANVURO_PROGRAMS; do grep -q "<binary>$p</binary>" "$metainfo" || fail "the AppStream file does not provide $p"; done
screenshots=$(sed -n "s|.*<image[^>]*>${KANVURO_HOMEPAGE}\(docs/[^<]*\)</image>.*|\1|p" "$metainfo")
[[ -n $screenshots ]] || fail "the AppStream file names no screenshot of docs/"
for s in $screenshots; do [[ -f $KANVURO_SOURCE_DIR/$s ]] || fail "the screenshot $s is not in the source tree"; done
if appstreamcli validate --no-net "$metainfo" >"$work/appstream.log" 2>&1 &&
   appstreamcli validate-tree --no-net "$root" >>"$work/appstream.log" 2>&1; then
  ok "appstreamcli validate, validate-tree"
else
  cat "$work/appstream.log"
  fail "appstreamcli"
fi
desktop-file-validate "$root/usr/share/applications/kanvuro.desktop" >"$work/desktop.log" 2>&1
if [[ $? -eq 0 && ! -s $work/desktop.log ]]; then
  ok "desktop-file-validate"
else
  cat "$work/desktop.log"
  fail "desktop-file-validate"
fi

# lintian: its infos are shown; an error or a warning fails (docs/packaging.md).
if lintian --fail-on error,warning --display-info --tag-display-limit 0 "$deb" >"$work/lintian.log" 2>&1; then
  ok "lintian: no error, no warning"
else
  fail "lintian"
fi
grep -v '^N:' "$work/lintian.log"

echo "package test: $failures failed check(s)"
[[ $failures -eq 0 ]]
