#!/usr/bin/env bash
# Installs the build into a temporary prefix and checks the layout an
# installed Linux program has: the program folder, the links in bin/, the
# menu entry, icon, metainfo and man pages (with their validators), and that
# the installed vidmorph-cli runs from a folder outside the build, lists the
# shipped profiles followed by the user's own, and keeps nothing in its
# program folder.
# Usage: check-install.sh BUILD_DIR WORK_DIR
set -uo pipefail

build=$1 work=$2
rm -rf "$work"
mkdir -p "$work"
prefix="$work/prefix"
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

if ! cmake --install "$build" --prefix "$prefix" >"$work/install.log" 2>&1; then
  cat "$work/install.log"
  echo "FAIL: cmake --install"
  exit 1
fi

program="$prefix/lib/vidmorph"
for f in vidmorph vidmorph-cli LibAV/libmyutil.so hooks/box.so hooks/grey.so README.md \
    profiles/videoconvert profiles/devices; do
  [ -e "$program/$f" ] || fail "missing lib/vidmorph/$f"
done
for f in vidmorph vidmorph-cli; do
  [ -x "$program/$f" ] || fail "lib/vidmorph/$f is not executable"
  [ -L "$prefix/bin/$f" ] || fail "bin/$f is not a link"
  [ "$(readlink -f "$prefix/bin/$f")" = "$(readlink -f "$program/$f")" ] || fail "bin/$f does not lead to lib/vidmorph/$f"
  [ -s "$prefix/share/man/man1/$f.1.gz" ] || fail "missing man page $f.1.gz"
  # The page formats without a warning (where man is installed).
  if command -v man >/dev/null; then
    if ! zcat "$prefix/share/man/man1/$f.1.gz" | man -l --warnings - >/dev/null 2>"$work/man-$f.err" ||
        [ -s "$work/man-$f.err" ]; then
      fail "man page $f.1: $(cat "$work/man-$f.err")"
    fi
  fi
done
# The same profile files as the build's program folder.
shipped=$(cd "$build/bin/profiles" && find . -name '*.ini' | sort)
installed=$(cd "$program/profiles" && find . -name '*.ini' | sort)
[ "$shipped" = "$installed" ] || fail "installed profiles differ from the build's"
[ "$(printf '%s\n' "$installed" | grep -c .)" -gt 100 ] || fail "too few profiles installed"

desktop="$prefix/share/applications/vidmorph.desktop"
metainfo="$prefix/share/metainfo/io.github.vidmorph.Vidmorph.metainfo.xml"
[ -s "$desktop" ] || fail "missing the desktop file"
[ -s "$prefix/share/icons/hicolor/scalable/apps/vidmorph.svg" ] || fail "missing the icon"
[ -s "$prefix/share/vidmorph/screenshots/main-window.png" ] || fail "missing the screenshot"
[ -s "$metainfo" ] || fail "missing the metainfo"
desktop-file-validate "$desktop" || fail "desktop-file-validate"
appstreamcli validate --no-net "$metainfo" || fail "appstreamcli validate"
grep -q '^Exec=vidmorph %F$' "$desktop" || fail "Exec does not pass the files (%F)"
grep -q '^Categories=AudioVideo;Video;AudioVideoEditing;$' "$desktop" || fail "Categories"
for t in video/mp4 video/x-msvideo video/x-matroska video/webm video/mp2t video/ogg; do
  grep -q "^MimeType=.*$t;" "$desktop" || fail "MimeType lacks $t"
done
grep -q '^Name\[zh_CN\]=' "$desktop" && grep -q '^Comment\[zh_CN\]=' "$desktop" || fail "Chinese name or comment"

# The installed command, run from a folder outside the build, with a home
# of its own: the shipped profiles, then one of the user's.
home="$work/home"
mkdir -p "$home/.local/share/vidmorph/profiles/videoconvert/MP4" "$work/elsewhere"
printf '[video]\nWidth=320\nHeight=240\nVideoBitrate=300000\nFPS=15\nVideoCodec=mpeg4\n' \
  >"$home/.local/share/vidmorph/profiles/videoconvert/MP4/My own.ini"
list_build=$("$build/bin/vidmorph-cli" --list-profiles)
list_installed=$(cd "$work/elsewhere" && env -u XDG_DATA_HOME -u XDG_CONFIG_HOME HOME="$home" \
  "$prefix/bin/vidmorph-cli" --list-profiles)
[ -n "$list_build" ] || fail "the build's vidmorph-cli lists nothing"
mp4_build=$(printf '%s\n' "$list_build" | grep '^videoconvert/MP4/')
mp4_installed=$(printf '%s\n' "$list_installed" | grep '^videoconvert/MP4/')
[ "$mp4_installed" = "$(printf '%s\nvideoconvert/MP4/My own' "$mp4_build")" ] ||
  fail "the installed list is not the shipped MP4 presets followed by the user's: $mp4_installed"
[ "$(printf '%s\n' "$list_installed" | grep -c .)" -eq "$(($(printf '%s\n' "$list_build" | grep -c .) + 1))" ] ||
  fail "the installed list has other differences"
# The program folder stays as installed: no config.ini or extfile.ini.
[ ! -e "$program/config.ini" ] && [ ! -e "$program/extfile.ini" ] || fail "settings written into the program folder"

if [ "$failures" -gt 0 ]; then
  echo "$failures failure(s)"
  exit 1
fi
echo "install layout ok"
