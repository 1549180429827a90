// The video path: one decoded (and pre-processed) picture into zero, one or
// several frames of one transcoded video output stream. Video sync decides
// how many (drop, keep, duplicate); crop and pad are views and band painting
// on existing pictures, scaling writes into the stream's temporary picture;
// with a filter description the filter chain ("buffer" -> graph ->
// "buffersink") does cropping to size and scaling instead.
#include <algorithm>
#include <cmath>

#include "FFmpeg.h"
#include "FFmpegLoader.h"
#include "PictureOps.h"

namespace {
// A view that copies the four plane pointers and line sizes without taking a reference, so it is
// valid only while `frame` holds its buffers.
TPicture PictureOf(const AVFrame *frame)
{
    TPicture picture;
    for (int k = 0; k < 4; ++k) {
        picture.data[k] = frame->data[k];
        picture.linesize[k] = frame->linesize[k];
    }
    return picture;
}

// Makes `frame` safe to write without keeping its content: when an encoder
// still holds a reference to its pixels, it gets a fresh buffer.
bool MakeWritableWithoutCopy(AVFrame *frame)
{
    // The old pixels are discarded rather than copied, because the temporary picture is fully
    // rewritten by scaling and padding.
    if (lav::av_frame_is_writable(frame)) return true;
    const int format = frame->format, width = frame->width, height = frame->height;
    lav::av_frame_unref(frame);
    frame->format = format;
    frame->width = width;
    frame->height = height;
    return lav::av_frame_get_buffer(frame, 0) >= 0;
}
} // namespace

bool TCustomFFmpeg::FollowInputGeometry(TOutputStreamState &ost, const AVFrame *decoded)
{
    // An unchanged size and format keep the current scaler, so nothing needs to be rebuilt.
    if (decoded->width == ost.ScaleInWidth && decoded->height == ost.ScaleInHeight &&
        decoded->format == ost.ScaleInFormat)
        return true;
    // The input changed its picture size or format: scale from now on.
    AVCodecContext *enc = ost.Encoder;
    // The scaler's source is the cropped area. For example, a 720x576 input with left and right
    // crops of 8 scales from 704x576 into the encoder size minus the pads.
    const int width = decoded->width - CropLeft - CropRight, height = decoded->height - CropTop - CropBottom;
    SwsContext *scaler = nullptr;
    // Crops that consume the whole picture leave `scaler` null, so this picture is skipped.
    if (width > 0 && height > 0)
        scaler = lav::sws_getCachedContext(ost.ScaleContext, width, height, AVPixelFormat(decoded->format),
                                           enc->width - PadLeft - PadRight, enc->height - PadTop - PadBottom,
                                           enc->pix_fmt, int(SwsFlags), nullptr, nullptr, nullptr);
    // The error is logged only once per output stream.
    if (!scaler) {
        if (!ost.SizeReported && LogHandler)
            Log(0, FormatText("Cannot scale a %dx%d picture for output stream #%d.%d", decoded->width,
                              decoded->height, ost.FileIndex, ost.StreamIndex));
        ost.SizeReported = true;
        return false;
    }
    ost.ScaleContext = scaler;
    SetScalerColour(scaler, AVPixelFormat(decoded->format), decoded->color_range, decoded->colorspace, enc);
    // The temporary picture is allocated once, at the full encoder size including pads, and reused
    // for every later picture.
    if (!ost.PictTmp) {
        ost.PictTmp = lav::av_frame_alloc();
        if (!ost.PictTmp) throw FFmpegException("Cannot allocate temp picture, check pix fmt");
        ost.PictTmp->format = enc->pix_fmt;
        ost.PictTmp->width = enc->width;
        ost.PictTmp->height = enc->height;
        if (lav::av_frame_get_buffer(ost.PictTmp, 0) < 0)
            throw FFmpegException("Cannot allocate temp picture, check pix fmt");
    }
    // Scaling stays on for this stream from now on, even if a later input matches the encoder
    // again.
    ost.NeedsScaling = 1;
    // The cropped height is the slice height that sws_scale reads from the source.
    ost.ResampleHeight = height;
    ost.ScaleInWidth = decoded->width;
    ost.ScaleInHeight = decoded->height;
    ost.ScaleInFormat = AVPixelFormat(decoded->format);
    return true;
}

void TCustomFFmpeg::EmitVideo(TOutputStreamState &ost, TInputStreamState &ist, const TPicture &picture,
                              AVFrame *holder, const AVFrame *decoded, int &frameSize)
{
    // frameSize stays 0 unless at least one packet comes out.
    frameSize = 0;
    if (ost.LimitReached) return;
    AVCodecContext *enc = ost.Encoder;
    AVFormatContext *file = OutputFiles[ost.FileIndex];
    const double tb = vm::av_q2d(enc->time_base);
    // The input clock is in microseconds; this gives the seconds elapsed since StartTime.
    const double syncTime = double(ost.SyncInput->Pts - StartTime) / 1000000.0;

    int64_t n = 1;
    // In the automatic mode (negative), sync only applies when the encoder time base is coarser
    // than a millisecond.
    if (VideoSyncMethod > 0 || (VideoSyncMethod < 0 && tb > 0.001)) {
        // The picture's lag in output frames. For example, at a time base of 1/25, a syncTime of
        // 2.0 s is frame 50; with SyncOutPos at 47 this gives vdelta 3, so constant-rate sync
        // emits 3 frames (2 duplicates).
        const double vdelta = syncTime / tb - double(ost.SyncOutPos);
        if (vdelta < -1.1) {
            n = 0;
        } else if (VideoSyncMethod == 2 ||
                   (VideoSyncMethod < 0 && (file->oformat->flags & AVFMT_VARIABLE_FPS))) {
            // In variable-rate sync, a lag of up to -0.6 drops the picture, while a lead over 0.6
            // moves the output position to the input time instead of duplicating.
            if (vdelta <= -0.6)
                n = 0;
            else if (vdelta > 0.6)
                ost.SyncOutPos = std::llrint(syncTime / tb);
        } else if (vdelta > 1.1) {
            n = std::llrint(vdelta);
        }
        if (n == 0) {
            ++DroppedFrames;
            if (Verbose > 2 && LogHandler) Log(1, "*** drop!");
        } else if (n > 1) {
            DupFrames += int32_t(n - 1);
            if (Verbose > 2 && LogHandler) Log(1, FormatText("*** %d dup!", int(n - 1)));
        }
    } else {
        // Without sync, the output position just follows the input time and exactly one frame is
        // emitted.
        ost.SyncOutPos = std::llrint(syncTime / tb);
    }
    // Caps the count at the frame limit. For example, with a limit of 100, FrameNumber 99 and n =
    // 3, only one frame is emitted.
    n = std::min<int64_t>(n, int64_t(MaxFrames[AVMEDIA_TYPE_VIDEO]) - ost.FrameNumber);
    if (n <= 0) return;

    if (UsingVideoFilters) {
        // Resizing happens in the chain; a picture of another size cannot be encoded.
        if (decoded->width + PadLeft + PadRight != enc->width ||
            decoded->height + PadTop + PadBottom != enc->height) {
            if (!ost.SizeReported && LogHandler)
                Log(0, FormatText("Filtered picture of %dx%d does not fit output stream #%d.%d",
                                  decoded->width, decoded->height, ost.FileIndex, ost.StreamIndex));
            ost.SizeReported = true;
            return;
        }
    } else if (!FollowInputGeometry(ost, decoded)) {
        return;
    }

    // Per-picture errors abort only when ExitOnError is set; otherwise they are logged and the
    // picture is skipped.
    auto fail = [&](const char *message) {
        if (ExitOnError) throw FFmpegException(message);
        Log(0, message);
    };
    const AVPixelFormat decFormat = AVPixelFormat(decoded->format);
    TPicture formatted = picture;
    // Cropping only offsets the plane pointers into the decoded picture, so no pixels are copied.
    if (!UsingVideoFilters && ost.CropEnabled &&
        PictureCrop(formatted, picture, decFormat, ost.TopBand, ost.LeftBand) < 0)
        return fail("error cropping picture");

    TPicture finalPicture = formatted;
    AVFrame *finalHolder = holder;
    const TPicture *padSource = &formatted;
    // The temporary picture is written to only when padding, or scaling without filters, needs it.
    // Only then must it be writable.
    const bool usesTmp = ost.PictTmp && (ost.PadEnabled || (ost.NeedsScaling && !UsingVideoFilters));
    if (usesTmp && !MakeWritableWithoutCopy(ost.PictTmp))
        throw FFmpegException("Cannot allocate temp picture, check pix fmt");
    TPicture tmp = ost.PictTmp ? PictureOf(ost.PictTmp) : TPicture{};
    TPicture padView;
    TPicture *scaleTarget = UsingVideoFilters ? nullptr : &tmp;
    // With padding, the encoder takes the full-size temporary picture.
    if (ost.PadEnabled) {
        if (!ost.PictTmp) return fail("error padding picture");
        finalPicture = tmp;
        finalHolder = ost.PictTmp;
        if (ost.NeedsScaling) {
            // padView is the interior of the temporary picture, offset by the top and left pad, so
            // the scaler writes inside the bands.
            if (PictureCrop(padView, tmp, enc->pix_fmt, ost.PadTopSize, ost.PadLeftSize) < 0)
                return fail("error padding picture");
            if (!UsingVideoFilters) scaleTarget = &padView;
        }
    }
    // After scaling, the pixels are already in the temporary picture, so PicturePad gets no source
    // to copy from. Without scaling it copies from the cropped view.
    if (!UsingVideoFilters && ost.NeedsScaling) {
        padSource = nullptr;
        finalPicture = tmp;
        finalHolder = ost.PictTmp;
        lav::sws_scale(ost.ScaleContext, formatted.data, formatted.linesize, 0, ost.ResampleHeight,
                       scaleTarget->data, scaleTarget->linesize);
    }
    if (ost.PadEnabled &&
        PicturePad(finalPicture, padSource, enc->height, enc->width, enc->pix_fmt, ost.PadTopSize,
                   ost.PadBottomSize, ost.PadLeftSize, ost.PadRightSize, PadColor) < 0)
        return fail("error padding picture");

    const AVCodecContext *options = OptionContexts.Codec[AVMEDIA_TYPE_VIDEO];
    // Field order is passed on only when the video options ask for interlaced DCT or motion
    // estimation.
    const bool interlacedCoding =
        options && (options->flags & (AV_CODEC_FLAG_INTERLACED_DCT | AV_CODEC_FLAG_INTERLACED_ME));
    AVFrame *out = ost.EncodeFrame;
    for (int64_t i = 0; i < n; ++i) {
        WaitWhilePaused();
        if (StopRequested) break;
        int64_t pts = ost.SyncOutPos;
        // Keeps output time stamps strictly increasing even when sync moves SyncOutPos backwards.
        if (ost.LastVideoPts != AV_NOPTS_VALUE && pts <= ost.LastVideoPts) pts = ost.LastVideoPts + 1;
        // The output's "t": no picture at or after it.
        if (RecordingTime != INT64_MAX &&
            lav::av_rescale_q(pts, enc->time_base, AV_TIME_BASE_Q) >= RecordingTime) {
            // Once the recording time is reached, every later call returns at the top.
            ost.LimitReached = true;
            break;
        }
        lav::av_frame_unref(out);
        // A frame that holds a reference to the pixels, so that the encoder
        // can keep them; pictures only in the hook buffer are copied by it.
        if (finalHolder && lav::av_frame_ref(out, finalHolder) < 0)
            throw FFmpegException("Video encoding failed");
        // The plane pointers are replaced by the cropped or padded view into the same buffer; the
        // reference taken above keeps that buffer alive.
        for (int k = 0; k < 4; ++k) {
            out->data[k] = finalPicture.data[k];
            out->linesize[k] = finalPicture.linesize[k];
        }
        // av_frame_ref pointed extended_data at the holder's array, so it is reset to the frame's
        // own plane pointers.
        out->extended_data = out->data;
        out->format = enc->pix_fmt;
        out->width = enc->width;
        out->height = enc->height;
        // The view already starts at the crop, so no crop may be applied again.
        out->crop_top = out->crop_bottom = out->crop_left = out->crop_right = 0;
        out->sample_aspect_ratio = enc->sample_aspect_ratio;
        out->interlaced_frame = decoded->interlaced_frame;
        // A TopFieldFirst of -1 means the decoder's field order is used.
        if (interlacedCoding)
            out->top_field_first = TopFieldFirst == -1 ? decoded->top_field_first : TopFieldFirst;
        out->quality = int(std::lrint(ost.Quality));
        // With MeThreshold 0 the encoder chooses picture types; otherwise the decoded types are
        // kept.
        out->pict_type = MeThreshold == 0 ? AV_PICTURE_TYPE_NONE : decoded->pict_type;
        ost.LastVideoPts = pts;
        out->pts = pts;
        int lastSize = 0;
        // Returns the number of packets written and, through lastSize, the size of the last one.
        const int packets = EncodeAndMux(ost, out, lastSize);
        lav::av_frame_unref(out);
        if (packets > 0) {
            frameSize = lastSize;
            if (PreviewFlags != 0) {
                const int64_t coded = ost.CodedPts == AV_NOPTS_VALUE
                                          ? AV_NOPTS_VALUE
                                          : lav::av_rescale_q(ost.CodedPts, enc->time_base, AV_TIME_BASE_Q);
                PreviewPicture(finalPicture, enc, coded);
            }
        }
        // Only emitted frames advance the output position; a stop request leaves it where it is.
        ++ost.SyncOutPos;
        ++ost.FrameNumber;
    }
}

int TCustomFFmpeg::BuildVideoFilters(TInputStreamState &ist, TOutputStreamState &ost)
{
    // The crop options are refused here because in this path cropping and scaling belong to the
    // chain.
    if (CropTop || CropBottom || CropLeft || CropRight) {
        LastError = "Cannot enable crop options and filters at the same time.";
        return -1;
    }
    const AVCodecContext *icodec = ist.Decoder;
    AVCodecContext *codec = ost.Encoder;
    // The graph is rebuilt from scratch on every call.
    if (ist.FilterGraph) lav::avfilter_graph_free(&ist.FilterGraph);
    ist.InFilter = ist.OutFilter = nullptr;
    ist.FilterGraph = lav::avfilter_graph_alloc();
    if (!ist.FilterGraph) return -1;
    AVFilterGraph *graph = ist.FilterGraph;
    graph->nb_threads = ThreadCount;
    if (!ist.PictureRef) ist.PictureRef = lav::av_frame_alloc();
    if (!ist.PictureRef) return -1;

    // Pictures go in with time stamps in microseconds.
    const AVRational aspect =
        icodec->sample_aspect_ratio.num ? icodec->sample_aspect_ratio : AVRational{1, 1};
    const std::string sourceArgs =
        FormatText("video_size=%dx%d:pix_fmt=%d:time_base=1/%d:pixel_aspect=%d/%d", icodec->width,
                   icodec->height, int(icodec->pix_fmt), AV_TIME_BASE, aspect.num, aspect.den);
    if (lav::avfilter_graph_create_filter(&ist.InFilter, lav::avfilter_get_by_name("buffer"), "src",
                                          sourceArgs.c_str(), nullptr, graph) < 0)
        return -1;
    ist.OutFilter = lav::avfilter_graph_alloc_filter(graph, lav::avfilter_get_by_name("buffersink"), "out");
    if (!ist.OutFilter) return -1;
    const AVPixelFormat sinkFormat = codec->pix_fmt;
    // The sink only accepts the encoder's pixel format, so the graph converts to it before the end
    // of the chain.
    if (lav::av_opt_set_bin(ist.OutFilter, "pix_fmts", reinterpret_cast<const uint8_t *>(&sinkFormat),
                            sizeof sinkFormat, AV_OPT_SEARCH_CHILDREN) < 0 ||
        lav::avfilter_init_str(ist.OutFilter, nullptr) < 0)
        return -1;
    AVFilterContext *last = ist.InFilter;

    int64_t flags = SwsFlags;
    // A scaler option context overrides SwsFlags when it holds "sws_flags".
    if (OptionContexts.Scaler) lav::av_opt_get_int(OptionContexts.Scaler, "sws_flags", 0, &flags);
    const int innerWidth = codec->width - PadLeft - PadRight,
              innerHeight = codec->height - PadTop - PadBottom;
    // The crop filter cuts the area inside the pads at LeftBand/TopBand.
    if (ost.CropEnabled) {
        AVFilterContext *crop = nullptr;
        const std::string args =
            FormatText("%d:%d:%d:%d", innerWidth, innerHeight, ost.LeftBand, ost.TopBand);
        if (lav::avfilter_graph_create_filter(&crop, lav::avfilter_get_by_name("crop"), "crop", args.c_str(),
                                              nullptr, graph) < 0 ||
            lav::avfilter_link(last, 0, crop, 0) < 0)
            return -1;
        last = crop;
    }
    // The scale filter is added only when the input plus pads differs from the encoder size. For
    // example, a 1920x1080 input with a 1280x720 encoder and no pads adds "1280:720:flags=…".
    if (icodec->width - (CropLeft + CropRight) + (PadLeft + PadRight) != codec->width ||
        icodec->height - (CropTop + CropBottom) + (PadTop + PadBottom) != codec->height) {
        AVFilterContext *scale = nullptr;
        const std::string args = FormatText("%d:%d:flags=%d", innerWidth, innerHeight, int(flags));
        if (lav::avfilter_graph_create_filter(&scale, lav::avfilter_get_by_name("scale"), "scale",
                                              args.c_str(), nullptr, graph) < 0 ||
            lav::avfilter_link(last, 0, scale, 0) < 0)
            return -1;
        last = scale;
    }

    // The user's text is parsed between the chain's open end, labelled "in", and the sink,
    // labelled "out". Those are the names the description must use.
    if (!VideoFilters.empty()) {
        AVFilterInOut *outputs = lav::avfilter_inout_alloc();
        AVFilterInOut *inputs = lav::avfilter_inout_alloc();
        int parsed = -1;
        if (outputs && inputs) {
            outputs->name = lav::av_strdup("in");
            outputs->filter_ctx = last;
            outputs->pad_idx = 0;
            inputs->name = lav::av_strdup("out");
            inputs->filter_ctx = ist.OutFilter;
            inputs->pad_idx = 0;
            parsed = lav::avfilter_graph_parse_ptr(graph, VideoFilters.c_str(), &inputs, &outputs, nullptr);
        }
        // Both lists are freed whatever the parse did; avfilter_inout_free accepts null.
        lav::avfilter_inout_free(&inputs);
        lav::avfilter_inout_free(&outputs);
        if (parsed < 0) return -1;
    } else if (lav::avfilter_link(last, 0, ist.OutFilter, 0) < 0) {
        return -1;
    }
    // These flags apply to scalers that the graph inserts on its own during configuration.
    lav::av_freep(&graph->scale_sws_opts);
    graph->scale_sws_opts = lav::av_strdup(FormatText("flags=%d", int(flags)).c_str());
    if (lav::avfilter_graph_config(graph, nullptr) < 0) return -1;

    // The sink's size after configuration is what the filters actually produce.
    const int w = lav::av_buffersink_get_w(ist.OutFilter), h = lav::av_buffersink_get_h(ist.OutFilter);
    // With pads, the filters must not change the frame size, because the pad bands were sized for
    // FrameWidth x FrameHeight.
    if ((PadTop || PadBottom || PadLeft || PadRight) && (w != FrameWidth || h != FrameHeight)) {
        LastError =
            "Cannot enable pad options and the filters which resize frame at the same time. (crop, rotate, "
            "scale, transpose, etc.)";
        return -1;
    }
    // The encoder is set to the filtered size plus the pads.
    codec->width = w + PadLeft + PadRight;
    codec->height = h + PadTop + PadBottom;
    return 0;
}

void TCustomFFmpeg::FeedVideoFilters(TInputStreamState &ist, AVFrame *frame, const TPicture &picture)
{
    // A null frame sends end-of-stream so that the chain flushes its buffered pictures.
    if (!frame) {
        if (lav::av_buffersrc_add_frame_flags(ist.InFilter, nullptr, 0) < 0)
            Log(0, "Cannot end the filter chain");
        return;
    }
    AVFrame *in = frame;
    // A different first plane pointer means the picture lives in another buffer, so the frame's
    // buffers cannot describe it.
    if (picture.data[0] != frame->data[0]) {
        // Pre-processed into the hook buffer: the chain takes a copy of it.
        lav::av_frame_unref(FilterInput);
        lav::av_frame_copy_props(FilterInput, frame);
        FilterInput->format = frame->format;
        FilterInput->width = frame->width;
        FilterInput->height = frame->height;
        for (int k = 0; k < 4; ++k) {
            FilterInput->data[k] = picture.data[k];
            FilterInput->linesize[k] = picture.linesize[k];
        }
        in = FilterInput;
    }
    // Time stamps are sent in microseconds to match the source's time_base of 1/AV_TIME_BASE.
    in->pts = ist.Pts;
    // KEEP_REF makes the source take its own reference, so the caller keeps the frame.
    const int added = lav::av_buffersrc_add_frame_flags(ist.InFilter, in, AV_BUFFERSRC_FLAG_KEEP_REF);
    if (added < 0) Log(0, OpenErrorText("av_buffersrc_add_frame()", added));
    // Clears the borrowed pointers so that FilterInput never refers to the hook buffer after the
    // call.
    if (in == FilterInput) lav::av_frame_unref(FilterInput);
}

int TCustomFFmpeg::PullFilteredPicture(TInputStreamState &ist, TPicture &picture)
{
    // Any failure, including no picture ready yet or end of stream, gives -1.
    if (lav::av_buffersink_get_frame(ist.OutFilter, ist.PictureRef) < 0) return -1;
    // The sink's time stamp is converted back to microseconds, the unit EmitVideo's sync reads.
    if (ist.PictureRef->pts != AV_NOPTS_VALUE)
        ist.Pts = lav::av_rescale_q(ist.PictureRef->pts, lav::av_buffersink_get_time_base(ist.OutFilter),
                                    AV_TIME_BASE_Q);
    // The picture is a view into PictureRef, valid until the next frame is pulled into it.
    picture = PictureOf(ist.PictureRef);
    return 1;
}

namespace {
// Formats whose samples use the full range: the JPEG YUV formats and grey.
bool FullRangeFormat(AVPixelFormat format)
{
    switch (format) {
    case AV_PIX_FMT_YUVJ420P:
    case AV_PIX_FMT_YUVJ422P:
    case AV_PIX_FMT_YUVJ444P:
    case AV_PIX_FMT_YUVJ440P:
    case AV_PIX_FMT_YUVJ411P:
    case AV_PIX_FMT_GRAY8:
    case AV_PIX_FMT_YA8:
    case AV_PIX_FMT_GRAY16LE:
    case AV_PIX_FMT_GRAY16BE:
    case AV_PIX_FMT_YA16LE:
    case AV_PIX_FMT_YA16BE: return true;
    default: return false;
    }
}

bool IsRgb(AVPixelFormat format)
{
    const AVPixFmtDescriptor *d = lav::av_pix_fmt_desc_get(format);
    return d && (d->flags & AV_PIX_FMT_FLAG_RGB);
}
} // namespace

// The encoder is told the colour range and matrix of what it receives: the
// source's own when its pictures pass unscaled (a grey PNG's full range
// reaches a grey H.264 stream flagged as such), otherwise what the scaler
// makes of them (limited range but for full-range formats, the source's
// matrix).
void TCustomFFmpeg::CarryColour(TOutputStreamState &ost, const AVCodecContext *dec)
{
    // For example, a yuvj420p source passed through unscaled marks the encoder full range. A
    // yuv420p source scaled into yuv420p gets limited range and keeps the source's matrix.
    AVCodecContext *enc = ost.Encoder;
    const bool sourceFull = dec->color_range == AVCOL_RANGE_JPEG || FullRangeFormat(dec->pix_fmt);
    // Colour data is copied only when pictures reach the encoder unchanged in format and unscaled.
    if (!ost.NeedsScaling && enc->pix_fmt == dec->pix_fmt) {
        enc->color_range = sourceFull ? AVCOL_RANGE_JPEG : dec->color_range;
        enc->colorspace = dec->colorspace;
        enc->color_primaries = dec->color_primaries;
        enc->color_trc = dec->color_trc;
    } else if (!IsRgb(enc->pix_fmt)) {
        enc->color_range = FullRangeFormat(enc->pix_fmt) ? AVCOL_RANGE_JPEG : AVCOL_RANGE_MPEG;
        if (!IsRgb(dec->pix_fmt)) enc->colorspace = dec->colorspace;
    }
}

// The scaler reads full-range sources as such (a YUV source flagged full
// range would otherwise be taken for limited and clipped) and keeps the
// source's matrix.
void TCustomFFmpeg::SetScalerColour(SwsContext *scaler, AVPixelFormat from, AVColorRange range,
                                    AVColorSpace matrix, const AVCodecContext *enc)
{
    // RGB on either side needs no YUV range or matrix setup.
    if (!scaler || !enc || IsRgb(from) || IsRgb(enc->pix_fmt)) return;
    const bool sourceFull = range == AVCOL_RANGE_JPEG || FullRangeFormat(from);
    const bool targetFull = enc->color_range == AVCOL_RANGE_JPEG || FullRangeFormat(enc->pix_fmt);
    // An unspecified or RGB matrix falls back to the scaler's default coefficients.
    const int space =
        matrix == AVCOL_SPC_UNSPECIFIED || matrix == AVCOL_SPC_RGB ? SWS_CS_DEFAULT : int(matrix);
    const int *coefficients = lav::sws_getCoefficients(space);
    // Brightness 0, with contrast and saturation at 1<<16, which is 1.0 in 16.16 fixed point; only
    // the ranges and the matrix change.
    lav::sws_setColorspaceDetails(scaler, coefficients, sourceFull, coefficients, targetFull, 0, 1 << 16,
                                  1 << 16);
}
