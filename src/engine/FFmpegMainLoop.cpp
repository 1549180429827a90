// The main loop of a transcode: the output headers, the choice of the next
// input by output (or input) position, the limits, reading one packet and
// correcting its time stamps, dispatching it, the periodic report, and the
// end of the run (flush, trailers, final report, closing the codecs).
#include <algorithm>
#include <cmath>
#include <cstring>

#include "FFmpeg.h"
#include "FFmpegLoader.h"

namespace {
bool IsBlank(char c) { return static_cast<unsigned char>(c) <= ' '; }

// How far a packet may lie outside its file's time line, or away from the
// file's last packet and its own stream's prediction, before its time stamp
// is taken for damage (microseconds). Interleaving and muxing delays stay
// well inside it.
constexpr int64_t TimeLineMargin = 1000000;
// Packets in a row that must agree on a new time line before a jump is taken
// for a real one (a gap, or a discontinuity of the recording).
constexpr int32_t ConfirmingPackets = 8;
// An input that ends more than this (or a twentieth of its listed duration)
// before its listed end has ended early (microseconds).
constexpr int64_t EarlyEndMargin = 1000000;

int64_t Distance(int64_t a, int64_t b) { return a > b ? a - b : b - a; }
} // namespace

// A time stamp that the file itself cannot account for is damage, not a gap:
// it lies far outside the file's time line, or far from the file's last
// packet and from its stream's own prediction without later packets agreeing.
// Such a packet is re-timed to where its stream goes on (its decoding time
// stamp becomes the stream's prediction, its presentation time stamp is
// dropped), so that nothing is filled for it. A presentation time stamp far
// from its packet's decoding time stamp is dropped alone.
void TCustomFFmpeg::MendPacketTime(const AVFormatContext *file, TInputFileState &fileState,
                                   const TInputStreamState &ist, AVPacket *packet)
{
    const AVRational tb = ist.Stream->time_base;
    auto toUs = [&](int64_t t) { return lav::av_rescale_q(t, tb, AV_TIME_BASE_Q); };
    const int64_t clock = fileState.Clock;
    if (packet->pts != AV_NOPTS_VALUE && packet->dts != AV_NOPTS_VALUE) {
        const AVRational rate = ist.Stream->avg_frame_rate;
        int64_t reorder = TimeLineMargin;
        if (rate.num > 0 && rate.den > 0)
            reorder = std::max<int64_t>(reorder, int64_t(8) * 1000000 * rate.den / rate.num);
        const int64_t pts = toUs(packet->pts), dts = toUs(packet->dts);
        if (Distance(pts, dts) > reorder) {
            // Keep the one that fits the file's time; without one, the
            // decoding time stamp.
            const bool ptsFits = clock != AV_NOPTS_VALUE && Distance(pts, clock) < Distance(dts, clock);
            if (ptsFits)
                packet->dts = AV_NOPTS_VALUE;
            else
                packet->pts = AV_NOPTS_VALUE;
            ++fileState.Retimed;
        }
    }
    const int64_t raw = packet->dts != AV_NOPTS_VALUE ? packet->dts : packet->pts;
    if (raw == AV_NOPTS_VALUE) return;
    const int64_t time = toUs(raw);
    const bool discontinuous = (file->iformat->flags & AVFMT_TS_DISCONT) != 0;
    const bool outside =
        (fileState.LineStart != AV_NOPTS_VALUE && time < fileState.LineStart - TimeLineMargin) ||
        (fileState.LineEnd != AV_NOPTS_VALUE && time > fileState.LineEnd + TimeLineMargin);
    const bool jumps = clock != AV_NOPTS_VALUE && Distance(time, clock) > TimeLineMargin &&
                       (ist.NextPts == AV_NOPTS_VALUE || Distance(time, ist.NextPts) > TimeLineMargin);
    if (!outside && !jumps) {
        fileState.SuspectRun = 0;
        return;
    }
    // Packets that agree with each other on the new time line confirm it:
    // inside the file's time line it is a real gap, and a format with
    // discontinuous time stamps may start a new one anywhere.
    if (fileState.SuspectTime != AV_NOPTS_VALUE && Distance(time, fileState.SuspectTime) <= TimeLineMargin)
        ++fileState.SuspectRun;
    else
        fileState.SuspectRun = 1;
    fileState.SuspectTime = time;
    if (fileState.SuspectRun >= ConfirmingPackets && (!outside || discontinuous)) {
        fileState.SuspectRun = 0;
        return;
    }
    // Both time stamps go, the stream's prediction takes their place.
    packet->dts =
        ist.NextPts != AV_NOPTS_VALUE ? lav::av_rescale_q(ist.NextPts, AV_TIME_BASE_Q, tb) : AV_NOPTS_VALUE;
    packet->pts = AV_NOPTS_VALUE;
    ++fileState.Retimed;
}

// The file's clock follows the packets taken as they were; its reach, used to
// tell a file that ends early, follows every packet's end.
void TCustomFFmpeg::NotePacketTime(TInputFileState &fileState, const TInputStreamState &ist,
                                   const AVPacket *packet)
{
    const int64_t raw = packet->dts != AV_NOPTS_VALUE ? packet->dts : packet->pts;
    if (raw == AV_NOPTS_VALUE) return;
    const AVRational tb = ist.Stream->time_base;
    const int64_t time = lav::av_rescale_q(raw, tb, AV_TIME_BASE_Q);
    if (fileState.SuspectRun == 0) fileState.Clock = time;
    const int64_t end =
        time + (packet->duration > 0 ? lav::av_rescale_q(packet->duration, tb, AV_TIME_BASE_Q) : 0);
    if (fileState.Reached == AV_NOPTS_VALUE || end > fileState.Reached) fileState.Reached = end;
}

void TCustomFFmpeg::WriteHeaders(AVFormatContext **outputFiles, int32_t numOutputFiles)
{
    bool sdp = true;
    for (int32_t f = 0; f < numOutputFiles; ++f) {
        AVFormatContext *file = outputFiles[f];
        // The private options this muxer took when the file was created.
        AVDictionary *options = nullptr;
        if (OutputMuxerOptions[f]) lav::av_dict_copy(&options, OutputMuxerOptions[f], 0);
        const int result = lav::avformat_write_header(file, &options);
        lav::av_dict_free(&options);
        if (result < 0)
            throw FFmpegException(
                FormatText("Could not write header for output file #%d (incorrect codec parameters ?)", f));
        if (std::strcmp(file->oformat->name, "rtp") != 0) sdp = false;
    }
    if (sdp && LogHandler) {
        char text[2048] = {};
        lav::av_sdp_create(outputFiles, numOutputFiles, text, sizeof text);
        std::string s = text;
        while (!s.empty() && IsBlank(s.back())) s.pop_back();
        size_t start = 0;
        while (start < s.size() && IsBlank(s[start])) ++start;
        Log(1, "SDP: " + s.substr(start));
    }
    TimerStart = lav::av_gettime();
}

void TCustomFFmpeg::RunMainLoop(AVFormatContext **inputFiles)
{
    int64_t lastReport = TimerStart;
    AVPacket *packet = ReadPacket;
    while (!StopRequested) {
        WaitWhilePaused();
        if (StopRequested) break;

        double minInputTime = 1e100, minOutputTime = 1e100;
        int32_t chosen = -1;
        // Streams other than subtitles that still take data: when the
        // output's "t" has ended all of them, the run is over.
        int timed = 0, ended = 0;
        for (const auto &owned : OutputStreamStates) {
            const TOutputStreamState &ost = *owned;
            const TInputStreamState &ist = *InputStreamStates[size_t(ost.SourceIndex)];
            const AVMediaType type = ost.Stream->codecpar->codec_type;
            const int typeIndex = type >= 0 && type < 4 ? int(type) : 2;
            if (MaxFrames[typeIndex] <= ost.FrameNumber) {
                chosen = -1;
                break;
            }
            if (type != AVMEDIA_TYPE_SUBTITLE) {
                ++timed;
                if (ost.LimitReached) ++ended;
            }
            if (ost.LimitReached) continue;
            double outputTime;
            if (type == AVMEDIA_TYPE_VIDEO && ost.EncodingNeeded && ost.Encoder) {
                outputTime = double(ost.SyncOutPos) * vm::av_q2d(ost.Encoder->time_base);
            } else {
                // Copied pictures count in the stream's time base (1/1000
                // in Matroska), not as frames of an encoder.
                const int64_t now = ost.CurrentPts == AV_NOPTS_VALUE ? 0 : ost.CurrentPts;
                outputTime = double(now) * vm::av_q2d(ost.Stream->time_base);
            }
            const double inputTime = double(ist.Pts);
            if (!InputFileStates[size_t(ist.FileIndex)]->EofReached) {
                if (inputTime < minInputTime) {
                    minInputTime = inputTime;
                    if (InputSync) chosen = ist.FileIndex;
                }
                if (outputTime < minOutputTime) {
                    minOutputTime = outputTime;
                    if (!InputSync) chosen = ist.FileIndex;
                }
            }
        }
        if (chosen < 0 || (timed > 0 && ended == timed)) break;
        if (double(RecordingTime) / 1000000.0 <= minOutputTime) break;
        if (LimitFileSize != 0 && OutputFiles[0] && OutputFiles[0]->pb &&
            lav::avio_seek(OutputFiles[0]->pb, 0, SEEK_CUR) > LimitFileSize)
            break;

        AVFormatContext *file = inputFiles[chosen];
        TInputFileState &fileState = *InputFileStates[size_t(chosen)];
        const int read = lav::av_read_frame(file, packet);
        if (read == AVERROR(EAGAIN) && std::strcmp(file->iformat->name, "ffm") != 0) continue;
        if (read < 0) {
            fileState.EofReached = 1;
            if (Shortest) break;
            continue;
        }
        if (PacketDump)
            lav::av_pkt_dump_log2(nullptr, AV_LOG_DEBUG, packet, HexDump,
                                  file->streams[packet->stream_index]);

        if (packet->stream_index >= 0 && packet->stream_index < fileState.StreamCount) {
            const int32_t index = fileState.FirstStream + packet->stream_index;
            TInputStreamState &ist = *InputStreamStates[size_t(index)];
            if (!ist.Discard) {
                const AVRational tb = ist.Stream->time_base;
                if (InputTsOffset[chosen] != 0) {
                    const int64_t offset = lav::av_rescale_q(InputTsOffset[chosen], AV_TIME_BASE_Q, tb);
                    if (packet->dts != AV_NOPTS_VALUE) packet->dts += offset;
                    if (packet->pts != AV_NOPTS_VALUE) packet->pts += offset;
                }
                const double scale = InputTsScale[chosen][packet->stream_index];
                if (scale != 0) {
                    if (packet->dts != AV_NOPTS_VALUE) packet->dts = std::llrint(double(packet->dts) * scale);
                    if (packet->pts != AV_NOPTS_VALUE) packet->pts = std::llrint(double(packet->pts) * scale);
                }
                if (scale == 0) MendPacketTime(file, fileState, ist, packet);
                if (packet->dts != AV_NOPTS_VALUE && ist.NextPts != AV_NOPTS_VALUE &&
                    (file->iformat->flags & AVFMT_TS_DISCONT)) {
                    const int64_t packetDtsUs = lav::av_rescale_q(packet->dts, tb, AV_TIME_BASE_Q);
                    const int64_t delta = packetDtsUs - ist.NextPts;
                    // A step back within the margin (blocks out of order in a
                    // damaged file) is not a new time line: re-basing on it
                    // would lengthen the output by every such step.
                    if ((std::llabs(delta) > SaturatedCast<int64_t>(double(DtsDeltaThreshold) * 1000000.0) ||
                         (packetDtsUs + 1 < ist.Pts && ist.Pts - packetDtsUs > TimeLineMargin)) &&
                        !CopyTs) {
                        InputTsOffset[chosen] -= delta;
                        if (Verbose > 2 && LogHandler)
                            Log(1, FormatText("timestamp discontinuity %lld, new offset= %lld",
                                              (long long)delta, (long long)InputTsOffset[chosen]));
                        const int64_t shift = lav::av_rescale_q(delta, AV_TIME_BASE_Q, tb);
                        packet->dts -= shift;
                        if (packet->pts != AV_NOPTS_VALUE) packet->pts -= shift;
                    }
                }
                NotePacketTime(fileState, ist, packet);
                if (DecodeAndDispatch(ist, index, packet) < 0) {
                    const std::string message =
                        FormatText("Error while decoding stream #%d.%d", ist.FileIndex, ist.StreamIndex);
                    if (ExitOnError) throw FFmpegException(message);
                    if (Verbose >= 0) Log(1, message);
                    lav::av_packet_unref(packet);
                    continue;
                }
            }
        }
        lav::av_packet_unref(packet);

        const int64_t now = lav::av_gettime();
        if (now - lastReport > ProgressInterval) {
            lastReport = now;
            ReportProgress(OutputFiles, false);
        }
    }
    lav::av_packet_unref(packet);
}

void TCustomFFmpeg::EndOfRun(AVFormatContext **outputFiles, int32_t numOutputFiles)
{
    for (size_t i = 0; i < InputStreamStates.size(); ++i) {
        TInputStreamState &ist = *InputStreamStates[i];
        if (ist.DecodingNeeded) DecodeAndDispatch(ist, int32_t(i), nullptr);
    }
    for (const auto &ost : OutputStreamStates) FlushBitstreamFilters(*ost);
    // A trailer that cannot be written means data that never reached the
    // file (the I/O buffer is flushed here last): the run fails with it.
    int trailerError = 0;
    for (int32_t f = 0; f < numOutputFiles; ++f) {
        const int result = lav::av_write_trailer(outputFiles[f]);
        if (result < 0 && !trailerError) trailerError = result;
    }
    ReportProgress(outputFiles, true);

    for (const auto &ost : OutputStreamStates) {
        if (!ost->EncodingNeeded || !ost->Encoder) continue;
        lav::av_freep(&ost->Encoder->stats_in);
        ForgetCodecContext(ost->Encoder);
        std::lock_guard<std::mutex> lock(CodecLock);
        lav::avcodec_free_context(&ost->Encoder);
        UnregisterEncoder(ost.get());
    }
    for (const auto &ist : InputStreamStates) {
        if (!ist->DecodingNeeded || !ist->Decoder) continue;
        ForgetCodecContext(ist->Decoder);
        std::lock_guard<std::mutex> lock(CodecLock);
        lav::avcodec_free_context(&ist->Decoder);
        UnregisterDecoder(ist.get());
    }
    ReportInputTimes();
    ReleaseTranscodeState();
    if (trailerError) throw FFmpegException(OpenErrorText("av_write_trailer()", trailerError));
    Finished = !StopRequested;
}

// One line per input whose time stamps were mended, and the warning of an
// input that ended before its listed duration (a truncated file converts to
// what it holds, and says so).
void TCustomFFmpeg::ReportInputTimes()
{
    for (size_t f = 0; f < InputFileStates.size(); ++f) {
        const TInputFileState &state = *InputFileStates[f];
        if (state.Retimed > 0 && LogHandler)
            Log(0,
                FormatText("Input #%d: %lld packets had time stamps outside the file's time line; they were "
                           "re-timed to follow their streams",
                           int(f), (long long)state.Retimed));
        if (StopRequested || !state.EofReached || state.LineEnd == AV_NOPTS_VALUE ||
            state.Reached == AV_NOPTS_VALUE)
            continue;
        const int64_t total = state.LineEnd - state.LineStart;
        const int64_t reached = std::max<int64_t>(state.Reached - state.LineStart, 0);
        if (total - reached <= std::max<int64_t>(EarlyEndMargin, total / 20)) continue;
        const std::string warning = FormatText("%s ended at %.1f s of %.1f s",
                                               f == 0 ? "Input" : FormatText("Input #%d", int(f)).c_str(),
                                               double(reached) / 1000000.0, double(total) / 1000000.0);
        if (LogHandler) Log(0, warning);
        if (Warning.empty()) Warning = warning;
    }
}
