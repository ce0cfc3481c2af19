// ZarvoDocumentController: the open documents of Zarvo and their commands: New, Open (also the
// files named on the command line), Save, Save As, Revert to Saved, Close and the questions about
// unsaved changes when a window closes or Zarvo quits. It knows which view is in front (its
// window was the last document window activated), hands the palette's actions and the Edit menu
// to it, and keeps the commands' enabled states up to date.
#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QStringList>
#include <memory>
#include <vector>

class QWidget;
class ZarvoApp;
class ZarvoDocument;
class ZarvoDocumentWindow;
class ZarvoOpenGLView;
class ZarvoPalettePanel;

class ZarvoDocumentController : public QObject {
    Q_OBJECT
public:
    // The line written when no OpenGL context can be made; Zarvo then ends with status 1.
    static constexpr const char* noPixelFormatMessage = "No pixel format -- exiting";

    ZarvoDocumentController(ZarvoApp& app, ZarvoPalettePanel& panel, QObject* parent = nullptr);
    // Closes every document window (without asking).
    ~ZarvoDocumentController() override;

    // Opens a new untitled document ("Untitled", "Untitled 2", ...) and brings it to the front.
    // Without an OpenGL context the process ends (status 1); an engine error during the view's
    // set-up closes the new window with a message and answers null.
    ZarvoDocumentWindow* newDocument();
    // Opens the file as a document, whatever its name, and brings it to the front; a file that
    // is open already only comes to the front. A file that cannot be read as a document gives a
    // message naming it, opens no window and answers null.
    ZarvoDocumentWindow* openDocument(const QString& path);
    // The files named when Zarvo starts, each opened as Open opens it; when none of them opens
    // (or none was named), a new untitled document, so that there is a window to paint in. The
    // messages about files that do not open stand one after another.
    void openAtStart(const QStringList& files);
    // The same with the names as the system gives them (the command line's bytes). A name that
    // is not text in the system's encoding (UTF-8) cannot be told to the file dialogs and
    // windows as it is: it gives a message saying so, in its turn among the others.
    void openNamesAtStart(const std::vector<QByteArray>& names);
    // The Open command: a window-modal file dialog; opens every file chosen.
    void openWithDialog();
    // Saves the document to its file, or asks for one first (Save As) while it has none.
    // Answers whether it was saved.
    bool save(ZarvoDocumentWindow* window);
    // Asks for a file (window-modal dialog, ".zvsk" added when the name has no extension) and
    // saves there; the document takes that file. Answers whether it was saved. A file that
    // another document window shows is refused in the dialog, before it asks about replacing
    // the file, and the dialog stays for another name.
    bool saveAs(ZarvoDocumentWindow* window);
    // Saves to `path` without asking; the document takes that file on success. A failure shows a
    // message naming the file and leaves the document marked changed. A file that another
    // document window shows is refused with a message naming that window.
    bool saveTo(ZarvoDocumentWindow* window, const QString& path);
    // Reads the saved file, then asks whether to throw the changes away for it; the view shows it
    // at its next frame. A file that cannot be read (gone, in a folder that is gone) gives a
    // message before any question and changes nothing; so does one that is damaged, after it.
    bool revert(ZarvoDocumentWindow* window);
    // Whether the window may close: a changed document asks Save / Don't Save / Cancel. While
    // that question, or the Save As dialog its Save opened, stands, the window refuses every
    // other request to close (the window manager's too).
    bool canClose(ZarvoDocumentWindow* window);
    // Asks about every changed document in turn, also one changed or made while a question
    // stood, and forgets a window closed meanwhile; Cancel (or a failed save) stops and answers
    // false. Zarvo's quit asks this first.
    bool canQuit();

    const std::vector<ZarvoDocumentWindow*>& documents() const { return documents_; }
    ZarvoDocumentWindow* frontDocument() const { return front_; }
    ZarvoOpenGLView* frontView() const;
    // The window showing this file, or null.
    ZarvoDocumentWindow* windowOfFile(const QString& path) const;
    // Makes the window's view the front one (as its activation does).
    void setFront(ZarvoDocumentWindow* window);
    // Recomputes the enabled state of every document command for the front document; runs
    // when a menu opens and whenever one of its inputs changes.
    void validateActions();

signals:
    // A message was shown to the user (also printed on stderr); for tests and logs.
    void messageShown(const QString& text);

private:
    ZarvoDocumentWindow* makeWindow(std::unique_ptr<ZarvoDocument> document);
    void closed(ZarvoDocumentWindow* window);
    void bringToFront(ZarvoDocumentWindow* window);
    // Sizes and moves a new window, not yet shown, to where it cascades on the front window's
    // screen (Zarvo's main screen without one), wholly inside the screen's free area.
    void place(ZarvoDocumentWindow* window) const;
    // Why the window's document cannot be saved as `path` (another window shows that file), or
    // an empty string.
    QString takenFileProblem(ZarvoDocumentWindow* window, const QString& path) const;
    // A message about `window` (window-modal on it), or on its own when there is none. Messages
    // on their own stand one at a time: a later one shows when the one before it is answered.
    void showMessage(QWidget* window, const QString& text);
    void showMessageOnItsOwn(const QString& text);

    ZarvoApp& app_;
    ZarvoPalettePanel& panel_;
    std::vector<ZarvoDocumentWindow*> documents_;
    ZarvoDocumentWindow* front_ = nullptr;
    int untitledCount_ = 0;
    // The message on its own that stands, and the ones that wait for it to be answered.
    QWidget* standingMessage_ = nullptr;
    QStringList waitingMessages_;
    bool quitting_ = false;
};
