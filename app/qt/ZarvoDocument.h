// ZarvoDocument: one open document of Zarvo: its file (none while untitled), the tile and values
// read from that file until the view's next frame takes them, and the saving of the view's live
// tile and values. The file's format is ZarvoDocumentFile's; this class adds the file system and
// the hand-over between the main thread and the view's render thread.
#pragma once

#include <QByteArray>
#include <QString>
#include <memory>
#include <optional>
#include <vector>

#include "core/ZarvoDocumentFile.h"

class VemoCanvas;
class ZarvoOpenGLView;
class ZarvoViewMotion;

class ZarvoDocument {
public:
    // "zvsk" and "Zarvo document".
    static QString extension();
    static QString typeName();
    // The file dialogs' filter: the document type first, then any file (Open judges by content).
    static QString fileFilter();

    explicit ZarvoDocument(const QString& untitledName = QString());
    ~ZarvoDocument();
    ZarvoDocument(const ZarvoDocument&) = delete;
    ZarvoDocument& operator=(const ZarvoDocument&) = delete;

    // The document's file, absolute and clean; empty while untitled.
    QString filePath() const { return filePath_; }
    void setFilePath(const QString& path);
    // What the window's title shows: the file's name, or "Untitled", "Untitled 2", ...
    QString displayName() const;

    // The view that shows the document (none before its window is made).
    ZarvoOpenGLView* mainView() const { return view_; }
    void setMainView(ZarvoOpenGLView* view) { view_ = view; }

    // Reads a document from bytes. On success the tile and values wait for the view's next frame
    // (replacing any earlier ones still waiting); on failure nothing changes and `error` gets the
    // engine's error id. Takes renderLock while a view exists.
    bool read(const QByteArray& bytes, int* error = nullptr);
    // The same from a file; a file that cannot be read gives error 0 and `problem` says why
    // (that it does not exist, that it is a folder, or what the system said).
    bool readFile(const QString& path, int* error = nullptr, QString* problem = nullptr);
    // Whether a read tile still waits for the view.
    bool hasPendingContents() const;

    // The view's frame step (render thread, renderLock held): takes over a waiting tile and its
    // values. Answers the frame factor for the render thread, or nothing when none waited.
    std::optional<double> handOver(VemoCanvas& viewTile, ZarvoViewMotion& motion);

    // The file's bytes for the view's tile and values: a read tile still waiting is taken over
    // first, the tile and values are copied under renderLock and encoded after it. Empty when
    // there is no view or no tile. Raises the engine's error of the encoding.
    std::vector<uint8_t> write();
    // Writes the document to `path` atomically (a temporary beside it, synced, renamed over the
    // old file). On failure the old file is as it was, no temporary is left, and `message`
    // says why: what the system said, or that the folder is the cause. Does not change
    // filePath.
    bool saveTo(const QString& path, QString* message = nullptr);

private:
    QString filePath_;
    QString untitledName_;
    ZarvoOpenGLView* view_ = nullptr;
    // Guarded by renderLock once a view exists.
    std::optional<ZarvoDocumentContents> pending_;
};
