/*
 * Decodes an animated picture once into pixmaps and plays them with a single-shot timer that is
 * started anew for every frame. SetAnimate shows frame 0 and schedules the next; each timeout runs
 * Advance, which announces a frame through FrameChanged and schedules again. Labels given to
 * ShowOn follow that signal. Load gives no object when no frame was decoded, so Size can rely on a
 * first frame.
 */
#include "ui/GuideAnimation.h"

#include <QBuffer>
#include <QImageReader>
#include <QLabel>
#include <algorithm>

namespace mirelo {

namespace {
// Qt reports a frame's delay in milliseconds: the stored hundredths times ten.
constexpr int MsPerStoredUnit = 10;
} // namespace

std::unique_ptr<GuideAnimation> GuideAnimation::Load(const QByteArray& data, const QByteArray& format,
                                                     QString* error) {
    QBuffer buffer;
    buffer.setData(data);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, format);
    reader.setDecideFormatFromContent(false);
    const int loopCount = reader.loopCount();
    QList<StoredFrame> frames;
    while (reader.canRead()) {
        const QImage image = reader.read();
        if (image.isNull()) {
            // A frame that fails to decode ends the reading; those before it are kept and played.
            break;
        }
        frames.append({QPixmap::fromImage(image), reader.nextImageDelay() / MsPerStoredUnit});
    }
    if (frames.isEmpty()) {
        if (error != nullptr) {
            *error = reader.errorString();
        }
        return nullptr;
    }
    return std::unique_ptr<GuideAnimation>(new GuideAnimation(std::move(frames), loopCount));
}

GuideAnimation::GuideAnimation(QList<StoredFrame> frames, int loopCount)
    : m_frames(std::move(frames)), m_loopCount(loopCount) {
    m_timer.setSingleShot(true);
    m_timer.setTimerType(Qt::PreciseTimer);
    connect(&m_timer, &QTimer::timeout, this, &GuideAnimation::Advance);
}

void GuideAnimation::SetAnimationSpeed(int percent) {
    m_speed = std::clamp(percent, 0, MaxSpeed);
    // The current frame gets its whole time again at the new speed. At 0 the timer stays stopped
    // while m_animate stays on, so a later speed above 0 goes on from the same frame.
    if (m_animate) {
        ScheduleNext();
    }
}

void GuideAnimation::SetAnimate(bool on) {
    m_animate = on;
    m_timer.stop();
    if (on) {
        m_loopsLeft = m_loopCount;
        ShowFrame(0);
        ScheduleNext();
    }
}

void GuideAnimation::ShowOn(QLabel* label) {
    label->resize(Size());
    label->setPixmap(Frame(m_current));
    // With the label as context the connection ends when the label is destroyed, so the captured
    // pointer is not used after that.
    connect(this, &GuideAnimation::FrameChanged, label,
            [this, label](int index) { label->setPixmap(Frame(index)); });
}

QSize GuideAnimation::Size() const {
    return m_frames.first().picture.size();
}

QPixmap GuideAnimation::Frame(int index) const {
    return index >= 0 && index < m_frames.size() ? m_frames[index].picture : QPixmap();
}

int GuideAnimation::FrameDuration(int index) const {
    if (m_speed == 0 || index < 0 || index >= m_frames.size()) {
        return 0;
    }
    // A frame without a delay would make the timer spin (Qt reads a GIF delay of 0 as 100 ms, other
    // formats may not); it lasts one unit instead.
    const qint64 units = std::max(m_frames[index].units, 1);
    // Multiplied first, so that the division loses less than a millisecond: 100 units give 100 *
    // 12 * 100 / 250 = 480 ms at speed 250.
    return static_cast<int>(units * UnitMs * 100 / m_speed);
}

void GuideAnimation::ShowFrame(int index) {
    m_current = index;
    emit FrameChanged(index);
}

void GuideAnimation::ScheduleNext() {
    m_timer.stop();
    if (m_speed == 0 || m_frames.size() < 2) {
        return;
    }
    m_timer.start(FrameDuration(m_current));
}

void GuideAnimation::Advance() {
    int next = m_current + 1;
    if (next == m_frames.size()) {
        // A loop count of 2 plays the frames three times: the first two ends count down to 0, the
        // third stops. A negative count is never changed and so never ends.
        if (m_loopsLeft == 0) {
            m_animate = false; // played out: the last frame stays
            return;
        }
        if (m_loopsLeft > 0) {
            --m_loopsLeft;
        }
        next = 0;
    }
    ShowFrame(next);
    ScheduleNext();
}

} // namespace mirelo
