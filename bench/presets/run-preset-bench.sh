#!/usr/bin/env bash
# Frames per second of today's presets on a 1080p source: vidmorph-cli's
# preset mode, Debian's ffmpeg with the same encoder settings, and Debian's
# HandBrakeCLI on its nearest built-in preset (left out when it is not
# installed: apt-get install handbrake-cli). Median wall time of RUNS runs each.
#
# usage: run-preset-bench.sh CLI INPUT [RUNS]
set -uo pipefail
cli=$1 input=$2 runs=${3:-3}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
frames=$(ffprobe -v error -count_frames -select_streams v:0 -show_entries stream=nb_read_frames -of csv=p=0 "$input")
hb=$(command -v HandBrakeCLI || true)

# Median seconds of a command run $runs times (the output folder emptied each time).
median() {
  local times=()
  for _ in $(seq "$runs"); do
    rm -rf "$work/out" && mkdir -p "$work/out"
    local start end
    start=$(date +%s.%N)
    "$@" >"$work/log" 2>&1 || { echo "failed: $* ($(tail -n 2 "$work/log" | tr '\n' ' '))" >&2; echo nan; return; }
    end=$(date +%s.%N)
    times+=("$(echo "$end - $start" | bc)")
  done
  printf '%s\n' "${times[@]}" | sort -n | sed -n "$(((runs + 1) / 2))p"
}
fps() { [ "$1" = nan ] && echo "-" || awk -v f="$frames" -v t="$1" 'BEGIN { printf "%.1f", f / t }'; }

common_a=(-c:a aac -b:a 160k -ar 48000 -ac 2)
opus_a=(-c:a libopus -b:a 128k -ar 48000 -ac 2)
# name | profile ID | ffmpeg video settings | audio | HandBrake preset
rows=(
  "H.264 High 1080p|videoconvert/MP4/MP4 H.264 High 1080p 全高清|-c:v libx264 -preset fast -crf 23 -profile:v high -level 4.1 -maxrate 8M -bufsize 16M -pix_fmt yuv420p -movflags +faststart|aac|Fast 1080p30"
  "H.265 1080p|videoconvert/MP4/MP4 H.265 1080p 全高清 (苹果可播)|-c:v libx265 -preset faster -crf 26 -x265-params log-level=error:level-idc=4.1 -maxrate 6M -bufsize 12M -tag:v hvc1 -pix_fmt yuv420p -movflags +faststart|aac|H.265 MKV 1080p30"
  "H.265 2160p (veryfast)|videoconvert/MKV/MKV H.265 2160p 4K|-c:v libx265 -preset veryfast -crf 26 -x265-params log-level=error:level-idc=5.1 -maxrate 20M -bufsize 40M -pix_fmt yuv420p|aac|H.265 MKV 2160p60 4K"
  "AV1 1080p|videoconvert/MKV/MKV AV1 1080p 全高清|-c:v libsvtav1 -preset 10 -crf 32 -pix_fmt yuv420p|opus|AV1 MKV 2160p60 4K"
  "VP9 1080p|videoconvert/WEBM/WEBM VP9 1080p 全高清|-c:v libvpx-vp9 -deadline good -cpu-used 5 -row-mt 1 -crf 32 -b:v 3M -pix_fmt yuv420p|opus|VP9 MKV 1080p30"
)
ext_of() { case $1 in *WEBM*) echo webm ;; *MKV*) echo mkv ;; *) echo mp4 ;; esac; }

echo "Input: $input ($frames frames), $runs runs, median"
printf '| %-22s | %12s | %12s | %24s |\n' "Preset" "vidmorph fps" "ffmpeg fps" "HandBrakeCLI fps (preset)"
printf '|%s|%s|%s|%s|\n' "------------------------" "--------------" "--------------" "--------------------------"
export SVT_LOG=1
for row in "${rows[@]}"; do
  IFS='|' read -r name id vargs audio hbpreset <<<"$row"
  t_vm=$(median "$cli" --profile "$id" --output-folder "$work/out" "$input")
  if [ "$audio" = opus ]; then a=("${opus_a[@]}"); else a=("${common_a[@]}"); fi
  # shellcheck disable=SC2086
  t_ff=$(median ffmpeg -nostdin -y -v error -i "$input" $vargs "${a[@]}" "$work/out/ff.$(ext_of "$id")")
  hbtext="-"
  if [ -n "$hb" ]; then
    t_hb=$(median "$hb" -i "$input" -o "$work/out/hb.mkv" --preset "$hbpreset")
    hbtext="$(fps "$t_hb") ($hbpreset)"
  fi
  printf '| %-22s | %12s | %12s | %24s |\n' "$name" "$(fps "$t_vm")" "$(fps "$t_ff")" "$hbtext"
done
