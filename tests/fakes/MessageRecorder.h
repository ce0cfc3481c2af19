// A listener that records the ids it hears into a log it may share with other recorders, so a
// test sees the order of messages from several broadcasters.
#pragma once

#include <vector>

#include "Core/VemoListener.h"

struct MessageRecorder : VemoListener {
    explicit MessageRecorder(std::vector<VemoLong>* log) : log(log) {}
    void listen_to_message(VemoLong message, void* data) override {
        log->push_back(message);
        last_data = data;
    }
    std::vector<VemoLong>* log;
    void* last_data = nullptr;
};
