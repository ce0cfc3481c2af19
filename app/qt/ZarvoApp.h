// ZarvoApp: the application object of Zarvo. It owns the one set of menu commands that every
// window's menu bar shares, the palette panel and the about panel; it restores the user image
// slots at launch and, at quit, stops the render threads and stores the slots replaced since.
#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <chrono>
#include <functional>
#include <memory>
#include <vector>

class QAction;
class QUrl;
class QMenu;
class QMenuBar;
class ZarvoAboutWindow;
class ZarvoDisplays;
class ZarvoOpenGLView;
class ZarvoPalette;
class ZarvoPalettePanel;
class ZarvoWorkspace;
struct ZarvoBrushLoadReport;

class ZarvoApp : public QObject {
    Q_OBJECT
public:
    // How long quitting waits for the render threads before it goes on without them.
    static constexpr std::chrono::milliseconds defaultQuitWaitLimit{5000};

    ZarvoApp(ZarvoPalette& palette, ZarvoWorkspace& workspace, QObject* parent = nullptr);
    ~ZarvoApp() override;

    // Shows the palette and the about panel, warns about brushes that could not be read,
    // restores the user image slots and then opens the documents (`openDocuments`: the files
    // named at start, or an untitled one). Messages given meanwhile wait until every window the
    // launch shows is up, and then show in the order they came: shown at once, they could open
    // before a window of the launch that the window manager maps later and that takes the
    // keyboard from them.
    void launch(const ZarvoBrushLoadReport& brushes, const std::function<void()>& openDocuments = {});
    // Shows a message that stands on its own, in front of the about panel and with the keyboard
    // (ZarvoAboutWindow::showInFront); one given during the launch, once the launch is up.
    void showOnItsOwn(QWidget* message);
    // Whether messages given now wait for the launch's windows.
    bool holdingLaunchMessages() const { return holdingMessages_; }

    // A menu bar over the shared commands: the palette's carries the application-wide ones (New,
    // Open and Open Recent among them, so that documents can be made with no document window), a
    // document window's every menu, Show Palette included.
    QMenuBar* makeMenuBar(bool documentWindow, QWidget* parent = nullptr);

    ZarvoPalettePanel* panel() const { return panel_.get(); }
    ZarvoAboutWindow* aboutPanel() const { return about_.get(); }

    // The commands, each with its shortcut (Ctrl as the command key, F1 for help). New, Open,
    // Quit and Help work from every window of Zarvo, the palette and a lone message included.
    QAction* newAction() const { return newAction_; }
    QAction* openAction() const { return openAction_; }
    // File > Open Recent: the documents opened or saved last (ZarvoRecentFiles), then Clear Menu;
    // made again each time it opens. One menu in every menu bar.
    QMenu* recentMenu() const { return recentMenu_.get(); }
    void refreshRecentMenu();
    QAction* closeAction() const { return closeAction_; }
    QAction* saveAction() const { return saveAction_; }
    QAction* saveAsAction() const { return saveAsAction_; }
    QAction* revertAction() const { return revertAction_; }
    QAction* undoAction() const { return undoAction_; }
    QAction* clearAction() const { return clearAction_; }
    QAction* quitAction() const { return quitAction_; }
    QAction* helpAction() const { return helpAction_; }
    QAction* forumAction() const { return forumAction_; }
    QAction* aboutAction() const { return aboutAction_; }
    QAction* showPaletteAction() const { return showPaletteAction_; }
    // File menu: export the front view's frame, its tile, or a movie of its animation.
    QAction* exportImageAction() const { return exportImageAction_; }
    QAction* exportTileAction() const { return exportTileAction_; }
    QAction* exportMovieAction() const { return exportMovieAction_; }
    // Window menu: show the front view full-screen on the second screen (the view's command,
    // enabled with two screens or more), and end that (enabled while a mirror exists).
    QAction* mirrorAction() const { return mirrorAction_; }
    QAction* stopMirroringAction() const { return stopMirroringAction_; }

    // The screens the mirror may take: Qt's unless another set is given (not owned; it must
    // outlive the application object or be replaced first).
    ZarvoDisplays& displays() const { return *displays_; }
    void setDisplays(ZarvoDisplays* displays);
    // Shows the view on the second screen (starting the mirror when needed); a mirror that
    // cannot show it is reported.
    void mirrorView(ZarvoOpenGLView* view);
    // Ends the mirror.
    void stopMirroring();

    // How many document windows are open; Zarvo quits when none is and the palette is hidden.
    // Until documents exist, none is.
    void setDocumentCounter(std::function<int()> counter) { documentCounter_ = std::move(counter); }
    void setQuitWaitLimit(std::chrono::milliseconds limit) { quitWaitLimit_ = limit; }
    // Asked before quitting (the documents' unsaved changes); answering false stops the quit.
    void setQuitGuard(std::function<bool()> guard) { quitGuard_ = std::move(guard); }
    // A document window went: with the palette closed and none left, nothing of Zarvo is on the
    // screen any more, and it quits.
    void documentClosed();

    // The commands.
    void showPalette();
    void showAbout();
    // Opens the help document beside the program (or in its resources folder) in the desktop's
    // viewer; a missing file gives a message naming it.
    void showHelp();
    void gotoBrevloForum();
    // Quits, unless the quit guard says no: recordings under way are finished first (a failure
    // told and answered), so that nothing painted while a quit waits goes unasked; then the
    // guard, the quit work, and the event loop ends whatever windows are open (they go with the
    // objects that own them). A quit asked while another one waits on the user does nothing.
    // Answers whether it quits.
    bool quit();
    // The quit work, done once: stops the render threads (waiting at most the limit; the ones
    // still running are reported and left) and stores the replaced slots. Answers whether every
    // render thread had finished.
    bool applicationWillTerminate();
    // Whether the quit work found every render thread finished (false before it ran); a program
    // whose threads did not finish cannot join them and ends without tearing its views down.
    bool threadsStopped() const { return threadsStopped_; }
    // Whether the quit work ran.
    bool terminated() const { return terminated_; }

    // Where the help document is, or an empty string when it is in neither folder; `searched`
    // gets the places looked at.
    static QString helpFilePath(QStringList* searched = nullptr);

signals:
    // A message was given to the user (also printed on stderr), shown at once or, during the
    // launch, once the launch is up; for tests and logs.
    void messageShown(const QString& text);
    // One of the menus is about to open: the commands' enabled states are brought up to date.
    void menuAboutToShow();
    // A file of Open Recent was chosen.
    void openRecentRequested(const QString& path);
    // A quit was asked: recordings under way finish now, before any question about changed
    // documents, and a failure is answered before the questions come.
    void quitAsked();
    // Quitting begins, before the render threads are stopped: work under way ends now.
    void terminating();
    // The mirror started or stopped, or the screens changed.
    void mirroringChanged();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void showMessage(const QString& text);
    // Shows the messages held during the launch once every visible window is up (or the wait
    // limit has passed).
    void showLaunchMessagesWhenUp();
    void showLaunchMessages();
    // Asks the desktop to open the address; `failure` is shown when nothing could.
    void openOrSay(const QUrl& url, const QString& failure);
    void paletteClosed();
    void displaysChanged();
    void validateMirroring();

    ZarvoPalette& palette_;
    ZarvoWorkspace& workspace_;
    std::unique_ptr<ZarvoPalettePanel> panel_;
    std::unique_ptr<ZarvoAboutWindow> about_;
    std::unique_ptr<QMenu> recentMenu_;
    std::function<int()> documentCounter_;
    std::function<bool()> quitGuard_;
    std::chrono::milliseconds quitWaitLimit_ = defaultQuitWaitLimit;
    bool terminated_ = false;
    // A quit waits on the user (a movie's failure, a question).
    bool quitAsking_ = false;
    bool threadsStopped_ = false;
    // From the launch's start until its windows are up: the messages given meanwhile, in order.
    bool holdingMessages_ = false;
    bool launchAsked_ = false;
    std::vector<QPointer<QWidget>> launchMessages_;
    // How long they wait at most for a window of the launch that the desktop does not show.
    static constexpr std::chrono::milliseconds launchWaitLimit{20000};
    std::unique_ptr<ZarvoDisplays> qtDisplays_;
    ZarvoDisplays* displays_ = nullptr;

    QAction* newAction_ = nullptr;
    QAction* openAction_ = nullptr;
    QAction* closeAction_ = nullptr;
    QAction* saveAction_ = nullptr;
    QAction* saveAsAction_ = nullptr;
    QAction* revertAction_ = nullptr;
    QAction* undoAction_ = nullptr;
    QAction* clearAction_ = nullptr;
    QAction* quitAction_ = nullptr;
    QAction* helpAction_ = nullptr;
    QAction* forumAction_ = nullptr;
    QAction* aboutAction_ = nullptr;
    QAction* showPaletteAction_ = nullptr;
    QAction* exportImageAction_ = nullptr;
    QAction* exportTileAction_ = nullptr;
    QAction* exportMovieAction_ = nullptr;
    QAction* mirrorAction_ = nullptr;
    QAction* stopMirroringAction_ = nullptr;
};
