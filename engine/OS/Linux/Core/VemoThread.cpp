#include "OS/Linux/Core/VemoThread.h"

void VemoThread::set_current_process_priority(vrx_TaskPriority) {}

void VemoThread::set_current_thread_priority(vrx_TaskPriority) {}

vrx_TaskPriority VemoThread::get_current_process_priority() {
    return 0;
}

vrx_TaskPriority VemoThread::get_current_thread_priority() {
    return 0;
}
