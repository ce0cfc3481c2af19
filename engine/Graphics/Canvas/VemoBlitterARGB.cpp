#include "Graphics/Canvas/VemoBlitterARGB.h"
