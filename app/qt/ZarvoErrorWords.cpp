/*
 * Turns an engine error id into one translated sentence for messages, with related ids sharing one
 * sentence. The VemoError overload reads the error's id and goes through the same switch, so both
 * give the same words.
 */
#include "qt/ZarvoErrorWords.h"

#include <QCoreApplication>

#include "Core/VemoError.h"

QString zarvoErrorWords(int errorId) {
    // Translations are looked up under the context ZarvoErrorWords, so every sentence here falls
    // into one group in the translation files.
    const auto tr = [](const char* text) { return QCoreApplication::translate("ZarvoErrorWords", text); };
    switch (errorId) {
        case vrx_Err_OutOfMemory:
            return tr("There is not enough memory.");
        case vrx_Err_CantOpen:
            return tr("A file it needs could not be opened.");
        case vrx_Err_OutOfRange:
        case vrx_Err_InvalidParameter:
            return tr("A size or a value in it is out of range.");
        case vrx_Err_BadFormat:
        case vrx_Err_BadFormattedStream:
        case vrx_Err_CantFindFormattedStreamHeader:
            return tr("Its data is damaged or of another kind.");
        case vrx_Err_OSErrorOld:
        case vrx_Err_OSError:
        case vrx_Err_FormattedStreamAccessFault:
        case vrx_Err_FormattedStreamWriteError:
            return tr("The system refused to read or write it.");
        case vrx_Err_GLNoPixelFormat:
            return tr("The OpenGL driver offers no suitable pixel format.");
        case vrx_Err_GLNoContext:
        case vrx_Err_GLCantAttachContext:
            return tr("The OpenGL driver could not make a drawing context.");
        case vrx_Err_NoTextureFormat:
            return tr("The OpenGL driver has no suitable texture format.");
        case vrx_Err_Compression:
            return tr("Compressing or decompressing its data failed.");
        // Any id not listed still gets a sentence, which names the engine's error type in lower
        // case inside the parentheses.
        default:
            return tr("Zarvo's engine failed (%1).")
                .arg(QString::fromLatin1(VemoError::errortype_to_string(vrx_ErrorId(errorId))).toLower());
    }
}

QString zarvoErrorWords(const VemoError& error) { return zarvoErrorWords(int(error.error_id)); }
