#!/usr/bin/env python3
"""Writes the shipped profile files under profiles/ (run from the repository root).

One ".ini" per row of the program's built-in preset and device tables: the
format presets in one folder per output format, the device models in one
folder per brand. File and brand folder names begin with an ordering prefix
("03_") so that the lists show them in table order whatever the file system;
the lists do not show the prefix. Rerun after changing a table and commit the
files it writes.
"""
import os
import shutil
import sys

# (size, codec, bit rate, fps, name) per format folder, in table order.
FORMATS = [
    ("3GP", "3gp", [
        ("220x176", "mpeg4", 384000, 15, "3GP 220x176 手机"),
        ("320x240", "mpeg4", 384000, 15, "3GP 320x240 手机"),
        ("352x288", "h263", 384000, 18, "3GP 352x288 H263 手机"),
        ("352x288", "mpeg4", 384000, 18, "3GP 352x288 MPEG4 手机"),
        ("176x144", "h263", 160000, 15, "3GP 176x144 H263 低端手机"),
        ("176x144", "mpeg4", 160000, 15, "3GP 176x144 MPEG4 低端手机"),
    ]),
    ("MP4", "mp4", [
        ("320x240", "mpeg4", 288000, 18, "MP4 320x240 流畅"),
        ("320x240", "mpeg4", 384000, 18, "MP4 320x240 标准画质 手机"),
        ("320x240", "mpeg4", 384000, 18, "MP4 320x240 标准画质 播放器"),
        ("400x240", "mpeg4", 336000, 18, "MP4 400x240 流畅"),
        ("400x240", "mpeg4", 448000, 18, "MP4 400x240 高画质 手机"),
        ("400x240", "mpeg4", 448000, 18, "MP4 400x240 高画质 播放器"),
        ("480x272", "mpeg4", 384000, 24, "MP4 480x272 流畅 (PSP)"),
        ("480x272", "mpeg4", 512000, 24, "MP4 480x272 标准画质"),
        ("480x272", "mpeg4", 512000, 24, "MP4 480x272 标准画质 (PSP)"),
        ("480x360", "mpeg4", 512000, 24, "MP4 480x360 流畅"),
        ("480x360", "mpeg4", 768000, 24, "MP4 480x360 高画质 手机"),
        ("480x360", "mpeg4", 768000, 24, "MP4 480x360 高画质 播放器"),
        ("1280x720", "mpeg4", 1800000, 25, "MP4 1280x720 高清 720p"),
        ("480x360", "mpeg4", 576000, 25, "MP4 480x360 标准画质"),
        ("640x360", "mpeg4", 768000, 25, "MP4 640x360 宽屏"),
        ("640x480", "mpeg4", 768000, 25, "MP4 640x480 标准画质"),
        ("720x480", "mpeg4", 1500000, 25, "MP4 720x480 DVD画质"),
    ]),
    ("AVI", "avi", [
        ("320x240", "mpeg4", 288000, 18, "AVI 320x240 流畅"),
        ("320x240", "mpeg4", 384000, 15, "AVI 320x240 标准画质 15帧"),
        ("320x240", "mpeg4", 384000, 18, "AVI 320x240 标准画质"),
        ("400x240", "mpeg4", 336000, 18, "AVI 400x240 流畅"),
        ("400x240", "mpeg4", 448000, 18, "AVI 400x240 高画质 手机"),
        ("400x240", "mpeg4", 448000, 18, "AVI 400x240 高画质 播放器"),
        ("480x272", "mpeg4", 384000, 24, "AVI 480x272 流畅"),
        ("480x272", "mpeg4", 512000, 24, "AVI 480x272 标准画质 手机"),
        ("480x272", "mpeg4", 512000, 24, "AVI 480x272 标准画质 播放器"),
        ("480x360", "mpeg4", 512000, 24, "AVI 480x360 流畅"),
        ("480x360", "mpeg4", 768000, 24, "AVI 480x360 高画质 手机"),
        ("480x360", "mpeg4", 768000, 24, "AVI 480x360 高画质 播放器"),
        ("1280x720", "mpeg4", 1800000, 25, "AVI 1280x720 高清 720p"),
        ("480x360", "mpeg4", 576000, 25, "AVI 480x360 标准画质"),
        ("640x360", "mpeg4", 768000, 25, "AVI 640x360 宽屏"),
        ("640x480", "mpeg4", 768000, 25, "AVI 640x480 标准画质"),
        ("720x480", "mpeg4", 1500000, 25, "AVI 720x480 DVD画质"),
    ]),
    ("MPEG", "mpeg", [
        ("720x480", "mpeg2", 6000000, 29.97, "DVD 720x480 NTSC"),
        ("720x576", "mpeg2", 6000000, 25, "DVD 720x576 PAL"),
        ("480x480", "mpeg2", 2040000, 29.97, "SVCD 480x480 NTSC"),
        ("480x576", "mpeg2", 2040000, 25, "SVCD 480x576 PAL"),
        ("352x240", "mpeg1", 1150000, 29.97, "VCD 352x240 NTSC"),
        ("352x288", "mpeg1", 1150000, 25, "VCD 352x288 PAL"),
    ]),
    ("WMV", "wmv", [
        ("320x240", "wmv2", 384000, 18, "WMV 320x240 标准画质"),
        ("480x272", "wmv2", 512000, 25, "WMV 480x272 标准画质"),
        ("480x360", "wmv2", 768000, 25, "WMV 480x360 高画质"),
        ("640x360", "wmv2", 1200000, 25, "WMV 640x360 宽屏"),
        ("640x480", "wmv2", 1500000, 25, "WMV 640x480 高画质"),
    ]),
    ("RM", "rm", [
        ("320x240", "rv20", 384000, 25, "RM 320x240 标准画质"),
        ("480x360", "rv20", 640000, 25, "RM 480x360 高画质"),
        ("640x480", "rv20", 1000000, 25, "RM 640x480 高画质"),
    ]),
    ("MOV", "mov", [
        ("320x240", "mpeg4", 288000, 18, "MOV 320x240 流畅"),
        ("640x360", "mpeg4", 512000, 24, "MOV 640x360 宽屏"),
        ("640x480", "mpeg4", 768000, 24, "MOV 640x480 标准画质"),
    ]),
    ("MKV", "mkv", [
        ("1280x720", "h264", 1800000, 25, "MKV 1280x720 高清 720p"),
        ("1280x720", "h264", 2400000, 25, "MKV 1280x720 超清 720p"),
        ("480x360", "h264", 512000, 24, "MKV 480x360 标准画质"),
        ("480x360", "h264", 768000, 25, "MKV 480x360 高画质"),
        ("640x360", "h264", 768000, 25, "MKV 640x360 宽屏 标准画质"),
        ("640x360", "h264", 1024000, 25, "MKV 640x360 宽屏 高画质"),
        ("640x480", "h264", 864000, 25, "MKV 640x480 标准画质"),
        ("640x480", "h264", 1152000, 25, "MKV 640x480 高画质"),
    ]),
    ("FLV", "flv", [
        ("176x144", "flv", 18000, 18, "FLV 176x144 网络低码率"),
        ("320x240", "flv", 384000, 18, "FLV 320x240 网络视频"),
        ("640x480", "flv", 512000, 18, "FLV 640x480 网络高画质"),
    ]),
]

# Brand folder name and the kind of device the brand's rows fit, in table order.
BRANDS = [
    ("爱国者", "MP4播放器"), ("昂达", "MP4播放器"), ("蓝魔", "MP4播放器"), ("苹果", "iPod、iPhone"),
    ("华为", "手机"), ("微软", "Zune播放器"), ("纽曼", "MP4播放器"), ("魅族", "播放器"),
    ("LG", "手机"), ("爱可视", "高清播放器"), ("诺基亚", "手机"), ("索尼爱立信", "手机"),
    ("三星", "手机"), ("摩托罗拉", "手机"), ("索尼", "播放器"), ("多普达", "手机"),
    ("联想", "手机"), ("艾诺", "MP4播放器"), ("台电", "MP4播放器"), ("酷派", "手机"),
    ("歌美", "MP4播放器"), ("黑莓", "手机"), ("飞利浦", "播放器"), ("HTC", "手机"),
    ("中兴", "手机"), ("七彩虹", "MP4播放器"),
]

# (ext, size, codec, bit rate, fps) per model, in table order, per brand.
DEVICES = [
    [(".avi", "480x272", "mpeg4", 512000, 24), (".mp4", "320x240", "mpeg4", 384000, 24)],
    [(".avi", "320x240", "mpeg4", 384000, 18), (".avi", "320x240", "mpeg4", 384000, 18), (".avi", "480x272", "mpeg4", 512000, 24), (".mp4", "320x240", "mpeg4", 512000, 24)],
    [(".avi", "320x240", "mpeg4", 384000, 18), (".avi", "480x272", "mpeg4", 512000, 24), (".avi", "800x480", "mpeg4", 1800000, 24), (".mp4", "720x480", "mpeg4", 1600000, 24)],
    [(".mp4", "320x240", "mpeg4", 384000, 24), (".mp4", "480x320", "mpeg4", 768000, 24), (".mp4", "320x240", "mpeg4", 384000, 24), (".mp4", "320x240", "mpeg4", 384000, 24), (".mp4", "640x480", "mpeg4", 768000, 24), (".mp4", "640x480", "mpeg4", 768000, 24)],
    [(".mp4", "320x240", "mpeg4", 384000, 24), (".mp4", "800x400", "mpeg4", 1600000, 24)],
    [(".wmv", "320x240", "wmv2", 384000, 18)],
    [(".avi", "320x240", "mpeg4", 384000, 24), (".avi", "640x480", "mpeg4", 1024000, 24)],
    [(".mp4", "800x480", "mpeg4", 1200000, 24), (".mp4", "400x240", "mpeg4", 512000, 24), (".mp4", "400x272", "mpeg4", 512000, 24)],
    [(".mp4", "320x240", "mpeg4", 384000, 25), (".mp4", "480x320", "mpeg4", 512000, 25)],
    [(".avi", "1280x720", "mpeg4", 1800000, 25), (".avi", "480x360", "mpeg4", 576000, 25), (".avi", "640x360", "mpeg4", 768000, 25), (".avi", "640x480", "mpeg4", 768000, 25), (".avi", "720x480", "mpeg4", 1500000, 25)],
    [(".mp4", "480x360", "mpeg4", 384000, 25), (".mp4", "480x360", "mpeg4", 512000, 24), (".mp4", "640x480", "mpeg4", 576000, 24), (".mp4", "640x480", "mpeg4", 768000, 24), (".mp4", "800x480", "mpeg4", 768000, 24), (".mp4", "800x480", "mpeg4", 1024000, 24), (".mp4", "320x240", "mpeg4", 384000, 18), (".mp4", "320x240", "mpeg4", 384000, 18)],
    [(".avi", "220x176", "mpeg4", 256000, 10), (".mp4", "480x272", "mpeg4", 512000, 24)],
    [(".avi", "400x240", "mpeg4", 384000, 18), (".mp4", "800x480", "mpeg4", 1200000, 24), (".mp4", "320x240", "mpeg4", 384000, 18), (".mp4", "480x240", "mpeg4", 512000, 18), (".mp4", "400x240", "mpeg4", 384000, 18), (".mp4", "320x240", "mpeg4", 384000, 18), (".mp4", "800x480", "mpeg4", 1000000, 24), (".mp4", "400x240", "mpeg4", 384000, 18), (".mp4", "320x240", "mpeg4", 288000, 18), (".mp4", "320x240", "mpeg4", 384000, 18)],
    [(".avi", "320x240", "mpeg4", 384000, 18), (".mp4", "320x240", "mpeg4", 288000, 24), (".mp4", "320x240", "mpeg4", 384000, 24), (".mp4", "480x320", "mpeg4", 576000, 24), (".mp4", "480x320", "mpeg4", 768000, 24)],
    [(".mp4", "1280x720", "mpeg4", 1800000, 25), (".mp4", "1280x730", "mpeg4", 2400000, 25), (".mp4", "480x360", "mpeg4", 576000, 25), (".mp4", "480x360", "mpeg4", 768000, 25), (".mp4", "720x480", "mpeg4", 1500000, 25), (".mp4", "720x480", "mpeg4", 2000000, 25), (".mp4", "320x240", "mpeg4", 384000, 25), (".mp4", "320x240", "mpeg4", 384000, 25), (".mp4", "640x480", "mpeg4", 512000, 25), (".mp4", "640x480", "mpeg4", 768000, 25)],
    [(".mp4", "320x240", "mpeg4", 384000, 15), (".mp4", "160x128", "mpeg4", 128000, 15), (".mp4", "320x240", "mpeg4", 288000, 18), (".mp4", "320x240", "mpeg4", 384000, 18), (".mp4", "320x240", "mpeg4", 384000, 15), (".mp4", "176x144", "mpeg4", 256000, 15)],
    [(".3gp", "176x144", "mpeg4", 192000, 15), (".3gp", "352x288", "mpeg4", 384000, 15), (".mp4", "640x360", "mpeg4", 768000, 25), (".mp4", "176x144", "mpeg4", 192000, 15), (".mp4", "320x240", "mpeg4", 384000, 15), (".mp4", "320x240", "mpeg4", 384000, 15), (".mp4", "320x240", "mpeg4", 288000, 18), (".mp4", "320x240", "mpeg4", 384000, 18), (".mp4", "640x480", "mpeg4", 1024000, 24), (".mp4", "640x360", "mpeg4", 768000, 24), (".mp4", "480x320", "mpeg4", 512000, 24), (".mp4", "320x240", "mpeg4", 384000, 24)],
    [(".avi", "320x240", "mpeg4", 384000, 24), (".avi", "800x480", "mpeg4", 1500000, 24), (".mp4", "400x240", "mpeg4", 512000, 24), (".mp4", "480x272", "mpeg4", 512000, 24)],
    [(".avi", "320x240", "mpeg4", 512000, 24), (".avi", "432x240", "mpeg4", 512000, 24), (".avi", "400x240", "mpeg4", 512000, 24), (".avi", "320x240", "mpeg4", 512000, 24), (".avi", "800x576", "mpeg4", 1500000, 24), (".avi", "320x240", "mpeg4", 512000, 24)],
    [(".mp4", "320x240", "mpeg4", 384000, 18)],
    [(".avi", "400x240", "mpeg4", 384000, 24), (".mp4", "400x240", "mpeg4", 512000, 24)],
    [(".mp4", "240x180", "mpeg4", 256000, 18), (".mp4", "320x240", "avc", 288000, 18), (".mp4", "320x240", "mpeg4", 384000, 18), (".mp4", "480x320", "mpeg4", 576000, 24), (".mp4", "480x360", "mpeg4", 576000, 24), (".mp4", "480x360", "mpeg4", 768000, 24)],
    [(".avi", "320x240", "mpeg4", 384000, 15), (".mp4", "320x240", "mpeg4", 288000, 18), (".mp4", "320x240", "mpeg4", 384000, 18), (".mp4", "320x240", "mpeg4", 384000, 15), (".mp4", "480x272", "mpeg4", 512000, 24)],
    [(".mp4", "1280x720", "mpeg4", 1800000, 24), (".mp4", "480x360", "mpeg4", 576000, 24), (".mp4", "720x480", "mpeg4", 1500000, 24), (".mp4", "368x208", "mpeg4", 384000, 24), (".mp4", "368x272", "mpeg4", 320000, 24), (".mp4", "368x272", "mpeg4", 384000, 24), (".mp4", "480x272", "mpeg4", 384000, 24), (".mp4", "320x240", "mpeg4", 384000, 18), (".mp4", "320x240", "mpeg4", 384000, 18), (".mp4", "320x240", "mpeg4", 384000, 24), (".mp4", "800x480", "mpeg4", 1500000, 24), (".mp4", "800x480", "mpeg4", 1800000, 24)],
    [(".mp4", "320x240", "mpeg4", 384000, 18), (".mp4", "320x240", "mpeg4", 288000, 18), (".mp4", "320x240", "mpeg4", 384000, 18), (".mp4", "640x360", "mpeg4", 512000, 24), (".mp4", "160x128", "mpeg4", 256000, 15), (".mp4", "220x176", "mpeg4", 384000, 15), (".mp4", "320x240", "mpeg4", 384000, 18)],
    [(".avi", "432x240", "mpeg4", 512000, 24), (".avi", "480x272", "mpeg4", 512000, 24), (".avi", "432x240", "mpeg4", 512000, 24)],
]

# Today's presets, appended after each format's 2010 rows (a position beyond
# a table takes its values from its own file), then the two new formats.
# Each is a dict of the keys beyond the 2010 layout; see modern_profile().
H264_1080 = dict(codec="H264", profile="high", level="4.1", size="1920x1080", fps=30, crf=23,
                 maxrate=8000000, bufsize=16000000, preset="fast")
H264_720 = dict(H264_1080, size="1280x720", level="4.0", maxrate=5000000, bufsize=10000000)
H265_1080 = dict(codec="H265", profile="main", level="4.1", size="1920x1080", fps=30, crf=26,
                 maxrate=6000000, bufsize=12000000, preset="faster")
H265_2160 = dict(H265_1080, size="3840x2160", level="5.1", maxrate=20000000, bufsize=40000000,
                 preset="veryfast")
AV1_1080 = dict(codec="AV1", profile="main", size="1920x1080", fps=30, crf=32, maxrate=0, bufsize=0,
                preset="10")
VP9_1080 = dict(codec="VP9", size="1920x1080", fps=30, crf=32, bitrate=3000000, preset="5")
VP9_720 = dict(VP9_1080, size="1280x720", bitrate=1800000)
AAC = dict(acodec="AAC", abitrate=160000, rate=48000, channels=2)
OPUS = dict(acodec="OPUS", abitrate=128000, rate=48000, channels=2)

MODERN_FORMATS = {
    "MP4": [
        ("mp4", dict(H264_720, **AAC, faststart=1), "MP4 H.264 High 720p 高清"),
        ("mp4", dict(H264_1080, **AAC, faststart=1), "MP4 H.264 High 1080p 全高清"),
        ("mp4", dict(H265_1080, **AAC, tag="hvc1", faststart=1), "MP4 H.265 1080p 全高清 (苹果可播)"),
        ("mp4", dict(H265_2160, **AAC, tag="hvc1", faststart=1), "MP4 H.265 2160p 4K (苹果可播)"),
    ],
    "MOV": [
        ("mov", dict(H264_1080, **AAC, faststart=1), "MOV H.264 High 1080p 全高清"),
    ],
    "MKV": [
        ("mkv", dict(H264_1080, **AAC), "MKV H.264 High 1080p 全高清"),
        ("mkv", dict(H265_2160, **AAC), "MKV H.265 2160p 4K"),
        ("mkv", dict(AV1_1080, **OPUS), "MKV AV1 1080p 全高清"),
    ],
    "WEBM": [
        ("webm", dict(VP9_720, **OPUS), "WEBM VP9 720p 高清"),
        ("webm", dict(VP9_1080, **OPUS), "WEBM VP9 1080p 全高清"),
        ("webm", dict(AV1_1080, **OPUS), "WEBM AV1 1080p 全高清"),
    ],
    "音频": [
        ("mp3", dict(audioonly=1, acodec="MP3", abitrate=192000, rate=44100, channels=2), "MP3 192K 音乐"),
        ("m4a", dict(audioonly=1, acodec="AAC", abitrate=192000, rate=48000, channels=2, faststart=1),
         "M4A AAC 192K 苹果设备"),
        ("flac", dict(audioonly=1, acodec="FLAC", rate=48000, channels=2), "FLAC 无损"),
        ("opus", dict(audioonly=1, acodec="OPUS", abitrate=128000, rate=48000, channels=2), "OPUS 128K 网络"),
    ],
}

# Today's devices: (brand folder, models) with models (ext, keys, name).
# Brands that exist get their models after their 2010 rows; the others are
# new folders after the 26, in this order.
IPHONE = dict(H264_1080, **AAC, faststart=1)
IPHONE_HEVC = dict(H265_1080, **AAC, tag="hvc1", faststart=1)
APPLE_4K = dict(H265_2160, **AAC, tag="hvc1", faststart=1)
ANDROID = dict(H264_1080, **AAC)
ANDROID_HEVC = dict(H265_1080, **AAC)
TV_4K = dict(H265_2160, **AAC)
CONSOLE = dict(H264_1080, level="5.1", size="3840x2160", maxrate=25000000, bufsize=50000000, preset="veryfast",
               **AAC)
SITE_1080 = dict(H264_1080, **AAC, faststart=1)

MODERN_DEVICES = [
    ("苹果", [
        ("mp4", IPHONE, "iPhone 11 - 16 H.264 1080p"),
        ("mp4", IPHONE_HEVC, "iPhone 15／16 H.265 1080p"),
        ("mp4", dict(H264_720, **AAC, faststart=1), "iPhone SE H.264 720p"),
        ("mp4", IPHONE_HEVC, "iPad／iPad Air H.265 1080p"),
        ("mp4", APPLE_4K, "iPad Pro H.265 4K"),
        ("mp4", APPLE_4K, "Apple TV 4K H.265 4K"),
    ]),
    ("华为", [
        ("mp4", ANDROID, "Mate 60／Pura 70 H.264 1080p"),
        ("mp4", ANDROID_HEVC, "Mate 60／Pura 70 H.265 1080p"),
        ("mp4", ANDROID, "nova 12 H.264 1080p"),
        ("mp4", ANDROID, "MatePad H.264 1080p"),
    ]),
    ("微软", [("mp4", CONSOLE, "Xbox Series X／S H.264 4K")]),
    ("LG", [("mp4", TV_4K, "LG 4K 电视 H.265")]),
    ("三星", [
        ("mp4", ANDROID, "Galaxy S24 H.264 1080p"),
        ("mp4", ANDROID_HEVC, "Galaxy S24 H.265 1080p"),
        ("mp4", ANDROID, "Galaxy A55 H.264 1080p"),
        ("mp4", TV_4K, "三星 4K 电视 H.265"),
    ]),
    ("索尼", [
        ("mp4", CONSOLE, "PlayStation 5 H.264 4K"),
        ("mp4", dict(H265_2160, **AAC), "PlayStation 5 H.265 4K"),
        ("mp4", TV_4K, "索尼 BRAVIA 4K 电视 H.265"),
    ]),
    ("荣耀", [("mp4", ANDROID, "Magic6 H.264 1080p"), ("mp4", ANDROID, "荣耀 200 H.264 1080p")]),
    ("小米", [
        ("mp4", ANDROID, "Xiaomi 14 H.264 1080p"),
        ("mp4", ANDROID_HEVC, "Xiaomi 14 H.265 1080p"),
        ("mp4", ANDROID, "Redmi Note 13 H.264 1080p"),
        ("mp4", TV_4K, "小米电视 4K H.265"),
    ]),
    ("OPPO", [("mp4", ANDROID, "Find X7 H.264 1080p"), ("mp4", ANDROID, "Reno 12 H.264 1080p")]),
    ("vivo", [("mp4", ANDROID, "X100 H.264 1080p"), ("mp4", ANDROID, "S19 H.264 1080p")]),
    ("一加", [("mp4", ANDROID, "OnePlus 12 H.264 1080p"), ("mp4", ANDROID_HEVC, "OnePlus 12 H.265 1080p")]),
    ("海信", [("mp4", TV_4K, "海信 4K 电视 H.265")]),
    ("TCL", [("mp4", TV_4K, "TCL 4K 电视 H.265")]),
    ("哔哩哔哩", [("mp4", dict(SITE_1080, maxrate=6000000, bufsize=12000000), "B站投稿 1080p 6M")]),
    ("抖音", [("mp4", dict(SITE_1080, size="1080x1920", maxrate=6000000, bufsize=12000000), "抖音 竖屏 1080x1920")]),
    ("微信视频号", [("mp4", dict(SITE_1080, maxrate=6000000, bufsize=12000000), "视频号 1080p")]),
    ("YouTube", [("mp4", dict(SITE_1080, **dict(AAC, abitrate=384000)), "YouTube 1080p 8M")]),
]

VIDEO_CODEC_TEXT = {"mpeg4": "MPEG4", "h263": "H263", "wmv2": "WMV2", "flv": "FLV", "rv20": "RV20",
                    "mpeg2": "MPEG2", "mpeg1": "MPEG1", "h264": "H264", "avc": "H264"}


def audio_of(ext, name):
    """Audio codec name (summary line 5), bit rate, sample rate, channels."""
    if ext == "mpeg":
        return ("AC3", 192000, 48000, 2) if name.startswith("DVD") else ("MP2", 224000, 44100, 2)
    return {
        "3gp": ("AAC", 32000, 8000, 1),
        "mp4": ("AAC", 128000, 44100, 2),
        "mov": ("AAC", 128000, 44100, 2),
        "mkv": ("AAC", 128000, 44100, 2),
        "avi": ("MP3", 128000, 44100, 2),
        "flv": ("MP3", 64000, 22050, 2),
        "wmv": ("WMA", 128000, 44100, 2),
        "rm": ("AC3", 128000, 44100, 2),
    }[ext]


def fps_text(fps):
    return ("%.2f" % fps).rstrip("0").rstrip(".")


def write_profile(path, ext, size, codec, bitrate, fps, name):
    w, h = size.split("x")
    acodec, abitrate, rate, channels = audio_of(ext, name)
    with open(path, "w", encoding="utf-8", newline="\n") as f:
        f.write("[mediatype]\nType=%s\n\n" % ext)
        f.write("[video]\nVideoCodec=%s\nVideoBitrate=%d\nWidth=%s\nHeight=%s\nFPS=%s\nAspectRatio=%s\n\n" % (
            VIDEO_CODEC_TEXT[codec], bitrate, w, h, fps_text(fps), fps_text(int(w) / int(h))))
        f.write("[audio]\nAudioCodec=%s\nAudioBitrate=%d\nSampleRate=%d\nChannel=%d\n" % (
            acodec, abitrate, rate, channels))


def write_modern(path, ext, k):
    """A profile of today: the 2010 keys plus the optional ones."""
    with open(path, "w", encoding="utf-8", newline="\n") as f:
        f.write("[mediatype]\nType=%s\n" % ext)
        if k.get("faststart"):
            f.write("FastStart=1\n")
        if k.get("audioonly"):
            f.write("AudioOnly=1\n\n[video]\nVideoCodec=\nVideoBitrate=0\nWidth=0\nHeight=0\nFPS=0\n\n")
        else:
            w, h = k["size"].split("x")
            f.write("\n[video]\nVideoCodec=%s\nVideoBitrate=%d\nWidth=%s\nHeight=%s\nFPS=%s\nAspectRatio=%s\n" % (
                k["codec"], k.get("bitrate", 0), w, h, fps_text(k["fps"]), fps_text(int(w) / int(h))))
            for key, name in (("profile", "Profile"), ("level", "Level"), ("crf", "Quality"),
                              ("maxrate", "MaxRate"), ("bufsize", "BufSize"), ("preset", "Preset"),
                              ("tag", "CodecTag")):
                if k.get(key):
                    f.write("%s=%s\n" % (name, k[key]))
            f.write("PixelFormat=yuv420p\nNeverEnlarge=1\n\n")
        f.write("[audio]\nAudioCodec=%s\nAudioBitrate=%d\nSampleRate=%d\nChannel=%d\n" % (
            k["acodec"], k.get("abitrate", 0), k["rate"], k["channels"]))


def main():
    root = os.path.join(os.getcwd(), "profiles")
    if not os.path.isdir(os.path.join(os.getcwd(), "src")):
        sys.exit("run from the repository root")
    # profiles/README.md stays; the two trees are written anew.
    shutil.rmtree(os.path.join(root, "videoconvert"), ignore_errors=True)
    shutil.rmtree(os.path.join(root, "devices"), ignore_errors=True)
    count = 0
    for folder, ext, presets in FORMATS + [("WEBM", "webm", []), ("音频", "", [])]:
        base = os.path.join(root, "videoconvert", folder)
        os.makedirs(base)
        for i, (size, codec, bitrate, fps, name) in enumerate(presets):
            write_profile(os.path.join(base, "%02d_%s.ini" % (i, name)), ext, size, codec, bitrate, fps, name)
            count += 1
        for i, (mext, keys, name) in enumerate(MODERN_FORMATS.get(folder, []), start=len(presets)):
            write_modern(os.path.join(base, "%02d_%s.ini" % (i, name)), mext, keys)
            count += 1
    for b, ((brand, kind), models) in enumerate(zip(BRANDS, DEVICES, strict=True)):
        base = os.path.join(root, "devices", "%02d_%s" % (b, brand))
        os.makedirs(base)
        exts = {m[0] for m in models}
        used = {}
        for i, (dotext, size, codec, bitrate, fps) in enumerate(models):
            ext = dotext[1:]
            name = "%s %s %dK" % (kind, size, bitrate // 1000)
            if len(exts) > 1 or ext not in ("mp4",):
                name += " " + ext.upper()
            used[name] = used.get(name, 0) + 1
            if used[name] > 1:
                name += " 第%d款" % used[name]
            write_profile(os.path.join(base, "%02d_%s.ini" % (i, name)), ext, size, codec, bitrate, fps, name)
            count += 1
    # Today's models: after the rows of a brand that exists, else in a new folder.
    folders = {brand: "%02d_%s" % (b, brand) for b, (brand, _) in enumerate(BRANDS)}
    rows = {brand: len(models) for (brand, _), models in zip(BRANDS, DEVICES)}
    next_brand = len(BRANDS)
    for brand, models in MODERN_DEVICES:
        if brand not in folders:
            folders[brand] = "%02d_%s" % (next_brand, brand)
            rows[brand] = 0
            next_brand += 1
            os.makedirs(os.path.join(root, "devices", folders[brand]))
        for mext, keys, name in models:
            write_modern(os.path.join(root, "devices", folders[brand], "%02d_%s.ini" % (rows[brand], name)),
                         mext, keys)
            rows[brand] += 1
            count += 1
    print("%d profile files under %s" % (count, root))


if __name__ == "__main__":
    main()
