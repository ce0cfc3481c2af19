/*
 * Defines the base's virtual destructor, through which owners delete platform halves.
 */
#include "Core/VemoRetarget.h"

VemoRetarget::~VemoRetarget() = default;
