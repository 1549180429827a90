// The transcode set-up: the working records, the binding of every output
// stream to the input stream that feeds it, stream copy or transcoding per
// output stream with its resources, two-pass statistics files, the stream
// mapping report, the encoders and decoders, and the metadata maps. Then the
// headers, the main loop and the end of the run (FFmpegMainLoop.cpp).
#include <algorithm>
#include <cstdarg>

#include "FFmpeg.h"
#include "FFmpegLoader.h"

// Sets up and drives one transcode run over input and output format contexts that are already
// open. Transcode runs SetUpTranscode, WriteHeaders, RunMainLoop and EndOfRun in that order, and
// on any exception calls ReleaseTranscodeState and rethrows. SetUpTranscode builds per-file and
// per-stream records and binds each output stream to a source input stream: by explicit maps, by a
// program id, or by the first unclaimed input stream of the same media type. For each output
// stream it then prepares either a stream copy or the transcoding resources, opens encoders before
// decoders, and adds bitstream filters and metadata maps. Released stream records are moved to
// retired lists rather than destroyed, so codecs registered in the open-codec lists can still be
// reached through them.
std::string FormatText(const char *format, ...)
{
    char small[512];
    va_list args;
    va_start(args, format);
    // vsnprintf returns the length the whole text needs, not counting the terminator, so a first
    // try into the 512-byte stack buffer also measures longer messages.
    const int n = std::vsnprintf(small, sizeof small, format, args);
    va_end(args);
    // A negative result is a formatting error, and it yields an empty string.
    if (n < 0) return {};
    // The text fits only when n is below 512, because the terminator needs one more byte: n = 511
    // returns here, while n = 512 takes the heap path.
    if (size_t(n) < sizeof small) return std::string(small, size_t(n));
    std::string out(size_t(n), '\0');
    // The argument list was used up by the first vsnprintf, so it is restarted before the second
    // one.
    va_start(args, format);
    // The size n + 1 lets vsnprintf put its terminating null into the string's own terminator
    // slot, so the result is exactly n characters long.
    std::vsnprintf(out.data(), out.size() + 1, format, args);
    va_end(args);
    return out;
}

void TInputStreamState::Release()
{
    // Freeing the graph also frees the filters it owns, so InFilter and OutFilter would dangle;
    // they are reset right after.
    if (FilterGraph) lav::avfilter_graph_free(&FilterGraph);
    InFilter = OutFilter = nullptr;
    if (PictureRef) lav::av_frame_free(&PictureRef);
}

void TOutputStreamState::Release()
{
    // Every pointer ends up null, either through a free function that takes its address or through
    // an explicit reset, so calling Release a second time does nothing.
    if (LogFile) lav::my_fclose(LogFile);
    LogFile = nullptr;
    if (Fifo) lav::av_audio_fifo_free(Fifo);
    Fifo = nullptr;
    if (PictTmp) lav::av_frame_free(&PictTmp);
    if (ScaleContext) lav::sws_freeContext(ScaleContext);
    ScaleContext = nullptr;
    if (Resampler) lav::swr_free(&Resampler);
    // Filters and FilterOutputs are parallel vectors, one output packet per filter, and both are
    // emptied together.
    for (AVBSFContext *&filter : Filters) lav::av_bsf_free(&filter);
    Filters.clear();
    for (AVPacket *&packet : FilterOutputs) lav::av_packet_free(&packet);
    FilterOutputs.clear();
    if (EncodeFrame) lav::av_frame_free(&EncodeFrame);
}

namespace {
AVMediaType OutputType(const TOutputStreamState &ost)
{
    // An encoder that states its media type wins; otherwise, as with a stream copy that has no
    // encoder, the type comes from the output stream's parameters.
    if (ost.Encoder && ost.Encoder->codec_type != AVMEDIA_TYPE_UNKNOWN) return ost.Encoder->codec_type;
    return ost.Stream->codecpar->codec_type;
}

AVMediaType InputType(const TInputStreamState &ist) { return ist.Stream->codecpar->codec_type; }

// A picture of the given format and size with its own pixel buffer, or null.
AVFrame *AllocPicture(AVPixelFormat format, int width, int height)
{
    AVFrame *frame = lav::av_frame_alloc();
    if (!frame) return nullptr;
    frame->format = format;
    frame->width = width;
    frame->height = height;
    // A missing format, a width or height of zero or less, or a failed buffer allocation frees the
    // frame; av_frame_free sets the pointer to null, so null is returned.
    if (format == AV_PIX_FMT_NONE || width <= 0 || height <= 0 || lav::av_frame_get_buffer(frame, 0) < 0)
        lav::av_frame_free(&frame);
    return frame;
}

void DumpOutput(AVFormatContext *file, int index)
{
    // The URL may be null, and then an empty name is logged.
    lav::av_dump_format(file, index, file->url ? file->url : "", 1);
}
} // namespace

void TCustomFFmpeg::Transcode(AVFormatContext **outputFiles, int32_t numOutputFiles,
                              AVFormatContext **inputFiles, int32_t numInputFiles, TStreamMap *streamMaps,
                              int32_t numStreamMaps)
{
    // An exception thrown at any stage, including one thrown partway through set-up, frees the
    // per-run state before it reaches the caller.
    try {
        SetUpTranscode(outputFiles, numOutputFiles, inputFiles, numInputFiles, streamMaps, numStreamMaps);
        WriteHeaders(outputFiles, numOutputFiles);
        RunMainLoop(inputFiles);
        EndOfRun(outputFiles, numOutputFiles);
    } catch (...) {
        ReleaseTranscodeState();
        throw;
    }
}

int32_t TCustomFFmpeg::FindStreamInProgram(AVFormatContext **inputFiles, int32_t numInputFiles,
                                           int32_t programId, AVMediaType type)
{
    // Files are searched in order, and a stream's global index is its file's FirstStream plus its
    // local index; e.g. with file 0 holding 3 streams, stream 2 of file 1 is index 5.
    for (int32_t f = 0; f < numInputFiles; ++f) {
        AVFormatContext *file = inputFiles[f];
        const TInputFileState &state = *InputFileStates[size_t(f)];
        for (unsigned p = 0; p < file->nb_programs; ++p) {
            const AVProgram *program = file->programs[p];
            if (program->id != programId) continue;
            for (unsigned k = 0; k < program->nb_stream_indexes; ++k) {
                const int32_t s = int32_t(program->stream_index[k]);
                // A program may list streams beyond the MAX_STREAMS cap, and these have no
                // records.
                if (s >= state.StreamCount) continue;
                const int32_t candidate = state.FirstStream + s;
                const TInputStreamState &ist = *InputStreamStates[size_t(candidate)];
                // Only unclaimed streams (Discard still set) of the wanted type qualify; -1 means
                // no program with that id has one.
                if (ist.Discard && InputType(ist) == type) return candidate;
            }
        }
    }
    return -1;
}

// Builds all run state and must finish before WriteHeaders; every failure throws FFmpegException
// and leaves the cleanup to Transcode.
void TCustomFFmpeg::SetUpTranscode(AVFormatContext **outputFiles, int32_t numOutputFiles,
                                   AVFormatContext **inputFiles, int32_t numInputFiles,
                                   TStreamMap *streamMaps, int32_t numStreamMaps)
{
    // The records of an earlier run are gone from the open-codec lists now.
    if (OpenedEncoders.empty() && OpenedDecoders.empty()) {
        // Retired records are dropped only when no codec is registered in either open list, since
        // a registered codec may still be reached through them.
        RetiredInputStreams.clear();
        RetiredOutputStreams.clear();
    }
    // The byte, frame and report counters start from zero on every run.
    AudioBytes = VideoBytes = ExtraBytes = 0;
    DupFrames = DroppedFrames = 0;
    ReportedTime = 0;

    // These scratch packets and frames are shared by the main loop. If any allocation fails, the
    // ones that succeeded are freed by ReleaseTranscodeState, which checks each for null.
    ReadPacket = lav::av_packet_alloc();
    EncodedPacket = lav::av_packet_alloc();
    CopiedPacket = lav::av_packet_alloc();
    DecodedFrame = lav::av_frame_alloc();
    FilterInput = lav::av_frame_alloc();
    if (!ReadPacket || !EncodedPacket || !CopiedPacket || !DecodedFrame || !FilterInput)
        throw FFmpegException("av_malloc fail");

    // 1, 2: input files and streams.
    int32_t inputStreamCount = 0;
    for (int32_t f = 0; f < numInputFiles; ++f) {
        auto state = std::make_unique<TInputFileState>();
        // FirstStream is a running total: files with 2 and 3 streams start at 0 and 2, so their
        // streams have global indices 0–1 and 2–4.
        state->FirstStream = inputStreamCount;
        // The engine's tables hold MAX_STREAMS streams per file; packets of
        // streams beyond them are dropped like those of late streams.
        state->StreamCount = int32_t(std::min<unsigned>(inputFiles[f]->nb_streams, MAX_STREAMS));
        inputStreamCount += state->StreamCount;
        const AVFormatContext *ic = inputFiles[f];
        if (ic->start_time != AV_NOPTS_VALUE) {
            // LineStart is shifted by the file's InputTsOffset entry; without a known duration
            // LineEnd keeps its default value.
            state->LineStart = ic->start_time + InputTsOffset[f];
            // A duration guessed from the bit rate is no time line.
            if (ic->duration > 0 && ic->duration_estimation_method != AVFMT_DURATION_FROM_BITRATE)
                state->LineEnd = state->LineStart + ic->duration;
        }
        InputFileStates.push_back(std::move(state));
    }
    for (int32_t f = 0; f < numInputFiles; ++f) {
        for (int32_t s = 0; s < InputFileStates[size_t(f)]->StreamCount; ++s) {
            auto ist = std::make_unique<TInputStreamState>();
            ist->FileIndex = f;
            ist->StreamIndex = s;
            ist->Stream = inputFiles[f]->streams[s];
            const auto &decoders = InputDecoders[f];
            // When the decoder list for this file is shorter than its stream count, the stream has
            // no decoder context.
            ist->Decoder = size_t(s) < decoders.size() ? decoders[size_t(s)] : nullptr;
            // Discard = 1 marks the stream as unclaimed; binding an output stream to it clears the
            // flag.
            ist->Discard = 1;
            // With rate emulation, each stream records the wall-clock start in microseconds.
            if (RateEmulation) ist->Start = lav::av_gettime();
            InputStreamStates.push_back(std::move(ist));
        }
    }

    // 3: every output file has streams.
    int32_t outputStreamCount = 0;
    for (int32_t f = 0; f < numOutputFiles; ++f) {
        AVFormatContext *file = outputFiles[f];
        if (!file->nb_streams) {
            // The empty file's layout is dumped before throwing, so the log shows what was opened.
            DumpOutput(file, f);
            throw FFmpegException(FormatText("Output file #%d does not contain any stream", f));
        }
        // The same MAX_STREAMS cap is used here and in the binding loop, so the map-count check
        // agrees with the number of records made.
        outputStreamCount += int32_t(std::min<unsigned>(file->nb_streams, MAX_STREAMS));
    }

    // 4: stream maps.
    if (numStreamMaps > 0 && numStreamMaps != outputStreamCount)
        throw FFmpegException("Number of stream maps must match number of output streams");
    // Both the source and the sync stream of every map are checked before the binding loop uses
    // them as indices.
    for (int32_t m = 0; m < numStreamMaps; ++m) {
        const TStreamMap &map = streamMaps[m];
        auto exists = [&](int32_t file, int32_t stream) {
            return file >= 0 && file < numInputFiles && stream >= 0 &&
                   stream < InputFileStates[size_t(file)]->StreamCount;
        };
        // A stream index is valid only below the file's capped StreamCount.
        if (!exists(map.FileIndex, map.StreamIndex))
            throw FFmpegException(
                FormatText("Could not find input stream #%d.%d", map.FileIndex, map.StreamIndex));
        if (!exists(map.SyncFileIndex, map.SyncStreamIndex))
            throw FFmpegException(
                FormatText("Could not find sync stream #%d.%d", map.SyncFileIndex, map.SyncStreamIndex));
    }

    // 5: output streams and their sources.
    int32_t n = 0;
    for (int32_t f = 0; f < numOutputFiles; ++f) {
        AVFormatContext *file = outputFiles[f];
        const int32_t count = int32_t(std::min<unsigned>(file->nb_streams, MAX_STREAMS));
        // n counts output streams across all files, so streamMaps[n] belongs to the n-th output
        // stream in file order.
        for (int32_t s = 0; s < count; ++s, ++n) {
            auto owned = std::make_unique<TOutputStreamState>();
            TOutputStreamState &ost = *owned;
            // The record is stored before it is filled, so a later throw still leaves it owned and
            // released.
            OutputStreamStates.push_back(std::move(owned));
            ost.FileIndex = f;
            ost.StreamIndex = s;
            ost.Stream = file->streams[s];
            ost.Encoder = size_t(s) < OutputEncoders[f].size() ? OutputEncoders[f][size_t(s)] : nullptr;
            // An output stream missing from the copy list is transcoded.
            ost.StreamCopy = size_t(s) < OutputStreamCopy[f].size() && OutputStreamCopy[f][size_t(s)];
            const AVMediaType type = OutputType(ost);
            int32_t source = -1;
            if (numStreamMaps > 0) {
                const TStreamMap &map = streamMaps[n];
                // The mapped input stream's global index is its file's FirstStream plus the map's
                // stream index.
                source = InputFileStates[size_t(map.FileIndex)]->FirstStream + map.StreamIndex;
                if (InputType(*InputStreamStates[size_t(source)]) != type) {
                    DumpOutput(file, f);
                    throw FFmpegException(FormatText("Codec type mismatch for mapping #%d.%d -> #%d.%d",
                                                     map.FileIndex, map.StreamIndex, f, s));
                }
            } else {
                // A nonzero ProgramId restricts the search to that program, with no second pass
                // that reuses a claimed stream.
                if (ProgramId) {
                    source = FindStreamInProgram(inputFiles, numInputFiles, ProgramId, type);
                } else {
                    // The first pass takes the lowest-indexed unclaimed input stream of the wanted
                    // type.
                    for (int32_t j = 0; j < inputStreamCount && source < 0; ++j) {
                        const TInputStreamState &ist = *InputStreamStates[size_t(j)];
                        if (ist.Discard && InputType(ist) == type) source = j;
                    }
                    // Second pass: several output streams may take one input stream.
                    if (source < 0)
                        for (int32_t j = inputStreamCount - 1; j >= 0 && source < 0; --j)
                            if (InputType(*InputStreamStates[size_t(j)]) == type) source = j;
                }
                if (source < 0) {
                    DumpOutput(file, f);
                    throw FFmpegException(
                        FormatText("Could not find input stream matching output stream #%d.%d", f, s));
                }
            }
            ost.SourceIndex = source;
            // Claiming the stream keeps later first passes from choosing it and keeps it from
            // being discarded below.
            InputStreamStates[size_t(source)]->Discard = 0;
            if (numStreamMaps > 0) {
                const TStreamMap &map = streamMaps[n];
                // With maps, sync follows the map's sync stream; without them, each output stream
                // syncs to its own source.
                ost.SyncInput =
                    InputStreamStates[size_t(InputFileStates[size_t(map.SyncFileIndex)]->FirstStream +
                                             map.SyncStreamIndex)]
                        .get();
            } else {
                ost.SyncInput = InputStreamStates[size_t(source)].get();
            }
        }
    }

    // Input streams that feed no output are not even read from their files.
    for (const auto &ist : InputStreamStates)
        if (ist->Discard && ist->Stream) ist->Stream->discard = AVDISCARD_ALL;

    // 7: parameters and resources per output stream.
    for (size_t i = 0; i < OutputStreamStates.size(); ++i) {
        TOutputStreamState &ost = *OutputStreamStates[i];
        TInputStreamState &ist = *InputStreamStates[size_t(ost.SourceIndex)];
        const AVDictionaryEntry *language = lav::av_dict_get(ist.Stream->metadata, "language", nullptr, 0);
        // The source's language tag is copied only when the output stream has none. The
        // disposition, by contrast, is always overwritten.
        if (language && !lav::av_dict_get(ost.Stream->metadata, "language", nullptr, 0))
            lav::av_dict_set(&ost.Stream->metadata, "language", language->value, 0);
        ost.Stream->disposition = ist.Stream->disposition;

        if (ost.StreamCopy) {
            // The copy path skips the codec set-up and the pass log file below.
            SetUpStreamCopy(ost, ist);
            continue;
        }
        if (!ost.Encoder) throw FFmpegException("invalid codec_type of output stream");
        switch (OutputType(ost)) {
        case AVMEDIA_TYPE_AUDIO: {
            AVCodecContext *enc = ost.Encoder;
            // The FIFO uses the encoder's sample format and at least one channel, and starts with
            // room for 1024 samples.
            ost.Fifo =
                lav::av_audio_fifo_alloc(enc->sample_fmt, std::max(enc->ch_layout.nb_channels, 1), 1024);
            if (!ost.Fifo) throw FFmpegException("av_fifo_init fail");
            ost.ConvertPair = -6;
            // The input rate is taken from the decoder context when there is one, and from the
            // stream parameters otherwise.
            const int inputRate = ist.Decoder ? ist.Decoder->sample_rate : ist.Stream->codecpar->sample_rate;
            // E.g. 44100 Hz in and 48000 Hz out sets AudioResample; equal rates set it only when
            // AudioSyncMethod exceeds 1.
            ost.AudioResample = enc->sample_rate != inputRate || AudioSyncMethod > 1;
            ist.DecodingNeeded = 1;
            ost.EncodingNeeded = 1;
            break;
        }
        case AVMEDIA_TYPE_VIDEO: SetUpVideoTranscode(ost, ist); break;
        case AVMEDIA_TYPE_SUBTITLE:
            ost.EncodingNeeded = 1;
            ist.DecodingNeeded = 1;
            break;
        default: throw FFmpegException("invalid codec_type of output stream");
        }
        // The global output index i is part of the two-pass log file name, so each stream has its
        // own file.
        SetUpPassLogFile(ost, int32_t(i));
    }

    // 9: the outputs as they will be written.
    for (int32_t f = 0; f < numOutputFiles; ++f) DumpOutput(outputFiles[f], f);

    // 10: the stream mapping.
    if (Verbose >= 0 && LogHandler) {
        Log(1, "Stream mapping:");
        for (const auto &ost : OutputStreamStates) {
            const TInputStreamState &source = *InputStreamStates[size_t(ost->SourceIndex)];
            Log(1, FormatText("  Stream #%d.%d -> #%d.%d", source.FileIndex, source.StreamIndex,
                              ost->FileIndex, ost->StreamIndex));
            // The sync note is added only when an output syncs to a stream other than its source.
            if (ost->SyncInput != &source)
                Log(1, FormatText(" [sync #%d.%d]", ost->SyncInput->FileIndex, ost->SyncInput->StreamIndex));
        }
    }

    // 11, 12: encoders, then decoders.
    for (size_t i = 0; i < OutputStreamStates.size(); ++i) {
        TOutputStreamState &ost = *OutputStreamStates[i];
        // Encoders open first because a subtitle encoder opens its source's decoder itself, to
        // read the style header.
        if (ost.EncodingNeeded) OpenEncoder(ost, int32_t(i));
    }
    for (size_t i = 0; i < InputStreamStates.size(); ++i) {
        TInputStreamState &ist = *InputStreamStates[i];
        // OpenDecoder returns at once for a decoder that is already open, so decoders opened early
        // are not opened twice.
        if (ist.DecodingNeeded) OpenDecoder(ist, int32_t(i));
    }
    // Filters are set up after the encoders open, since OpenEncoder writes the parameters into
    // codecpar that the filters copy.
    for (const auto &ost : OutputStreamStates) InitBitstreamFilters(*ost);

    // 13: input time stamps.
    for (const auto &ist : InputStreamStates) {
        ist->Pts = 0;
        ist->NextPts = AV_NOPTS_VALUE;
        ist->IsStart = 1;
        ist->NextPictureTime = AV_NOPTS_VALUE;
        const int64_t clip = InputClipStart[ist->FileIndex];
        // CutTime is the later of the global StartTime (0 means none) and the file's clip start:
        // StartTime 0 with clip 5 s gives 5 s, while StartTime 10 s with clip 5 s gives 10 s.
        ist->CutTime = StartTime != 0 ? StartTime : AV_NOPTS_VALUE;
        if (clip != AV_NOPTS_VALUE && (ist->CutTime == AV_NOPTS_VALUE || clip > ist->CutTime))
            ist->CutTime = clip;
    }

    // 14: metadata maps.
    CopyMetadataMaps(outputFiles, numOutputFiles, inputFiles, numInputFiles);
}

// Gives the output stream the input's codec parameters, keeping a tag the output already requests,
// and chooses the time base.
void TCustomFFmpeg::SetUpStreamCopy(TOutputStreamState &ost, TInputStreamState &ist)
{
    AVFormatContext *file = OutputFiles[ost.FileIndex];
    AVCodecParameters *par = ost.Stream->codecpar;
    const AVCodecParameters *in = ist.Stream->codecpar;
    const AVRational aspect = ost.Stream->sample_aspect_ratio;
    // The tag and aspect ratio are saved first, because the parameter copy overwrites codec_tag
    // and sample_aspect_ratio.
    uint32_t tag = ost.Encoder ? ost.Encoder->codec_tag : par->codec_tag;
    if (lav::avcodec_parameters_copy(par, in) < 0) throw FFmpegException("av_malloc fail");
    if (!tag) {
        const AVCodecTag *const *tags = file->oformat->codec_tag;
        // Without a requested tag, the input's tag is kept if the muxer has no tag table, if the
        // table knows that tag, or if it has no tag for the codec; otherwise the tag stays 0.
        if (!tags || lav::av_codec_get_id(tags, in->codec_tag) != AV_CODEC_ID_NONE ||
            lav::av_codec_get_tag(tags, in->codec_id) == 0)
            tag = in->codec_tag;
    }
    par->codec_tag = tag;

    // A codec clock coarser than a fine stream clock gives the output one
    // tick per frame; otherwise it keeps the input stream's clock.
    AVRational timeBase = ist.Stream->time_base;
    const AVRational rate = ist.Stream->avg_frame_rate;
    if (rate.num > 0 && rate.den > 0) {
        const double perFrame = double(rate.den) / rate.num;
        const double streamTick = vm::av_q2d(ist.Stream->time_base);
        // E.g. 25 fps on a 1/90000 clock: 0.04 s per frame is above the tick and the tick is under
        // 0.001, so the time base becomes 1/25. A 1/1000 clock is kept, since 0.001 is not under
        // 0.001.
        if (perFrame > streamTick && streamTick < 0.001) timeBase = AVRational{rate.den, rate.num};
    }
    ost.Stream->time_base = timeBase;
    if (ost.Encoder) ost.Encoder->time_base = timeBase;

    switch (par->codec_type) {
    case AVMEDIA_TYPE_AUDIO:
        // Any volume other than 256 would need decoded samples, so copying is refused.
        if (AudioVolume != 256)
            throw FFmpegException("-acodec copy and -vol are incompatible (frames are not decoded)");
        if ((par->block_align == 1 && par->codec_id == AV_CODEC_ID_MP3) || par->codec_id == AV_CODEC_ID_AC3)
            par->block_align = 0;
        break;
    case AVMEDIA_TYPE_VIDEO:
        if (CustomHookHandler)
            throw FFmpegException("-vcodec copy and CustomHook are incompatible (frames are not decoded)");
        if (UsingHooks)
            throw FFmpegException("-vcodec copy and -vhook are incompatible (frames are not decoded)");
        if (PreviewFlags != 0)
            throw FFmpegException("-vcodec copy and PostHooks are incompatible (frames are not decoded)");
        // The saved stream aspect ratio replaces the copied one only when its numerator is
        // nonzero.
        if (aspect.num) par->sample_aspect_ratio = aspect;
        ost.Stream->avg_frame_rate = rate;
        break;
    case AVMEDIA_TYPE_SUBTITLE: break;
    default: throw FFmpegException("invalid codec_type of output stream");
    }
}

int64_t TCustomFFmpeg::SourceVideoBitRate(const TInputStreamState &ist) const
{
    // A declared stream bit rate is used as it is.
    if (ist.Stream->codecpar->bit_rate > 0) return ist.Stream->codecpar->bit_rate;
    // Otherwise the file's rate less what its other streams declare, when
    // this is its only video stream.
    const AVFormatContext *file = InputFiles[ist.FileIndex];
    if (!file || file->bit_rate <= 0) return 0;
    int64_t rate = file->bit_rate;
    // E.g. a file rate of 1,000,000 with an audio stream at 128,000 gives 872,000. Undeclared or
    // negative stream rates subtract nothing, and a second video stream makes the estimate 0.
    for (unsigned s = 0; s < file->nb_streams; ++s) {
        const AVCodecParameters *par = file->streams[s]->codecpar;
        if (int(s) == ist.StreamIndex) continue;
        if (par->codec_type == AVMEDIA_TYPE_VIDEO) return 0;
        rate -= std::max<int64_t>(par->bit_rate, 0);
    }
    // Streams that declare more than the file's total would give a negative rate, which is clamped
    // to 0.
    return std::max<int64_t>(rate, 0);
}

void TCustomFFmpeg::SetUpVideoTranscode(TOutputStreamState &ost, TInputStreamState &ist)
{
    AVCodecContext *enc = ost.Encoder;
    const AVCodecContext *dec = ist.Decoder;
    if (!dec)
        throw FFmpegException(FormatText("Unsupported codec (id=%d) for input stream #%d.%d",
                                         int(ist.Stream->codecpar->codec_id), ist.FileIndex,
                                         ist.StreamIndex));
    // "sameq": the decoders no longer report the quantiser of each picture,
    // so the source's quality is approached by encoding at its bit rate.
    if (SameQuality && !(enc->flags & AV_CODEC_FLAG_QSCALE)) {
        const int64_t rate = SourceVideoBitRate(ist);
        if (rate > 0) {
            enc->bit_rate = rate;
            Log(1, FormatText("sameq: encoding at the source's bit rate of %lld bit/s", (long long)rate));
        } else {
            Log(0, "sameq: the source's bit rate is unknown, the encoder's own is used");
        }
    }
    // Crops and pads are never negative; sizes are summed wide, as a damaged
    // input's size and large pads may not fit an int together.
    ost.CropEnabled = (CropTop | CropBottom | CropLeft | CropRight) != 0;
    ost.PadEnabled = (PadTop | PadBottom | PadLeft | PadRight) != 0;
    // E.g. a 720x576 decode with 8 rows cropped top and bottom needs no scaling for a 720x560
    // encoder of the same pixel format; a different format alone forces scaling.
    ost.NeedsScaling =
        enc->width != int64_t(dec->width) - (int64_t(CropLeft) + CropRight) + (int64_t(PadLeft) + PadRight) ||
        enc->height !=
            int64_t(dec->height) - (int64_t(CropTop) + CropBottom) + (int64_t(PadTop) + PadBottom) ||
        enc->pix_fmt != dec->pix_fmt;
    if (ost.CropEnabled) {
        ost.TopBand = CropTop;
        ost.LeftBand = CropLeft;
    }
    if (ost.PadEnabled) {
        ost.PadTopSize = PadTop;
        ost.PadBottomSize = PadBottom;
        ost.PadLeftSize = PadLeft;
        ost.PadRightSize = PadRight;
        // Padding without scaling still needs an encoder-sized picture to paint into; when scaling
        // is needed, the allocation below makes it instead, so PictTmp is allocated only once.
        if (!ost.NeedsScaling) {
            ost.PictTmp = AllocPicture(enc->pix_fmt, enc->width, enc->height);
            if (!ost.PictTmp) throw FFmpegException("avpicture_alloc fail");
        }
    }
    CarryColour(ost, dec);
    if (ost.NeedsScaling) {
        ost.PictTmp = AllocPicture(enc->pix_fmt, enc->width, enc->height);
        if (!ost.PictTmp) throw FFmpegException("Cannot allocate temp picture, check pix fmt");
        int64_t flags = SwsFlags;
        // A scaler option context overrides SwsFlags, and the value is stored back for later use.
        if (OptionContexts.Scaler) lav::av_opt_get_int(OptionContexts.Scaler, "sws_flags", 0, &flags);
        SwsFlags = uint32_t(flags);
        // The scaler maps the cropped source area to the encoder size minus the pads.
        ost.ScaleContext = lav::sws_getContext(
            dec->width - CropLeft - CropRight, dec->height - CropTop - CropBottom, dec->pix_fmt,
            enc->width - PadLeft - PadRight, enc->height - PadTop - PadBottom, enc->pix_fmt, int(SwsFlags),
            nullptr, nullptr, nullptr);
        if (!ost.ScaleContext) throw FFmpegException("Cannot get resampling context");
        SetScalerColour(ost.ScaleContext, dec->pix_fmt, dec->color_range, dec->colorspace, ost.Encoder);
        // With video filters the full decoded height is kept; otherwise the cropped height is
        // used.
        ost.ResampleHeight = UsingVideoFilters ? dec->height : dec->height - CropTop - CropBottom;
    }
    ost.ScaleInWidth = dec->width;
    ost.ScaleInHeight = dec->height;
    ost.ScaleInFormat = dec->pix_fmt;
    ost.EncodingNeeded = 1;
    ist.DecodingNeeded = 1;
    // LastError is cleared so that any message left after BuildVideoFilters fails comes from this
    // call.
    LastError.clear();
    if (UsingVideoFilters && BuildVideoFilters(ist, ost) < 0)
        throw FFmpegException(LastError.empty() ? "Error opening filters!"
                                                : "Error opening filters: " + LastError);
}

void TCustomFFmpeg::SetUpPassLogFile(TOutputStreamState &ost, int32_t index)
{
    AVCodecContext *enc = ost.Encoder;
    // Only transcoded streams in a two-pass mode have a log file; if both pass flags are set, pass
    // 1 wins.
    if (!ost.EncodingNeeded || !(enc->flags & (AV_CODEC_FLAG_PASS1 | AV_CODEC_FLAG_PASS2))) return;
    // E.g. with no prefix, output stream 3 uses "ffmpeg2pass-3.log".
    std::string name = (PassLogFilePrefix.empty() ? std::string("ffmpeg2pass") : PassLogFilePrefix) + "-" +
                       std::to_string(index) + ".log";
    // Names are cut to 1023 characters.
    if (name.size() >= 1024) name.resize(1023);
    if (enc->flags & AV_CODEC_FLAG_PASS1) {
        ost.LogFile = lav::my_fopen(name.c_str(), "w");
        if (!ost.LogFile)
            throw FFmpegException(FormatText("Cannot write log file %s for pass-1 encoding", name.c_str()));
        return;
    }
    FILE *file = lav::my_fopen(name.c_str(), "r");
    if (!file) throw FFmpegException(FormatText("Cannot read log file %s for pass-2 encoding", name.c_str()));
    lav::my_fseek(file, 0, SEEK_END);
    // A failed ftell (-1) is treated as an empty file.
    const long size = std::max(lav::my_ftell(file), 0L);
    lav::my_fseek(file, 0, SEEK_SET);
    char *buffer = static_cast<char *>(lav::av_malloc(size_t(size) + 1));
    if (!buffer) {
        lav::my_fclose(file);
        throw FFmpegException("Could not allocate log buffer");
    }
    const size_t got = lav::my_fread(buffer, 1, size_t(size), file);
    lav::my_fclose(file);
    // The terminator follows the bytes actually read, which may be fewer than the measured size.
    buffer[got] = '\0';
    lav::av_freep(&enc->stats_in);
    // Stats from an earlier assignment are freed first, and the new buffer then belongs to the
    // encoder.
    enc->stats_in = buffer; // the encoder's from now on
}

void TCustomFFmpeg::OpenEncoder(TOutputStreamState &ost, int32_t index)
{
    AVCodecContext *enc = ost.Encoder;
    // The codec is chosen in this order: the context's own codec, then OutputCodecs at this output
    // index, then a lookup by codec id.
    const AVCodec *codec = size_t(index) < OutputCodecs.size() ? OutputCodecs[size_t(index)] : nullptr;
    if (enc->codec) codec = enc->codec;
    if (!codec) codec = lav::avcodec_find_encoder(enc->codec_id);
    if (!codec)
        throw FFmpegException(
            FormatText("Unsupported codec for output stream #%d.%d", ost.FileIndex, ost.StreamIndex));
    TInputStreamState &ist = *InputStreamStates[size_t(ost.SourceIndex)];
    if (enc->codec_type == AVMEDIA_TYPE_SUBTITLE) {
        // Text subtitle encoders take their style header from the decoder,
        // which makes it when it opens.
        if (ist.DecodingNeeded) OpenDecoder(ist, ost.SourceIndex);
        if (ist.Decoder && ist.Decoder->subtitle_header_size > 0 && !enc->subtitle_header) {
            // The copy gets one extra zeroed byte, so the header is null-terminated. If the
            // allocation fails, the header is skipped without an error.
            enc->subtitle_header =
                static_cast<uint8_t *>(lav::av_mallocz(size_t(ist.Decoder->subtitle_header_size) + 1));
            if (enc->subtitle_header) {
                std::copy_n(ist.Decoder->subtitle_header, ist.Decoder->subtitle_header_size,
                            enc->subtitle_header);
                enc->subtitle_header_size = ist.Decoder->subtitle_header_size;
            }
        }
        // A subtitle encoder with no valid time base takes its input stream's time base.
        if (enc->time_base.num <= 0 || enc->time_base.den <= 0) enc->time_base = ist.Stream->time_base;
    }
    // 0: frame and slice threads as the codec supports, one per core.
    enc->thread_count = ThreadCount;
    // The private options this encoder took when it was made.
    AVDictionary *options = nullptr;
    // The stored options are copied because avcodec_open2 consumes the dictionary it is given.
    const auto &taken = OutputEncoderOptions[ost.FileIndex];
    if (size_t(ost.StreamIndex) < taken.size() && taken[size_t(ost.StreamIndex)])
        lav::av_dict_copy(&options, taken[size_t(ost.StreamIndex)], 0);
    {
        // The lock covers both the open and the registration, so no other thread sees a codec that
        // is open but not yet registered.
        std::lock_guard<std::mutex> lock(CodecLock);
        const int result = lav::avcodec_open2(enc, codec, &options);
        if (result < 0) {
            lav::av_dict_free(&options);
            throw FFmpegException(FormatText("Error while opening codec for output stream #%d.%d - maybe "
                                             "incorrect parameters such as bit_rate, rate, width or height",
                                             ost.FileIndex, ost.StreamIndex));
        }
        RegisterEncoder(&ost);
    }
    lav::av_dict_free(&options);
    ExtraBytes += enc->extradata_size;
    // Quality is the global quality in fixed-quantiser mode and 0 otherwise.
    ost.Quality = (enc->flags & AV_CODEC_FLAG_QSCALE) ? float(enc->global_quality) : 0.0f;

    // The parameters are read after opening, so extra data produced by the open reaches the
    // stream.
    if (lav::avcodec_parameters_from_context(ost.Stream->codecpar, enc) < 0)
        throw FFmpegException("av_malloc fail");
    // What the encoder tells the muxer (the buffer size and rates of its
    // stream, which the MPEG muxers advertise) goes onto the stream before
    // the header is written.
    for (int i = 0; i < enc->nb_coded_side_data; ++i) {
        const AVPacketSideData &data = enc->coded_side_data[i];
        uint8_t *copy = lav::av_stream_new_side_data(ost.Stream, data.type, data.size);
        if (!copy) throw FFmpegException("av_malloc fail");
        std::copy_n(data.data, data.size, copy);
    }
    ost.Stream->time_base = enc->time_base;
    if (enc->codec_type == AVMEDIA_TYPE_VIDEO)
        ost.Stream->avg_frame_rate = AVRational{enc->time_base.den, enc->time_base.num};
    if (enc->codec_type == AVMEDIA_TYPE_AUDIO || enc->codec_type == AVMEDIA_TYPE_VIDEO) {
        // Only audio and video encoders get a frame to encode into; subtitle streams have none.
        ost.EncodeFrame = lav::av_frame_alloc();
        if (!ost.EncodeFrame) throw FFmpegException("av_malloc fail");
    }
}

void TCustomFFmpeg::OpenDecoder(TInputStreamState &ist, int32_t index)
{
    // A decoder that is already open is left alone, so both OpenEncoder and the decoder loop can
    // call this.
    if (ist.Decoder && lav::avcodec_is_open(ist.Decoder)) return;
    AVCodecContext *dec = ist.Decoder;
    const AVMediaType type = InputType(ist);
    const AVCodec *codec = size_t(index) < InputCodecs.size() ? InputCodecs[size_t(index)] : nullptr;
    // A preset codec of the wrong media type is ignored; the context's own codec, and failing that
    // a lookup by id, take precedence in turn.
    if (codec && codec->type != type) codec = nullptr;
    if (dec && dec->codec) codec = dec->codec;
    if (!codec) codec = lav::avcodec_find_decoder(ist.Stream->codecpar->codec_id);
    // A stream with no decoder context fails here even when a codec is found.
    if (!codec || !dec)
        throw FFmpegException(FormatText("Unsupported codec (id=%d) for input stream #%d.%d",
                                         int(ist.Stream->codecpar->codec_id), ist.FileIndex,
                                         ist.StreamIndex));
    dec->thread_count = ThreadCount;
    // A decoder without a packet time base takes the stream's time base.
    if (dec->pkt_timebase.num <= 0) dec->pkt_timebase = ist.Stream->time_base;
    std::lock_guard<std::mutex> lock(CodecLock);
    if (lav::avcodec_open2(dec, codec, nullptr) < 0)
        throw FFmpegException(
            FormatText("Error while opening codec for input stream #%d.%d", ist.FileIndex, ist.StreamIndex));
    RegisterDecoder(&ist);
}

void TCustomFFmpeg::InitBitstreamFilters(TOutputStreamState &ost)
{
    // Chains are looked up by output file and stream; a stream beyond its file's list has no
    // filters.
    const auto &chains = BitstreamFilters[ost.FileIndex];
    if (size_t(ost.StreamIndex) >= chains.size()) return;
    const auto &chain = chains[size_t(ost.StreamIndex)];
    const AVCodecParameters *par = ost.Stream->codecpar;
    AVRational timeBase = ost.Stream->time_base;
    // Each filter takes the previous filter's output parameters and time base as input, and null
    // entries are skipped.
    for (const AVBitStreamFilter *filter : chain) {
        if (!filter) continue;
        AVBSFContext *context = nullptr;
        if (lav::av_bsf_alloc(filter, &context) < 0) throw FFmpegException("av_malloc fail");
        int result = lav::avcodec_parameters_copy(context->par_in, par);
        if (result < 0) {
            lav::av_bsf_free(&context);
            throw FFmpegException("av_malloc fail");
        }
        context->time_base_in = timeBase;
        result = lav::av_bsf_init(context);
        if (result < 0) {
            // A filter that cannot take this stream is left out of its chain,
            // as a filter failure is (fatal only with "xerror").
            lav::av_bsf_free(&context);
            const std::string message = OpenErrorText(
                FormatText("%s failed for stream %d, codec %s", filter->name, ost.StreamIndex,
                           ost.EncodingNeeded && ost.Encoder && ost.Encoder->codec ? ost.Encoder->codec->name
                                                                                   : "copy"),
                result);
            if (ExitOnError) throw FFmpegException(message);
            Log(0, message);
            continue;
        }
        ost.Filters.push_back(context);
        // Each kept filter gets its own output packet, keeping Filters and FilterOutputs the same
        // length.
        ost.FilterOutputs.push_back(lav::av_packet_alloc());
        if (!ost.FilterOutputs.back()) throw FFmpegException("av_malloc fail");
        par = context->par_out;
        timeBase = context->time_base_out;
    }
    // The muxer writes what the last filter puts out (new extra data, say).
    if (!ost.Filters.empty()) {
        if (lav::avcodec_parameters_copy(ost.Stream->codecpar, ost.Filters.back()->par_out) < 0)
            throw FFmpegException("av_malloc fail");
        ost.Stream->time_base = ost.Filters.back()->time_base_out;
    }
}

void TCustomFFmpeg::CopyMetadataMaps(AVFormatContext **outputFiles, int32_t numOutputFiles,
                                     AVFormatContext **inputFiles, int32_t numInputFiles)
{
    // At most MAX_METADATA_MAPS maps are applied, however large NumMetadataMaps is.
    for (int32_t m = 0; m < NumMetadataMaps && m < MAX_METADATA_MAPS; ++m) {
        const TMetadataMap &map = MetadataMaps[m];
        if (map.OutFile < 0 || map.OutFile >= numOutputFiles)
            throw FFmpegException(FormatText("Invalid output file index %d map_meta_data(%d,%d)", map.OutFile,
                                             map.OutFile, map.InFile));
        if (map.InFile < 0 || map.InFile >= numInputFiles)
            throw FFmpegException(FormatText("Invalid input file index %d map_meta_data(%d,%d)", map.InFile,
                                             map.OutFile, map.InFile));
        const AVDictionaryEntry *entry = nullptr;
        // The empty key with AV_DICT_IGNORE_SUFFIX visits every file-level entry, and av_dict_set
        // replaces any existing output value with the same key.
        while ((entry = lav::av_dict_get(inputFiles[map.InFile]->metadata, "", entry, AV_DICT_IGNORE_SUFFIX)))
            lav::av_dict_set(&outputFiles[map.OutFile]->metadata, entry->key, entry->value, 0);
    }
}

void TCustomFFmpeg::ReleaseTranscodeState()
{
    // The file records are destroyed outright; the stream records free their resources but are
    // kept in the retired lists.
    InputFileStates.clear();
    // The records themselves stay until the next set-up: codecs still in
    // the open-codec lists are closed through them by the run driver.
    for (auto &ist : InputStreamStates) {
        ist->Release();
        RetiredInputStreams.push_back(std::move(ist));
    }
    InputStreamStates.clear();
    for (auto &ost : OutputStreamStates) {
        ost->Release();
        RetiredOutputStreams.push_back(std::move(ost));
    }
    OutputStreamStates.clear();
    // Each pointer is checked before it is freed and is nulled by the free function, so a second
    // release or a set-up that failed partway is handled.
    if (ReadPacket) lav::av_packet_free(&ReadPacket);
    if (EncodedPacket) lav::av_packet_free(&EncodedPacket);
    if (CopiedPacket) lav::av_packet_free(&CopiedPacket);
    if (DecodedFrame) lav::av_frame_free(&DecodedFrame);
    if (FilterInput) lav::av_frame_free(&FilterInput);
    if (SilenceFrame) lav::av_frame_free(&SilenceFrame);
    if (ConvertFrame) lav::av_frame_free(&ConvertFrame);
    if (SubtitleBuffer) lav::av_freep(&SubtitleBuffer);
}
