// What an error of the engine means to someone using Zarvo: a sentence in words, for messages,
// without the engine's error number (which goes to the log only).
#pragma once

#include <QString>

class VemoError;

// One sentence, ending with a full stop.
QString zarvoErrorWords(int errorId);
QString zarvoErrorWords(const VemoError& error);
