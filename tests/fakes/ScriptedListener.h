// A listener whose reaction to a message is a test's lambda; it logs what it hears.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "Core/VemoListener.h"

struct ScriptedListener : VemoListener {
    explicit ScriptedListener(std::string name, std::vector<std::string>* log = nullptr)
        : name(std::move(name)), log(log) {}
    ~ScriptedListener() override {
        if (on_destroy) on_destroy();
    }

    void listen_to_message(VemoLong message, void* data) override {
        ++heard;
        last_message = message;
        if (log != nullptr) log->push_back(name);
        if (on_message) on_message(message, data);
    }

    std::string name;
    std::vector<std::string>* log;
    int heard = 0;
    VemoLong last_message = 0;
    std::function<void(VemoLong, void*)> on_message;
    std::function<void()> on_destroy;
};
