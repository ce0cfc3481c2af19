#include "World/VemoFocus.h"

VemoFocus::~VemoFocus() {
    if (focus == this) focus = nullptr;
}
