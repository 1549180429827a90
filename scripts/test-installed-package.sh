#!/usr/bin/env bash
# Installs the Debian package built in BUILD (make package) on this machine,
# runs the installed programs from a folder outside the build, and removes
# the package again, whatever happened. Runs as root (or through sudo).
#   - vidmorph-cli --list-profiles, and one conversion on the first MP4
#     preset, checked by decoding the output with ffprobe;
#   - the window, offscreen, with a clip named on its command line; a second
#     start hands it another file and exits, and the window keeps running
#     with its settings in the user's configuration folder.
# Usage: test-installed-package.sh BUILD
set -euo pipefail

build=$(cd "${1:-build}" && pwd)
deb=$(ls -t "$build"/vidmorph_*.deb 2>/dev/null | sed -n 1p)
[ -n "$deb" ] || { echo "test-installed: no package in $build (make package)"; exit 1; }
sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"

work=$(mktemp -d /tmp/vidmorph-installed.XXXXXX)
window_pid=""
cleanup() {
  [ -n "$window_pid" ] && kill "$window_pid" 2>/dev/null && wait "$window_pid" 2>/dev/null
  # apt-get waits for another package operation to finish; dpkg alone would fail.
  $sudo apt-get remove -y -q -o DPkg::Lock::Timeout=600 vidmorph >/dev/null ||
    echo "test-installed: removing the package vidmorph failed"
  rm -rf "$work"
}
trap cleanup EXIT

echo "test-installed: installing $deb"
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get install -y -q -o DPkg::Lock::Timeout=600 --no-install-recommends "$deb" >"$work/apt.log" 2>&1 ||
  { cat "$work/apt.log"; exit 1; }
for f in /usr/bin/vidmorph /usr/bin/vidmorph-cli /usr/lib/vidmorph/LibAV/libmyutil.so \
    /usr/share/applications/vidmorph.desktop /usr/share/icons/hicolor/scalable/apps/vidmorph.svg \
    /usr/share/man/man1/vidmorph.1.gz /usr/share/man/man1/vidmorph-cli.1.gz; do
  [ -e "$f" ] || { echo "test-installed: $f is missing"; exit 1; }
done

# "Open with": the desktop database (updated by desktop-file-utils' trigger)
# offers vidmorph for videos.
if [ -e /usr/share/applications/mimeinfo.cache ]; then
  grep -q '^video/mp4=.*vidmorph.desktop' /usr/share/applications/mimeinfo.cache ||
    { echo "test-installed: vidmorph.desktop is not offered for video/mp4"; exit 1; }
fi

# A home, a session folder and a clip of their own, outside the build.
export HOME="$work/home" XDG_RUNTIME_DIR="$work/run" QT_QPA_PLATFORM=offscreen
unset XDG_CONFIG_HOME XDG_DATA_HOME
mkdir -p "$HOME" "$XDG_RUNTIME_DIR" "$work/clips"
chmod 700 "$XDG_RUNTIME_DIR"
cd "$work/clips"
ffmpeg -nostdin -loglevel error -f lavfi -i testsrc=s=320x240:r=25:d=1 -f lavfi -i sine=d=1 \
  -c:v mpeg4 -c:a libmp3lame Clip.avi
cp Clip.avi Second.avi

profiles=$(/usr/bin/vidmorph-cli --list-profiles)
count=$(grep -c . <<<"$profiles")
[ "$count" -gt 100 ] || { echo "test-installed: --list-profiles gave $count profiles"; exit 1; }
profile=$(grep -m1 '^videoconvert/MP4/' <<<"$profiles")
/usr/bin/vidmorph-cli --profile "$profile" --output-folder "$work/out" Clip.avi
frames=$(ffprobe -v error -count_frames -select_streams v:0 -show_entries stream=nb_read_frames \
  -of csv=p=0 "$work/out/Clip_(new).mp4")
[ "${frames:-0}" -gt 0 ] || { echo "test-installed: the output has no pictures"; exit 1; }
echo "test-installed: $count profiles; \"$profile\" gave Clip_(new).mp4 with $frames pictures"

/usr/bin/vidmorph Clip.avi >"$work/window.log" 2>&1 &
window_pid=$!
# The window holds the session once its socket exists.
for _ in $(seq 100); do
  [ -S "$XDG_RUNTIME_DIR/vidmorph.socket" ] && break
  kill -0 "$window_pid" 2>/dev/null || { cat "$work/window.log"; echo "test-installed: the window ended"; exit 1; }
  sleep 0.2
done
[ -S "$XDG_RUNTIME_DIR/vidmorph.socket" ] || { echo "test-installed: the window did not come up"; exit 1; }
timeout 30 /usr/bin/vidmorph Second.avi "$work/clips/missing.avi" ||
  { echo "test-installed: the second start did not hand over and exit"; exit 1; }
sleep 3
kill -0 "$window_pid" 2>/dev/null || { cat "$work/window.log"; echo "test-installed: the window ended"; exit 1; }
[ -s "$HOME/.config/vidmorph/config.ini" ] ||
  { echo "test-installed: no config.ini in ~/.config/vidmorph"; exit 1; }
[ ! -e /usr/lib/vidmorph/config.ini ] || { echo "test-installed: config.ini in the program folder"; exit 1; }
kill "$window_pid"
wait "$window_pid" 2>/dev/null || true
window_pid=""
echo "test-installed: the installed window ran, took a second start's file and kept its settings in ~/.config/vidmorph"
