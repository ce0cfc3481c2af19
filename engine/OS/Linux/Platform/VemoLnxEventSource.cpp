#include "OS/Linux/Platform/VemoLnxEventSource.h"

#include <csignal>

#include "OS/Linux/Platform/VemoLnxSDLEventSource.h"

namespace {

// Written by signal handlers, so nothing but a flag of this type.
volatile std::sig_atomic_t quit_signalled = 0;

VemoLnxEventSource*& installed_source() {
    static VemoLnxEventSource* source = nullptr;
    return source;
}

}  // namespace

VemoLnxEventSource::VemoLnxEventSource() : next_source_(first_source_) { first_source_ = this; }

VemoLnxEventSource::~VemoLnxEventSource() {
    for (VemoLnxEventSource** at = &first_source_; *at != nullptr; at = &(*at)->next_source_) {
        if (*at == this) {
            *at = next_source_;
            break;
        }
    }
}

void VemoLnxEventSource::forget_window(VemoWindow* window) {
    if (window == nullptr) return;
    for (VemoLnxEventSource* source = first_source_; source != nullptr; source = source->next_source_)
        source->drop_records_of(window);
}

void VemoLnxEventSource::drop_records_of(VemoWindow*) {}

bool VemoLnxEventSource::next_event(VemoLnxEventRecord& record) {
    record = VemoLnxEventRecord();
    if (quit_signalled != 0) {
        quit_signalled = 0;
        record.kind = vrx_LnxHighLevel;
        record.request.event_class = vrc_AECoreSuite;
        record.request.event_id = vrc_AEQuitApplication;
        return true;
    }
    if (!posted_.empty()) {
        record.kind = vrx_LnxHighLevel;
        record.request = std::move(posted_.front());
        posted_.pop_front();
        return true;
    }
    return read_event(record);
}

void VemoLnxEventSource::flush_events() {
    posted_.clear();
    discard_events();
}

void VemoLnxEventSource::post_request(VemoAEDesc request) { posted_.push_back(std::move(request)); }

void VemoLnxEventSource::enable_drops(bool enabled) { drops_enabled = enabled; }

void VemoLnxEventSource::request_quit_from_signal() { quit_signalled = 1; }

VemoLnxEventSource& VemoLnxEventSource::installed() {
    static VemoLnxSDLEventSource sdl;
    VemoLnxEventSource* const source = installed_source();
    return source != nullptr ? *source : sdl;
}

void VemoLnxEventSource::install(VemoLnxEventSource* source) { installed_source() = source; }

bool VemoLnxEventSource::host_installed() { return installed_source() != nullptr; }
