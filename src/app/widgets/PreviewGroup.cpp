/*
 * Shows a still picture of the probed file on a fixed-size canvas, with a track bar to move
 * through it and start and end marks kept in the shared ClipRange. Open bumps FGeneration, takes
 * the probe, sets the track up through ClipRange::Setup and then decodes the track's current
 * position. Track moves only record a request in FRequests and queue DecodePending. DecodeAt uses
 * the caller's first picture, decodes inline for a lent probe, or posts the decode to FDecoder for
 * a shared probe. FrameDecoded drops results whose generation is stale, draws the rest and starts
 * the next pending request.
 */
#include "PreviewGroup.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QTimer>

#include "AVProbe.h"
#include "TrackBar.h"

TPictureBox::TPictureBox(int width, int height, QWidget *parent)
    : QWidget(parent), FCanvas(width, height, QImage::Format_RGB32)
{
    setFixedSize(width, height);
    // paintEvent copies the whole canvas, which setFixedSize keeps at the widget's size, so Qt
    // need not erase the background first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    FCanvas.fill(Qt::black);
}

void TPictureBox::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.drawImage(QPoint(0, 0), FCanvas);
}

TPreviewGroup::TPreviewGroup(ClipRange &clip, QWidget *parent) : QWidget(parent), FClip(clip)
{
    setObjectName("PreviewGroup");
    setGeometry(0, 0, 234, 295);

    FPicture = new TPictureBox(PictureWidth, PictureHeight, this);
    FPicture->setObjectName("imgPreview");
    FPicture->move(7, 18);

    FTrack = new TTrackBar(this);
    FTrack->setObjectName("trcPreview");
    FTrack->setGeometry(7, 166, 220, 28);
    // The range stays 0..0 until SetupPreviewTrack sets it for an opened file.
    FTrack->setRange(0, 0);

    FPTS = new QLabel(QStringLiteral("--"), this);
    FPTS->setObjectName("lblPTS");
    FPTS->setGeometry(10, 196, 214, 18);

    FStartButton = new QPushButton(QStringLiteral("起始位置"), this);
    FStartButton->setObjectName("btnStartTime");
    FStartButton->setGeometry(7, 218, 75, 25);
    FStartEdit = new QLineEdit(QStringLiteral("0"), this);
    FStartEdit->setObjectName("edtStartTime");
    FStartEdit->setReadOnly(true);
    FStartEdit->setGeometry(88, 220, 62, 21);

    FEndButton = new QPushButton(QStringLiteral("结束位置"), this);
    FEndButton->setObjectName("btnEndTime");
    FEndButton->setGeometry(7, 250, 75, 25);
    FEndEdit = new QLineEdit(QStringLiteral("0"), this);
    FEndEdit->setObjectName("edtEndTime");
    FEndEdit->setReadOnly(true);
    FEndEdit->setGeometry(88, 252, 62, 21);

    FCutClip = new QCheckBox(QStringLiteral("是否裁剪"), this);
    FCutClip->setObjectName("chkCutClip");
    FCutClip->setGeometry(155, 236, 76, 21);
    FCutClip->setEnabled(FClip.CutClipEnabled());

    connect(FTrack, &QSlider::valueChanged, this, &TPreviewGroup::PositionChanged);
    connect(FStartButton, &QPushButton::clicked, this, &TPreviewGroup::MarkStart);
    connect(FEndButton, &QPushButton::clicked, this, &TPreviewGroup::MarkEnd);
    // The check box writes straight into the ClipRange that the window's task building reads.
    connect(FCutClip, &QCheckBox::toggled, this, [this](bool checked) { FClip.SetCutClipChecked(checked); });

    DrawPlaceholder();
}

TPreviewGroup::~TPreviewGroup()
{
    // A decode under way finishes; nothing it posts arrives after this.
    FDecoder.Stop();
}

void TPreviewGroup::OpenPreview(TAVProbe &probe) { Open(probe, nullptr, QImage()); }

void TPreviewGroup::OpenPreview(const std::shared_ptr<TAVProbe> &probe, const QImage &firstPicture)
{
    // A null shared probe is ignored: the probe and picture already shown stay.
    if (probe) Open(*probe, probe, firstPicture);
}

void TPreviewGroup::Open(TAVProbe &probe, std::shared_ptr<TAVProbe> shared, const QImage &firstPicture)
{
    // Decodes still on the worker come back with the old generation, and FrameDecoded drops them.
    // Clearing FInFlight lets the new file's decode start without waiting for them.
    ++FGeneration;
    FInFlight = false;
    FSharedProbe = std::move(shared);
    FFirstPicture = firstPicture;
    // A time stamp is kept only when a picture is given and the probe's current frame is valid;
    // otherwise it is -1.
    FFirstPicturePTS = !firstPicture.isNull() && probe.FrameValid() ? probe.FramePTS() : -1;
    FProbe = &probe;
    FHasVideo = probe.Active() && probe.VideoStreamCount() > 0;
    FVideoStream = probe.FirstVideoStream();
    FFrame = QImage();
    FFrameTime = FFramePTS = -1;
    if (FHasVideo)
        FPicture->Canvas().fill(QColor::fromRgb(SkyBlue));
    else
        DrawPlaceholder(); // nothing to show: a file without pictures
    FPicture->update();
    // This must come before ShowPreviewFrame, which reads the track value that SetupPreviewTrack
    // has just set to 0.
    SetupPreviewTrack();
    ShowPreviewFrame();
}

void TPreviewGroup::ClearPicture()
{
    ++FGeneration;
    FInFlight = false;
    DrawPlaceholder();
    // FProbe is kept, so the next track move decodes again.
    FRequests.Reset();
}

void TPreviewGroup::ShowClipMarks()
{
    const bool marked = FClip.SelectionStart() > 0 || FClip.SelectionEnd() > 0 || FClip.CutClipEnabled();
    const int64_t step = FClip.PreviewStep();
    // Marks are track positions: the text is FormatSeconds of the position times PreviewStep. For
    // example, position 3 with step 2 gives FormatSeconds(6).
    FStartEdit->setText(marked ? QString::fromStdString(FormatSeconds(FClip.SelectionStart() * step))
                               : QStringLiteral("0"));
    FEndEdit->setText(marked ? QString::fromStdString(FormatSeconds(FClip.SelectionEnd() * step))
                             : QStringLiteral("0"));
    FTrack->SetSelection(FClip.SelectionStart(), FClip.SelectionEnd());
    const bool checked = FClip.CutClipChecked();
    FCutClip->setEnabled(FClip.CutClipEnabled());
    // setChecked can emit toggled, which writes the same value back into FClip.
    FCutClip->setChecked(checked);
}

void TPreviewGroup::ClosePreview()
{
    ++FGeneration;
    FInFlight = false;
    // A decode already posted holds its own copy of the pointer, so the probe lives until that
    // decode ends.
    FSharedProbe.reset();
    FHasVideo = false;
    FProbe = nullptr;
    FFirstPicture = QImage();
    FVideoStream = -1;
    FRequests.Reset();
}

void TPreviewGroup::SetupPreviewTrack()
{
    // FBusy makes PositionChanged and ShowPreviewFrame return early while the range and value are
    // reset below, because setValue can emit valueChanged.
    FBusy = true;
    TFileStreamInfo info;
    bool image2 = false;
    // Without an active probe, info keeps its defaults and the track is set up from them.
    if (FProbe && FProbe->Active()) {
        FProbe->GetFileStreamInfo(info);
        image2 = FProbe->GetFormatName() == "image2";
    }
    FDuration = info.Duration;
    // A file of unknown length has no positions: it shows its first picture
    // with the slider hidden, as a still picture does.
    FClip.Setup(FDuration, image2 || FDuration <= 0, FTrack->width());
    const TPreviewTrack &track = FClip.Track();
    FTrack->setVisible(track.SliderVisible);
    FTrack->SetSelection(0, 0);
    FTrack->setRange(0, track.Maximum);
    FTrack->setTickInterval(track.TickSpacing);
    FTrack->setSingleStep(track.LineSize);
    FTrack->setPageStep(track.PageSize);
    FTrack->setValue(0);
    FBusy = false;
}

void TPreviewGroup::ShowPreviewFrame()
{
    if (FBusy) return;
    const int position = FTrack->value();
    FPTS->setText(QString::fromStdString(FClip.PositionLabel(position)));
    // The queue is reset and the position taken back at once, so the decode starts now instead of
    // waiting for a queued call.
    FRequests.Reset();
    FRequests.Request(position);
    int64_t taken = 0;
    if (FRequests.Take(taken)) DecodeAt(int(taken));
}

bool TPreviewGroup::Settled() const
{
    // For example, with nothing in flight and nothing scheduled, it is settled only if the last
    // shown position equals the track's value.
    return !FInFlight && !FRequests.Scheduled() && FRequests.Shown() == FTrack->value();
}

void TPreviewGroup::PositionChanged(int position)
{
    if (FBusy) return;
    // The label follows at once; the picture when its decode runs.
    FPTS->setText(QString::fromStdString(FClip.PositionLabel(position)));
    // A zero-delay call is queued only when Request returns true; DecodePending then takes
    // whichever position is latest.
    if (FRequests.Request(position)) QTimer::singleShot(0, this, &TPreviewGroup::DecodePending);
}

void TPreviewGroup::DecodePending()
{
    // One decode at a time: the latest request waits for the one under way.
    if (FInFlight) return;
    int64_t position = 0;
    if (FRequests.Take(position)) DecodeAt(int(position));
}

void TPreviewGroup::DecodeAt(int position)
{
    if (!FProbe || !FHasVideo) return;
    // A file of unknown length is always decoded at time 0.
    const int64_t time = FDuration <= 0 ? 0 : FClip.FrameTime(position);
    // Time 0 with a first picture shows that picture without decoding, even for a shared probe.
    if (time == 0 && !FFirstPicture.isNull()) {
        FrameDecoded(FGeneration, position, time, FFirstPicture, FFirstPicturePTS);
        return;
    }
    // Decodes and converts; on the worker for a shared probe.
    auto decode = [](TAVProbe &probe, int stream, int64_t time, bool unknownLength, QImage &frame,
                     int64_t &pts) {
        try {
            TBitmap *bitmap = &probe.ReadFrame(stream, time);
            // A stream without a duration may not seek either; its first
            // picture is the next one of the file just opened.
            if (!probe.FrameValid() && unknownLength) bitmap = &probe.ReadFrame(stream, -1);
            // A zero-size bitmap leaves frame null: FrameDecoded still records it and emits, but
            // DrawFitted draws nothing.
            if (bitmap->Width() > 0 && bitmap->Height() > 0)
                frame = QImage(bitmap->Pixels(), bitmap->Width(), bitmap->Height(), bitmap->RowSize(),
                               QImage::Format_BGR888)
                            .convertToFormat(QImage::Format_RGB32);
            pts = probe.FrameValid() ? probe.FramePTS() : -1;
        } catch (const std::exception &) {
            // A probe attached to a running task's input cannot decode: the
            // picture stays as it is.
            pts = -1;
        }
    };
    const int stream = FVideoStream;
    const bool unknownLength = FDuration <= 0;
    // A lent probe decodes on this thread and never sets FInFlight.
    if (!FSharedProbe) {
        QImage frame;
        int64_t pts = -1;
        decode(*FProbe, stream, time, unknownLength, frame, pts);
        FrameDecoded(FGeneration, position, time, frame, pts);
        return;
    }
    FInFlight = true;
    const int generation = FGeneration;
    // This copy keeps the probe alive on the worker even if ClosePreview or Open drops
    // FSharedProbe meanwhile.
    std::shared_ptr<TAVProbe> probe = FSharedProbe;
    FDecoder.Post([this, probe, decode, stream, time, unknownLength, generation, position] {
        QImage frame;
        int64_t pts = -1;
        decode(*probe, stream, time, unknownLength, frame, pts);
        // Queued with this as context, so FrameDecoded runs on the group's thread and not on the
        // worker.
        QMetaObject::invokeMethod(
            this,
            [this, generation, position, time, frame, pts] {
                FrameDecoded(generation, position, time, frame, pts);
            },
            Qt::QueuedConnection);
    });
}

void TPreviewGroup::FrameDecoded(int generation, int position, int64_t time, const QImage &frame, int64_t pts)
{
    if (generation != FGeneration) return; // another file, or the picture was cleared
    FInFlight = false;
    FFrame = frame;
    FFramePTS = pts;
    FFrameTime = time;
    DrawFitted(frame);
    emit FrameShown(position);
    // A position asked for meanwhile: its turn now.
    if (FRequests.Scheduled()) DecodePending();
}

void TPreviewGroup::DrawFitted(const QImage &frame)
{
    if (frame.isNull()) return;
    QImage &canvas = FPicture->Canvas();
    // Outside the fitted rectangle the canvas keeps what was drawn before, such as the sky-blue
    // fill after Open.
    const TFitRect fit = FitRect(frame.width(), frame.height(), canvas.width(), canvas.height());
    if (fit.Width <= 0 || fit.Height <= 0) return;
    QPainter painter(&canvas);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(QRect(fit.Left, fit.Top, fit.Width, fit.Height), frame);
    painter.end();
    FPicture->update();
}

void TPreviewGroup::DrawPlaceholder()
{
    QImage &canvas = FPicture->Canvas();
    QPainter painter(&canvas);
    painter.setRenderHint(QPainter::Antialiasing);
    QLinearGradient background(0, 0, 0, canvas.height());
    background.setColorAt(0, QColor(58, 66, 80));
    background.setColorAt(1, QColor(28, 32, 40));
    painter.fillRect(canvas.rect(), background);
    // A film frame with a play mark.
    const QRectF film(canvas.width() / 2.0 - 40, canvas.height() / 2.0 - 28, 80, 56);
    painter.setPen(QPen(QColor(150, 160, 175), 2));
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(film, 6, 6);
    QPainterPath play;
    play.moveTo(film.center() + QPointF(-10, -14));
    play.lineTo(film.center() + QPointF(16, 0));
    play.lineTo(film.center() + QPointF(-10, 14));
    play.closeSubpath();
    painter.fillPath(play, QColor(150, 160, 175));
    painter.end();
    FPicture->update();
}

void TPreviewGroup::MarkStart()
{
    // MarkStart returns the text for the edit. The selection and the check box's enabled state are
    // then refreshed from ClipRange.
    FStartEdit->setText(QString::fromStdString(FClip.MarkStart(FTrack->value())));
    FTrack->SetSelection(FClip.SelectionStart(), FClip.SelectionEnd());
    FCutClip->setEnabled(FClip.CutClipEnabled());
}

void TPreviewGroup::MarkEnd()
{
    FEndEdit->setText(QString::fromStdString(FClip.MarkEnd(FTrack->value())));
    FTrack->SetSelection(FClip.SelectionStart(), FClip.SelectionEnd());
    FCutClip->setEnabled(FClip.CutClipEnabled());
}
