#!/usr/bin/env bash
# Converts one small fixture through every shipped profile with vidmorph-cli's
# preset mode, shard SHARD of SHARDS (profiles whose list position modulo
# SHARDS is SHARD), and checks every output with ffprobe -count_frames: it
# decodes without an error, its picture has the profile's size (inner size
# plus pads), its video and audio codecs are the profile's, and it holds
# about one second of pictures. A profile with the keys of today is checked
# against every limit it declares: codec, profile and level, the size and
# frame rate as upper limits (never enlarged: the small source keeps its
# size), pixel format, codec tag, the sound's codec, rate and channels, moov
# before mdat, and no picture stream when it keeps the sound alone.
#
# usage: all-profiles.sh CLI FIXTURE SHARD SHARDS WORK-FOLDER
set -uo pipefail

cli=$1 fixture=$2 shard=$3 shards=$4 work=$5
profiles="$(dirname "$cli")/profiles"
# The outputs are named after the base name of the source, in its letter case.
base=$(basename "$fixture")
base=${base%.*}
rm -rf "$work"
mkdir -p "$work"

# A key of a profile file (the first line of that name).
key() { sed -n "s/^$2=//p" "$1" | head -n 1 | tr -d '\r'; }

video_codec() {
  case $1 in
    MPEG4) echo mpeg4 ;; H263) echo h263 ;; WMV2) echo wmv2 ;; FLV) echo flv1 ;; RV20) echo rv20 ;;
    MPEG2) echo mpeg2video ;; MPEG1) echo mpeg1video ;; H264) echo h264 ;; H265) echo hevc ;; AV1) echo av1 ;;
    VP9) echo vp9 ;; *) echo "unknown:$1" ;;
  esac
}
audio_codec() {
  case $1 in
    AAC) echo aac ;; MP3) echo mp3 ;; AC3) echo ac3 ;; FLAC) echo flac ;; WMA) echo wmav2 ;; MP2) echo mp2 ;;
    OPUS) echo opus ;;
    *) echo "unknown:$1" ;;
  esac
}

# The profile level as ffprobe reports it: H.264 4.1 is 41, H.265 4.1 is 123.
level_value() {
  case $1 in
    h264) awk -v l="$2" 'BEGIN { printf "%d", l * 10 + 0.5 }' ;;
    hevc) awk -v l="$2" 'BEGIN { printf "%d", l * 30 + 0.5 }' ;;
  esac
}
profile_name() {
  case $1:$2 in
    h264:high) echo High ;; h264:main) echo Main ;; h264:baseline) echo Baseline ;;
    hevc:main) echo Main ;; av1:main) echo Main ;; *) echo "unknown:$2" ;;
  esac
}
# A field of one stream line of "ffprobe -of compact".
field() { printf '%s\n' "$1" | tr '|' '\n' | sed -n "s/^$2=//p" | head -n 1; }
# Byte offset of the first box of a type in an MP4/MOV file.
box_at() { grep -aob -m 1 "$2" "$1" | head -n 1 | cut -d: -f1; }

ids=$("$cli" --list-profiles) || { echo "FAIL: --list-profiles"; exit 1; }
count=$(printf '%s\n' "$ids" | wc -l)
files=$(find "$profiles" -name '*.ini' | wc -l)
if [ "$count" -ne "$files" ] || [ "$count" -lt 250 ]; then
  echo "FAIL: --list-profiles lists $count profiles, the folders hold $files (250 shipped)"
  exit 1
fi
src_probe=$(ffprobe -v error -select_streams v:0 -show_entries stream=width,height,r_frame_rate -of csv=p=0 "$fixture")
IFS=, read -r src_w src_h src_rate <<<"$src_probe"
src_fps=$(awk -v r="$src_rate" 'BEGIN { split(r, a, "/"); printf "%.3f", a[1] / (a[2] ? a[2] : 1) }')

failures=0 checked=0 position=0
fail() { echo "FAIL: $id: $*"; failures=$((failures + 1)); }

# A profile of today: every limit its file declares.
check_modern() {
  local file=$1 output=$2 probe vline aline
  probe=$(ffprobe -v error -count_frames -show_entries \
    stream=codec_type,codec_name,profile,level,width,height,pix_fmt,codec_tag_string,r_frame_rate,sample_rate,channels,nb_read_frames \
    -of compact=p=0 "$output" 2>"$out.err")
  [ -s "$out.err" ] && { fail "decoding: $(head -n 3 "$out.err" | tr '\n' ' ')"; return; }
  vline=$(printf '%s\n' "$probe" | grep 'codec_type=video' | head -n 1)
  aline=$(printf '%s\n' "$probe" | grep 'codec_type=audio' | head -n 1)
  if [ "$(key "$file" AudioOnly)" = 1 ]; then
    [ -z "$vline" ] || fail "a picture stream in a sound-only output"
  else
    [ -n "$vline" ] || { fail "no picture stream"; return; }
    local vcodec width height want_w want_h want_v fps rate
    vcodec=$(field "$vline" codec_name) width=$(field "$vline" width) height=$(field "$vline" height)
    want_v=$(video_codec "$(key "$file" VideoCodec)")
    want_w=$(key "$file" Width) want_h=$(key "$file" Height)
    [ "$vcodec" = "$want_v" ] || fail "video codec $vcodec, not $want_v"
    # Never enlarged: the source's size when it fits, always within the limits.
    [ "$width" -le "$want_w" ] && [ "$height" -le "$want_h" ] || fail "picture ${width}x$height beyond ${want_w}x$want_h"
    [ "$width" = "$src_w" ] && [ "$height" = "$src_h" ] || fail "picture ${width}x$height, not the source's ${src_w}x$src_h"
    rate=$(field "$vline" r_frame_rate)
    fps=$(awk -v r="$rate" 'BEGIN { split(r, a, "/"); printf "%.3f", a[1] / (a[2] ? a[2] : 1) }')
    awk -v f="$fps" -v m="$(key "$file" FPS)" -v s="$src_fps" 'BEGIN { exit !(f <= m + 0.01 && (s > m || f >= s - 0.01)) }' ||
      fail "frame rate $rate, not the source's $src_rate within $(key "$file" FPS)"
    [ "$(field "$vline" nb_read_frames)" -ge 20 ] 2>/dev/null || fail "$(field "$vline" nb_read_frames) pictures"
    local want_pix want_profile want_level want_tag
    want_pix=$(key "$file" PixelFormat) want_profile=$(key "$file" Profile) want_level=$(key "$file" Level)
    want_tag=$(key "$file" CodecTag)
    [ -z "$want_pix" ] || [ "$(field "$vline" pix_fmt)" = "$want_pix" ] || fail "pixel format $(field "$vline" pix_fmt), not $want_pix"
    [ -z "$want_profile" ] || [ "$(field "$vline" profile)" = "$(profile_name "$vcodec" "$want_profile")" ] ||
      fail "profile $(field "$vline" profile), not $want_profile"
    if [ -n "$want_level" ] && [ "$vcodec" != av1 ]; then
      [ "$(field "$vline" level)" = "$(level_value "$vcodec" "$want_level")" ] ||
        fail "level $(field "$vline" level), not $want_level ($(level_value "$vcodec" "$want_level"))"
    fi
    [ -z "$want_tag" ] || [ "$(field "$vline" codec_tag_string)" = "$want_tag" ] || fail "tag $(field "$vline" codec_tag_string), not $want_tag"
  fi
  [ -n "$aline" ] || { fail "no sound stream"; return; }
  local want_a want_rate want_ch
  want_a=$(audio_codec "$(key "$file" AudioCodec)") want_rate=$(key "$file" SampleRate) want_ch=$(key "$file" Channel)
  [ "$(field "$aline" codec_name)" = "$want_a" ] || fail "audio codec $(field "$aline" codec_name), not $want_a"
  [ "$(field "$aline" sample_rate)" = "$want_rate" ] || fail "audio rate $(field "$aline" sample_rate), not $want_rate"
  [ "$(field "$aline" channels)" = "$want_ch" ] || fail "audio channels $(field "$aline" channels), not $want_ch"
  [ "$(field "$aline" nb_read_frames)" -ge 1 ] 2>/dev/null || fail "no audio frames"
  if [ "$(key "$file" FastStart)" = 1 ]; then
    local moov mdat
    moov=$(box_at "$output" moov) mdat=$(box_at "$output" mdat)
    [ -n "$moov" ] && [ -n "$mdat" ] && [ "$moov" -lt "$mdat" ] || fail "moov (at ${moov:-none}) not before mdat (at ${mdat:-none})"
  fi
}
while IFS= read -r id; do
  position=$((position + 1))
  [ $(((position - 1) % shards)) -eq "$shard" ] || continue
  checked=$((checked + 1))
  tree=${id%%/*} rest=${id#*/}
  group=${rest%%/*} name=${rest#*/}
  if [ "$tree" = devices ]; then
    file=$(compgen -G "$profiles/devices/[0-9]*_$group/[0-9]*_$name.ini" | head -n 1)
  else
    file=$(compgen -G "$profiles/videoconvert/$group/[0-9]*_$name.ini" | head -n 1)
  fi
  [ -n "$file" ] || { fail "no profile file"; continue; }
  out="$work/$position"
  mkdir -p "$out"
  if ! "$cli" --profile "$id" --output-folder "$out" "$fixture" >"$out.log" 2>&1; then
    fail "vidmorph-cli failed: $(tail -n 3 "$out.log" | tr '\n' ' ')"
    continue
  fi
  output="$out/${base}_(new).$(key "$file" Type)"
  [ -s "$output" ] || { fail "no output $output"; continue; }

  if [ -n "$(key "$file" NeverEnlarge)$(key "$file" AudioOnly)" ]; then
    check_modern "$file" "$output"
    continue
  fi
  probe=$(ffprobe -v error -count_frames -show_entries stream=codec_type,codec_name,width,height,nb_read_frames \
    -of csv=p=0 "$output" 2>"$out.err")
  [ -s "$out.err" ] && { fail "decoding: $(head -n 3 "$out.err" | tr '\n' ' ')"; continue; }
  vline=$(printf '%s\n' "$probe" | grep ',video,' | head -n 1)
  aline=$(printf '%s\n' "$probe" | grep ',audio,' | head -n 1)
  IFS=, read -r vcodec _ width height vframes <<<"$vline"
  IFS=, read -r acodec _ aframes <<<"$aline"
  want_w=$(key "$file" Width) want_h=$(key "$file" Height)
  want_v=$(video_codec "$(key "$file" VideoCodec)") want_a=$(audio_codec "$(key "$file" AudioCodec)")
  fps=$(key "$file" FPS)
  min_frames=$(awk -v f="$fps" 'BEGIN { printf "%d", f * 0.9 }')
  [ "$width" = "$want_w" ] && [ "$height" = "$want_h" ] || fail "picture ${width}x$height, not ${want_w}x$want_h"
  [ "$vcodec" = "$want_v" ] || fail "video codec $vcodec, not $want_v"
  [ "$acodec" = "$want_a" ] || fail "audio codec $acodec, not $want_a"
  [ "${vframes:-0}" -ge "$min_frames" ] 2>/dev/null || fail "$vframes pictures, fewer than $min_frames"
  [ "${aframes:-0}" -ge 1 ] 2>/dev/null || fail "no audio frames"
done <<<"$ids"

echo "shard $shard of $shards: $checked profiles checked, $failures failures"
[ "$checked" -gt 0 ] && [ "$failures" -eq 0 ]
