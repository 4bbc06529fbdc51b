#pragma once

#include <QByteArray>
#include <QImage>
#include <QString>

#include <cstddef>

namespace platform::imagecapture {

// The most pixel bytes one scanned page may take. A page that would need more
// (an endless hand scan, a backend declaring absurd sizes) ends with an error
// rather than taking the machine's memory.
constexpr qsizetype kMaxPageBytes = qsizetype(512) * 1024 * 1024;

// What a backend declares for one frame, in its own terms.
struct FrameParameters {
    enum Format { Gray, RGB, Red, Green, Blue, Other };
    Format format = Gray;
    bool lastFrame = true;
    int bytesPerLine = 0;
    int pixelsPerLine = 0;
    int lines = -1; // -1: not known until the data ends
    int depth = 8;
};

// Builds one page image from the frames a backend sends: gray or RGB at
// depth 1, 8 or 16, RGB in three single-colour passes, a height known only
// at the end. Parameters and byte counts are checked, never trusted.
class PageAssembler {
public:
    explicit PageAssembler(qsizetype maxPageBytes = kMaxPageBytes)
        : maxPageBytes_(maxPageBytes)
    {
    }

    // Starts a frame; false with the reason when its parameters make no
    // sense or would exceed the page cap.
    bool beginFrame(const FrameParameters &parameters, QString *error = nullptr);
    // Bytes of the current frame; false when they pass the page cap. Bytes
    // beyond a declared height are dropped.
    bool append(const char *data, std::size_t length, QString *error = nullptr);
    // Ends the current frame; true when it was the page's last.
    bool endFrame();
    // The page, cut to the whole lines that arrived; null with the reason
    // when not one line did.
    QImage image(QString *error = nullptr) const;
    // The same page, taking the frame's bytes as the image's own where they
    // can serve as they are (one frame of 8-bit gray or RGB): a page's memory
    // is then filled once, not copied. The assembler holds no page after.
    QImage takeImage(QString *error = nullptr);
    // Whether not one whole line of the page arrived.
    bool isEmpty() const;
    // The lines of the current frame so far, and the lines it declared.
    int linesReceived() const;
    int linesDeclared() const { return parameters_.lines; }

private:
    bool framePixelsServeAsImage() const;
    QImage grayImage(int lines) const;
    QImage rgbImage(int lines) const;
    QImage passesImage(int lines) const;

    FrameParameters parameters_;
    QByteArray frame_;
    // Three-pass pages keep each colour's bytes until the last pass.
    QByteArray red_, green_, blue_;
    bool threePass_ = false;
    qsizetype frameCap_ = 0;
    qsizetype maxPageBytes_;
};

} // namespace platform::imagecapture
