// VemoError: the one exception of the engine, raised by value with an id, the system's
// result code, an optional message and the place of the raise.
#pragma once

#include <cstdint>
#include <string>

enum vrx_ErrorId : int32_t {
    vrx_Err_Null = 0,
    vrx_Err_OutOfMemory = 1,
    vrx_Err_CantOpen = 2,
    vrx_Err_OutOfRange = 3,
    vrx_Err_BadFormat = 4,
    vrx_Err_OSErrorOld = 5,
    vrx_Err_CantBuild = 6,
    vrx_Err_NullPointer = 7,
    vrx_Err_NoList = 8,
    vrx_Err_ListError = 9,
    vrx_Err_CantFind = 10,
    vrx_Err_CantUnlink = 11,
    vrx_Err_CantLink = 12,
    vrx_Err_CantRemovePort = 13,
    vrx_Err_BadMessage = 14,
    vrx_Err_OSError = 15,
    vrx_Err_GfxWorldDraw = 16,
    vrx_Err_BadGfxWorldForDrawPort = 17,
    vrx_Err_DrawToUnlockedPort = 18,
    vrx_Err_BadPoolEntryDeleted = 19,
    vrx_Err_BadPixmapSource = 20,
    vrx_Err_BadMask = 21,
    vrx_Err_BadDestinationForCompiledImage = 22,
    vrx_Err_CantLinkElement = 23,
    vrx_Err_BadSequence = 24,
    vrx_Err_CantSetUnlinkedFrame = 25,
    vrx_Err_BadFormattedStream = 26,
    vrx_Err_CantFindFormattedStreamHeader = 27,
    vrx_Err_FormattedStreamAccessFault = 28,
    vrx_Err_FormattedStreamWriteError = 29,
    vrx_Err_CantDeleteOpenChunk = 30,
    vrx_Err_BadWorldForDistortedDraw = 31,
    vrx_Err_WinStoreStartInfo = 32,
    vrx_Err_UnregisteredChunkType = 33,
    vrx_Err_CantReplaceLockedObject = 34,
    vrx_Err_BadPixmapDestination = 35,
    vrx_Err_Math = 36,
    vrx_Err_BadDXFFormat = 37,
    vrx_Err_CantOpenWinSock = 38,
    vrx_Err_NotClosed = 39,
    vrx_Err_BadConfiguration = 40,
    vrx_Err_Socket = 41,
    vrx_Err_PointBufferFull = 42,
    vrx_Err_EmptyDBChunk = 43,
    vrx_Err_CheckStringField = 44,
    vrx_Err_InvalidParameter = 45,
    vrx_Err_NoVideoCardLinked = 46,
    vrx_Err_CantFindCurrentVideoMode = 47,
    vrx_Err_GLNoPixelFormat = 48,
    vrx_Err_GLNoContext = 49,
    vrx_Err_GLCantAttachContext = 50,
    vrx_Err_Compression = 51,
    vrx_Err_Internet = 52,
    vrx_Err_NoTextureFormat = 53,
    vrx_Err_CantChangeVideoMode = 54,
};

class VemoError {
public:
    static constexpr int32_t error_count = 55;
    static const char* const error_strings[error_count];

    VemoError(vrx_ErrorId id, int32_t result_code, std::string message, std::string source_file, int32_t line)
        : error_id(id), result_code(result_code), message(std::move(message)),
          source_file(std::move(source_file)), line(line) {}

    // The text of an id; ids outside the table give "Unknown error".
    static const char* errortype_to_string(vrx_ErrorId id);

    vrx_ErrorId error_id;
    int32_t result_code;  // the system's result code (errno on this host), 0 when there is none
    std::string message;
    std::string source_file;
    int32_t line;
};

// Raise helpers that record the place of the raise.
#define VEMO_RAISE(id) throw VemoError((id), 0, std::string(), __FILE__, __LINE__)
#define VEMO_RAISE_CODE(id, code) throw VemoError((id), int32_t(code), std::string(), __FILE__, __LINE__)
#define VEMO_RAISE_MSG(id, msg) throw VemoError((id), 0, (msg), __FILE__, __LINE__)
