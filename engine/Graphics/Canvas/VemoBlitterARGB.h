// The software pixel routines for images stored alpha first (A, R, G, B in memory).
#pragma once

#include "Graphics/Canvas/VemoBlitterT.h"

class VemoBlitterARGB : public VemoBlitterT<0> {};
