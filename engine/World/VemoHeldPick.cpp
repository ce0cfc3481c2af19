#include "World/VemoHeldPick.h"

#include <algorithm>
#include <vector>

#include "World/VemoPickRequest.h"

namespace {

// Each thread holds its own: an element deleted during a pick is deleted by code that pick
// called, on its thread (a host-context target picks on the thread that draws).
std::vector<VemoPickRequest*>& held() {
    thread_local std::vector<VemoPickRequest*> requests;
    return requests;
}

}  // namespace

VemoHeldPick::VemoHeldPick(VemoPickRequest& request) : request_(request) { held().push_back(&request); }

VemoHeldPick::~VemoHeldPick() {
    auto& requests = held();
    const auto at = std::find(requests.rbegin(), requests.rend(), &request_);
    if (at != requests.rend()) requests.erase(std::next(at).base());
}

void VemoHeldPick::forget(const VemoElement* element) {
    for (VemoPickRequest* request : held()) {
        for (VemoPickResult& result : request->results) {
            if (result.element != element) continue;
            result.element = nullptr;
            result.sub_results.clear();
        }
        if (request->nearest.element == element) request->nearest.element = nullptr;
    }
}

std::size_t VemoHeldPick::count() { return held().size(); }
