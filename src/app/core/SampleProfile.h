// How a sample video becomes an output like it: the encoders that reproduce
// its video and audio codecs in its container (H.265 tagged hvc1 where
// Apple devices look for it), the container's usual encoders for a codec
// nothing here encodes, and exact frame-rate texts.
//
// Plain functions without state; any thread.
#pragma once

#include <cstdint>
#include <string>

struct TSampleInfo;

// The encoders chosen for a sample and the names the summary shows.
struct TSampleEncoders {
    std::string VideoEncoder;   // empty when the sample has no picture
    std::string VideoTag;       // "hvc1" for H.265 in MP4/MOV, else empty
    std::string AudioEncoder;   // empty when the sample has no sound
    bool VideoFallback = false; // the sample's codec has no encoder here
    bool AudioFallback = false;
    std::string VideoName, AudioName; // of the chosen encoders ("H.265")
};

TSampleEncoders ChooseSampleEncoders(const TSampleInfo &info);

// The encoder of a video codec as the media-information reader names it
// ("AVC", "HEVC", "VP9", "MPEG Video" + "Version 2", ...); empty when none
// encodes it. `width`/`height` choose H.263 or H.263+ (only the former has
// fixed sizes).
std::string VideoEncoderOfFormat(const std::string &format, const std::string &version, int32_t width,
                                 int32_t height);
std::string AudioEncoderOfFormat(const std::string &format, const std::string &profile);
// The usual encoders of a container, by extension without the dot.
std::string UsualVideoEncoder(const std::string &ext);
std::string UsualAudioEncoder(const std::string &ext);
// The codec name the summary shows for an encoder ("libx265" -> "H.265").
std::string EncoderDisplayName(const std::string &encoder);

// A frame rate as the engine takes it: 29.97 is "30000/1001", 25 "25",
// 12.5 "12.5"; empty for 0 or less.
std::string RateText(double fps);
// The rate of a "num/den" or decimal text; 0 when it does not parse.
double RateValue(const std::string &text);
