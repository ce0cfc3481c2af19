// ZarvoViewExport: what a document window exports from its painting view: the frame as it is
// shown (read back on the view's render thread), the tile, each as a PNG file, and the running
// animation as a movie recorded one frame per 0.02 s tick, during which the view's render thread
// stands still and the window keeps its size.
#pragma once

#include <QFileDialog>
#include <QObject>
#include <QPointer>
#include <QSize>
#include <QString>
#include <functional>
#include <memory>
#include <vector>

#include "core/ZarvoMovieCompress.h"

class QDialog;
class QLabel;
class QLineEdit;
class QMainWindow;
class QProgressBar;
class QPushButton;
class QRadioButton;
class QStackedWidget;
class QTimer;
class VemoCanvas;
class ZarvoDocument;
class ZarvoOpenGLView;

class ZarvoViewExport : public QObject {
    Q_OBJECT
public:
    // The progress bar runs from 0 to this.
    static constexpr int progressRange = 1000;
    // The record tick, milliseconds.
    static constexpr int recordTickMs = 20;
    // The window's smallest size once a recording ends.
    static constexpr int minimumWidth = 131;
    static constexpr int minimumHeight = 86;

    // `infoLine` sits in a box layout of the window; its place becomes a stack that shows the
    // recording's progress instead while a movie is recorded. Make this before the window takes
    // its first size, since the stack is as high as the taller of the two.
    // The save dialogs start where `document`'s own dialogs do and propose its name.
    ZarvoViewExport(QMainWindow& window, ZarvoOpenGLView& view, QLabel* infoLine,
                    const ZarvoDocument* document = nullptr);
    // Finishes a recording under way, so that its movie is complete.
    ~ZarvoViewExport() override;

    // A new canvas of the view's size in device pixels holding the frame as the view shows it
    // now (rendered, read back before the swap, then swapped), top row first, opaque; alphaFirst
    // gives the A, R, G, B layout of movie frames. Null when the view is not built or not
    // running, or its size is empty.
    std::unique_ptr<VemoCanvas> glToCanvas(bool alphaFirst);

    // The Export Image and Export Tile commands: a save dialog on the window, modal to it, that
    // proposes the document's name with ".png" (the tile's with " Tile" added).
    void exportImage();
    void exportTile();
    // What they do once a file is chosen: the file is replaced at once, as a document is. A
    // failure is shown with the file's name and what the system said (or that the folder is the
    // cause), and leaves a file already there as it was. False when nothing was written.
    bool writeImage(const QString& path);
    bool writeTile(const QString& path);
    // The save dialog open on the window, if any.
    QFileDialog* fileDialog() const { return fileDialog_; }

    // Export Movie: the movie dialog (duration, 20 or 40 frames per second), then a save dialog.
    void exportMovie();
    QDialog* movieDialog() const { return movieDialog_; }
    // The movie dialog's confirm and cancel.
    void doExportMovie();
    void cancelExportMovie();
    // Starts recording into `path` with the movie dialog's duration and rate. Does nothing while
    // recording; a duration too short for one frame ends at once without a file, a movie that
    // cannot be started ends with a message.
    void enterRecordMode(const QString& path);
    // One tick: one frame stepped, rendered, read back and swapped in one job on the render
    // thread, then encoded here; the tick after the last frame ends the recording.
    void recordNewFrame();
    // The Stop button: ends the recording with the frames so far.
    void abortExportMovie();
    // Finishes the movie (a failure is shown, the partial file removed), then restores the
    // view's rate, the info line and the window's size limits.
    void exitRecordMode();
    // Finishes a recording under way because the window closes or Zarvo quits: a failure is
    // shown on the window, which still stands, and answered before this returns, since what
    // follows takes the window (or Zarvo) away. Answers whether the movie was complete (true
    // when none was under way).
    bool finishBeforeClosing();

    bool isRecording() const { return recording_; }
    // The file a recording goes into (empty while none is under way).
    QString recordingPath() const { return recording_ && movie_ ? moviePath_ : QString(); }
    // Why `what` ("movie") cannot be exported as `path`: another window records a movie into
    // that file (under this spelling or another), whose finish would replace it. Empty when
    // nothing stands in the way.
    QString recordedFileProblem(const QString& path, const QString& what) const;
    int32_t framesToCompress() const { return framesLeft_; }
    int32_t totalFramesToCompress() const { return framesTotal_; }
    QProgressBar* progressBar() const { return progress_; }
    QPushButton* stopButton() const { return stop_; }
    QLineEdit* durationField() const { return duration_; }
    QRadioButton* fps20Button() const { return fps20_; }
    QRadioButton* fps40Button() const { return fps40_; }
    // The 0.02 s timer that calls recordNewFrame while recording (tests stop it and tick).
    QTimer* recordTimer() const { return timer_; }

    // Tests make the movie writer's steps fail.
    ZarvoMovieCompress::FaultHook movieFaults;

signals:
    // A recording began or ended (the window's commands follow it).
    void recordingChanged(bool recording);
    // A message was shown to the user.
    void messageShown(const QString& text);

private:
    // `what` names the thing exported ("image") in what the dialog says.
    void openSaveDialog(const QString& acceptLabel, const QString& suffix, const QString& filter,
                        const QString& nameAddition, const QString& what, std::function<void(const QString&)> chosen);
    bool writePng(VemoCanvas& canvas, const QString& path, const QString& what);
    void showMessage(const QString& text);
    void failRecording(const QString& reason);

    QMainWindow& window_;
    ZarvoOpenGLView& view_;
    const ZarvoDocument* document_ = nullptr;
    QStackedWidget* infoStack_ = nullptr;
    QLabel* info_ = nullptr;
    QProgressBar* progress_ = nullptr;
    QPushButton* stop_ = nullptr;
    QPointer<QFileDialog> fileDialog_;
    QDialog* movieDialog_ = nullptr;
    QLineEdit* duration_ = nullptr;
    QRadioButton* fps20_ = nullptr;
    QRadioButton* fps40_ = nullptr;
    QTimer* timer_ = nullptr;

    // Every exporter that exists, so that one knows which files the others record into.
    static std::vector<ZarvoViewExport*>& exporters();

    std::unique_ptr<ZarvoMovieCompress> movie_;
    QString moviePath_;
    bool recording_ = false;
    // A message shown now is answered before the code goes on.
    bool messageWaits_ = false;
    bool finishFailed_ = false;
    int32_t framesLeft_ = 0;
    int32_t framesTotal_ = 0;
    double fps_ = 20.0;
};
