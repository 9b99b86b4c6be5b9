#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPixmap>
#include <QSize>
#include <QTimer>
#include <memory>

class QLabel;

namespace mirelo {

// An animated picture held in memory (the usage guide), played on a label with the timing the program
// has always had: each stored delay unit (1/100 s) lasts 12 ms at speed 100, so the guide's frames of
// 100, 100 and 300 units stand for 1.2 s, 1.2 s and 3.6 s. QMovie cannot do that exactly (its speed is
// a whole percentage, and 100/1.2 is not), so the frames are decoded once and timed here.
class GuideAnimation : public QObject {
    Q_OBJECT

public:
    // Milliseconds one stored delay unit lasts at speed 100.
    static constexpr int UnitMs = 12;
    static constexpr int MaxSpeed = 1000;

    // Decodes every frame of `data`, an image in `format` ("gif"). Nothing and an error text when the
    // data holds no picture of that format.
    static std::unique_ptr<GuideAnimation> Load(const QByteArray& data, const QByteArray& format,
                                                QString* error);

    // Percentage of the stored timing, clamped to 0..1000; 0 holds the current frame.
    void SetAnimationSpeed(int percent);
    int AnimationSpeed() const { return m_speed; }
    // Starts or stops the playback; starting plays from the first frame.
    void SetAnimate(bool on);
    bool Animate() const { return m_animate; }

    // Shows the current frame on `label` from now on and sizes the label to the picture.
    void ShowOn(QLabel* label);

    int FrameCount() const { return static_cast<int>(m_frames.size()); }
    int CurrentFrame() const { return m_current; }
    QSize Size() const;
    QPixmap Frame(int index) const;
    // How long frame `index` stays at the current speed, in milliseconds; 0 when the speed is 0.
    int FrameDuration(int index) const;
    // The stored loop count: -1 loops without end, n > 0 repeats n more times, 0 plays once.
    int LoopCount() const { return m_loopCount; }

signals:
    void FrameChanged(int index);

private:
    struct StoredFrame {
        QPixmap picture;
        int units = 0; // stored delay in 1/100 s
    };

    explicit GuideAnimation(QList<StoredFrame> frames, int loopCount);
    void ShowFrame(int index);
    void ScheduleNext();
    void Advance();

    QList<StoredFrame> m_frames;
    int m_loopCount = -1;
    int m_loopsLeft = 0;
    int m_current = 0;
    int m_speed = 100;
    bool m_animate = false;
    QTimer m_timer;
};

} // namespace mirelo
