// VemoThread: process and thread priorities. They are fixed on this platform: the setters do
// nothing and every query answers 0 (the event manager polls the system only at priority 0).
#pragma once

#include <cstdint>

using vrx_TaskPriority = int32_t;

class VemoThread {
public:
    static void set_current_process_priority(vrx_TaskPriority priority);
    static void set_current_thread_priority(vrx_TaskPriority priority);
    static vrx_TaskPriority get_current_process_priority();
    static vrx_TaskPriority get_current_thread_priority();
};
