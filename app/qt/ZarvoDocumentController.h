// ZarvoDocumentController: the open document windows of Zarvo. It opens an untitled document at
// launch and on New, knows which view is in front (its window was the last document window
// activated) and hands the palette's actions and the Edit menu to it.
#pragma once

#include <QObject>
#include <QString>
#include <vector>

class ZarvoApp;
class ZarvoDocumentWindow;
class ZarvoOpenGLView;
class ZarvoPalettePanel;

class ZarvoDocumentController : public QObject {
    Q_OBJECT
public:
    // The line written when no OpenGL context can be made; Zarvo then ends with status 1.
    static constexpr const char* noPixelFormatMessage = "No pixel format -- exiting";

    ZarvoDocumentController(ZarvoApp& app, ZarvoPalettePanel& panel, QObject* parent = nullptr);
    // Closes every document window.
    ~ZarvoDocumentController() override;

    // Opens a new untitled document and brings it to the front. Without an OpenGL context the
    // process ends (status 1); an engine error during the view's set-up closes the new window
    // with a message and answers null.
    ZarvoDocumentWindow* newDocument();

    const std::vector<ZarvoDocumentWindow*>& documents() const { return documents_; }
    ZarvoDocumentWindow* frontDocument() const { return front_; }
    ZarvoOpenGLView* frontView() const;
    // Makes the window's view the front one (as its activation does).
    void setFront(ZarvoDocumentWindow* window);

signals:
    void messageShown(const QString& text);

private:
    void closed(ZarvoDocumentWindow* window);
    void updateUndoAction();

    ZarvoApp& app_;
    ZarvoPalettePanel& panel_;
    std::vector<ZarvoDocumentWindow*> documents_;
    ZarvoDocumentWindow* front_ = nullptr;
    int untitledCount_ = 0;
};
