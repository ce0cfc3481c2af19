#include "OS/Linux/Platform/VemoLnxPortalChooser.h"

#include <dbus/dbus.h>
#include <dlfcn.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <memory>

#include "OS/Linux/Platform/VemoLnxFileDialog.h"

namespace {

// libdbus is opened when a chooser is first asked for, not linked: a program that never shows a
// dialog (a command-line tool of the data library) loads no desktop library, and a system without
// libdbus simply has no portal.
#define VEMO_DBUS_FUNCTIONS(X) \
    X(bus_add_match) \
    X(bus_get_unique_name) \
    X(bus_name_has_owner) \
    X(bus_register) \
    X(connection_close) \
    X(connection_open_private) \
    X(connection_pop_message) \
    X(connection_read_write) \
    X(connection_send_with_reply_and_block) \
    X(connection_set_exit_on_disconnect) \
    X(connection_unref) \
    X(error_free) \
    X(error_init) \
    X(message_get_args) \
    X(message_get_path) \
    X(message_get_sender) \
    X(message_is_signal) \
    X(message_iter_append_basic) \
    X(message_iter_append_fixed_array) \
    X(message_iter_close_container) \
    X(message_iter_get_arg_type) \
    X(message_iter_get_basic) \
    X(message_iter_init) \
    X(message_iter_init_append) \
    X(message_iter_next) \
    X(message_iter_open_container) \
    X(message_iter_recurse) \
    X(message_new_method_call) \
    X(message_unref) \
    X(threads_init_default)

struct BusLibrary {
#define VEMO_DBUS_MEMBER(name) decltype(&::dbus_##name) name = nullptr;
    VEMO_DBUS_FUNCTIONS(VEMO_DBUS_MEMBER)
#undef VEMO_DBUS_MEMBER
    bool loaded = false;

    BusLibrary() {
        void* lib = dlopen("libdbus-1.so.3", RTLD_NOW | RTLD_LOCAL);
        if (lib == nullptr) return;
        bool all = true;
#define VEMO_DBUS_LOAD(name) \
    name = reinterpret_cast<decltype(name)>(dlsym(lib, "dbus_" #name)); \
    all = all && name != nullptr;
        VEMO_DBUS_FUNCTIONS(VEMO_DBUS_LOAD)
#undef VEMO_DBUS_LOAD
        loaded = all;
    }
};

// Loaded once, on first use; never unloaded.
const BusLibrary& bus() {
    static const BusLibrary library;
    return library;
}

constexpr const char* portal_name = "org.freedesktop.portal.Desktop";
constexpr const char* portal_path = "/org/freedesktop/portal/desktop";
constexpr const char* chooser_interface = "org.freedesktop.portal.FileChooser";
constexpr const char* request_interface = "org.freedesktop.portal.Request";
constexpr const char* bus_name = "org.freedesktop.DBus";
// The portal may have to be started by the bus first.
constexpr int call_timeout_ms = 60000;

struct ConnectionCloser {
    void operator()(DBusConnection* c) const {
        bus().connection_close(c);
        bus().connection_unref(c);
    }
};
using Connection = std::unique_ptr<DBusConnection, ConnectionCloser>;

struct MessageUnref {
    void operator()(DBusMessage* m) const { bus().message_unref(m); }
};
using Message = std::unique_ptr<DBusMessage, MessageUnref>;

class ErrorScope {
public:
    ErrorScope() { bus().error_init(&error); }
    ~ErrorScope() { bus().error_free(&error); }
    DBusError error;
};

// Only UTF-8 may go on the bus as text: engine text is converted first, and the few texts of
// our own are ASCII.
void append_string(DBusMessageIter* into, const std::string& utf8) {
    const char* c = utf8.c_str();
    bus().message_iter_append_basic(into, DBUS_TYPE_STRING, &c);
}

// Opens one {key: variant of signature} entry of an a{sv}; the caller fills the variant.
template <typename Fill>
void append_option(DBusMessageIter* dict, const char* key, const char* signature, Fill fill) {
    DBusMessageIter entry, variant;
    bus().message_iter_open_container(dict, DBUS_TYPE_DICT_ENTRY, nullptr, &entry);
    bus().message_iter_append_basic(&entry, DBUS_TYPE_STRING, &key);
    bus().message_iter_open_container(&entry, DBUS_TYPE_VARIANT, signature, &variant);
    fill(&variant);
    bus().message_iter_close_container(&entry, &variant);
    bus().message_iter_close_container(dict, &entry);
}

void append_options(DBusMessageIter* args, const VemoFileDialogRequest& request, const std::string& token) {
    DBusMessageIter dict;
    bus().message_iter_open_container(args, DBUS_TYPE_ARRAY, "{sv}", &dict);
    append_option(&dict, "handle_token", "s", [&](DBusMessageIter* v) { append_string(v, token); });
    append_option(&dict, "modal", "b", [](DBusMessageIter* v) {
        const dbus_bool_t yes = TRUE;
        bus().message_iter_append_basic(v, DBUS_TYPE_BOOLEAN, &yes);
    });
    if (request.save) {
        append_option(&dict, "current_name", "s", [&](DBusMessageIter* v) {
            append_string(v, vrf_linux_dialog_text(request.default_name));
        });
    } else {
        append_option(&dict, "multiple", "b", [](DBusMessageIter* v) {
            const dbus_bool_t no = FALSE;
            bus().message_iter_append_basic(v, DBUS_TYPE_BOOLEAN, &no);
        });
        const std::vector<VemoFileDialogFilter> filters = vrf_linux_dialog_filters(request);
        if (!filters.empty()) {
            append_option(&dict, "filters", "a(sa(us))", [&](DBusMessageIter* v) {
                DBusMessageIter list;
                bus().message_iter_open_container(v, DBUS_TYPE_ARRAY, "(sa(us))", &list);
                for (const VemoFileDialogFilter& f : filters) {
                    DBusMessageIter filter, patterns;
                    bus().message_iter_open_container(&list, DBUS_TYPE_STRUCT, nullptr, &filter);
                    append_string(&filter, vrf_linux_dialog_text(f.name));
                    bus().message_iter_open_container(&filter, DBUS_TYPE_ARRAY, "(us)", &patterns);
                    for (const std::string& p : f.patterns) {
                        DBusMessageIter pattern;
                        bus().message_iter_open_container(&patterns, DBUS_TYPE_STRUCT, nullptr, &pattern);
                        const dbus_uint32_t glob = 0;
                        bus().message_iter_append_basic(&pattern, DBUS_TYPE_UINT32, &glob);
                        append_string(&pattern, p);
                        bus().message_iter_close_container(&patterns, &pattern);
                    }
                    bus().message_iter_close_container(&filter, &patterns);
                    bus().message_iter_close_container(&list, &filter);
                }
                bus().message_iter_close_container(v, &list);
            });
        }
    }
    if (vrf_linux_dialog_has_folder(request)) {
        // The folder goes as bytes ending in a zero, since a path need not be UTF-8.
        append_option(&dict, "current_folder", "ay", [&](DBusMessageIter* v) {
            DBusMessageIter bytes;
            bus().message_iter_open_container(v, DBUS_TYPE_ARRAY, "y", &bytes);
            const char* data = request.folder.c_str();
            bus().message_iter_append_fixed_array(&bytes, DBUS_TYPE_BYTE, &data,
                                                 int(request.folder.size() + 1));
            bus().message_iter_close_container(v, &bytes);
        });
    }
    bus().message_iter_close_container(args, &dict);
}

// The "uris" in a Response's results; past the second, more tell nothing new.
std::vector<std::string> uris_of(DBusMessageIter* results) {
    std::vector<std::string> uris;
    if (bus().message_iter_get_arg_type(results) != DBUS_TYPE_ARRAY) return uris;
    DBusMessageIter dict;
    bus().message_iter_recurse(results, &dict);
    for (; bus().message_iter_get_arg_type(&dict) == DBUS_TYPE_DICT_ENTRY; bus().message_iter_next(&dict)) {
        DBusMessageIter entry, variant, list;
        bus().message_iter_recurse(&dict, &entry);
        if (bus().message_iter_get_arg_type(&entry) != DBUS_TYPE_STRING) continue;
        const char* key = nullptr;
        bus().message_iter_get_basic(&entry, &key);
        if (std::string(key) != "uris" || !bus().message_iter_next(&entry)) continue;
        if (bus().message_iter_get_arg_type(&entry) != DBUS_TYPE_VARIANT) continue;
        bus().message_iter_recurse(&entry, &variant);
        if (bus().message_iter_get_arg_type(&variant) != DBUS_TYPE_ARRAY) continue;
        bus().message_iter_recurse(&variant, &list);
        for (; uris.size() < 2 && bus().message_iter_get_arg_type(&list) == DBUS_TYPE_STRING;
             bus().message_iter_next(&list)) {
            const char* uri = nullptr;
            bus().message_iter_get_basic(&list, &uri);
            uris.emplace_back(uri);
        }
        return uris;
    }
    return uris;
}

// The object path the portal's Request for this token will have.
std::string request_path(DBusConnection* c, const std::string& token) {
    std::string sender = bus().bus_get_unique_name(c);
    if (!sender.empty() && sender[0] == ':') sender.erase(0, 1);
    for (char& ch : sender)
        if (ch == '.') ch = '_';
    return std::string(portal_path) + "/request/" + sender + "/" + token;
}

void listen_for_response(DBusConnection* c, const std::string& path) {
    const std::string rule = "type='signal',interface='" + std::string(request_interface) +
                             "',member='Response',path='" + path + "'";
    bus().bus_add_match(c, rule.c_str(), nullptr);
}

// Watches the connection that serves the request: once it has left the bus no Response can come.
// The rule is in place before the question, so a departure after it is seen as a signal. False
// when it has left already.
bool watch_owner(DBusConnection* c, const std::string& owner) {
    const std::string rule = "type='signal',sender='" + std::string(bus_name) + "',interface='" + bus_name +
                             "',member='NameOwnerChanged',arg0='" + owner + "'";
    ErrorScope err;
    // Without the rule only the connection's end would end the wait; the answer still counts.
    bus().bus_add_match(c, rule.c_str(), &err.error);
    ErrorScope asked;
    return bus().bus_name_has_owner(c, owner.c_str(), &asked.error) != 0;
}

// Whether the message tells that the owner has left the bus (or, for a well-known name, passed it on).
bool tells_owner_left(DBusMessage* m, const std::string& owner) {
    if (!bus().message_is_signal(m, bus_name, "NameOwnerChanged")) return false;
    const char* from = bus().message_get_sender(m);
    if (from == nullptr || std::string(from) != bus_name) return false;
    const char* name = nullptr;
    const char* old_owner = nullptr;
    const char* new_owner = nullptr;
    if (!bus().message_get_args(m, nullptr, DBUS_TYPE_STRING, &name, DBUS_TYPE_STRING, &old_owner,
                                DBUS_TYPE_STRING, &new_owner, DBUS_TYPE_INVALID))
        return false;
    return owner == name && *old_owner != 0 && std::string(old_owner) != new_owner;
}

}  // namespace

bool VemoLnxPortalChooser::path_of_uris(const std::vector<std::string>& uris, std::string& path,
                                        const char*& refusal) {
    if (uris.empty()) {
        refusal = "no file";
        return false;
    }
    if (uris.size() > 1) {
        refusal = "more than one file";
        return false;
    }
    std::string decoded = path_of_uri(uris[0]);
    if (decoded.empty()) {
        refusal = "a URI that is not a local file's";
        return false;
    }
    if (const char* why = vrf_linux_dialog_path_refusal(decoded)) {
        refusal = why;
        return false;
    }
    path = std::move(decoded);
    return true;
}

std::string VemoLnxPortalChooser::path_of_uri(const std::string& uri) {
    std::string rest;
    if (uri.rfind("file:///", 0) == 0)
        rest = uri.substr(7);
    else if (uri.rfind("file://localhost/", 0) == 0)
        rest = uri.substr(16);
    else
        return std::string();
    std::string path;
    for (size_t i = 0; i < rest.size(); ++i) {
        const auto hex = [](char h) -> int {
            if (h >= '0' && h <= '9') return h - '0';
            if (h >= 'a' && h <= 'f') return h - 'a' + 10;
            if (h >= 'A' && h <= 'F') return h - 'A' + 10;
            return -1;
        };
        if (rest[i] == '%' && i + 2 < rest.size() && hex(rest[i + 1]) >= 0 && hex(rest[i + 2]) >= 0) {
            const char decoded = char(hex(rest[i + 1]) * 16 + hex(rest[i + 2]));
            // A zero byte cannot be part of a path, and an escaped "/" is part of a name, which
            // no name on this system can hold: taken as a slash it would name another file.
            if (decoded == 0 || decoded == '/') return std::string();
            path += decoded;
            i += 2;
        } else {
            path += rest[i];
        }
    }
    return path;
}

VemoFileDialogAnswer VemoLnxPortalChooser::run(const VemoFileDialogRequest& request,
                                               std::string& chosen_path) {
    const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    if (address == nullptr || *address == 0) return VemoFileDialogAnswer::unavailable;
    if (!bus().loaded) return VemoFileDialogAnswer::unavailable;
    bus().threads_init_default();
    ErrorScope err;
    Connection c(bus().connection_open_private(address, &err.error));
    if (c == nullptr) return VemoFileDialogAnswer::unavailable;
    bus().connection_set_exit_on_disconnect(c.get(), FALSE);
    if (!bus().bus_register(c.get(), &err.error)) return VemoFileDialogAnswer::unavailable;

    static std::atomic<unsigned> counter{0};
    const std::string token = "vemorix" + std::to_string(::getpid()) + "_" + std::to_string(++counter);
    const std::string expected = request_path(c.get(), token);
    // Listening before the call: the answer may come right after the call's reply.
    listen_for_response(c.get(), expected);

    Message call(bus().message_new_method_call(portal_name, portal_path, chooser_interface,
                                              request.save ? "SaveFile" : "OpenFile"));
    if (call == nullptr) return VemoFileDialogAnswer::unavailable;
    DBusMessageIter args;
    bus().message_iter_init_append(call.get(), &args);
    append_string(&args, "");  // no parent window the portal could use
    append_string(&args, vrf_linux_dialog_text(request.title));
    append_options(&args, request, token);
    Message reply(
        bus().connection_send_with_reply_and_block(c.get(), call.get(), call_timeout_ms, &err.error));
    if (reply == nullptr) return VemoFileDialogAnswer::unavailable;
    const char* handle = nullptr;
    if (!bus().message_get_args(reply.get(), &err.error, DBUS_TYPE_OBJECT_PATH, &handle, DBUS_TYPE_INVALID))
        return VemoFileDialogAnswer::unavailable;
    const std::string path = handle;
    // Portals older than the handle token choose the path themselves.
    if (path != expected) listen_for_response(c.get(), path);
    // The connection that took the call serves the request: the Response comes from it, and
    // none comes once it has left the bus.
    const char* sender = bus().message_get_sender(reply.get());
    const std::string owner = sender != nullptr ? sender : portal_name;
    const bool unique_owner = owner[0] == ':';
    bool owner_left = !watch_owner(c.get(), owner);

    // The user may take as long as they like; the wait ends with the answer, the portal's
    // departure or the bus's. The answer may already be queued behind the call's reply or before
    // the portal's departure: the queue is read before either ends the wait.
    do {
        while (DBusMessage* raw = bus().connection_pop_message(c.get())) {
            Message m(raw);
            if (tells_owner_left(m.get(), owner)) owner_left = true;
            if (!bus().message_is_signal(m.get(), request_interface, "Response")) continue;
            const char* from = bus().message_get_path(m.get());
            if (from == nullptr || path != from) continue;
            const char* by = bus().message_get_sender(m.get());
            if (unique_owner && (by == nullptr || owner != by)) continue;
            DBusMessageIter it;
            if (!bus().message_iter_init(m.get(), &it) ||
                bus().message_iter_get_arg_type(&it) != DBUS_TYPE_UINT32)
                return VemoFileDialogAnswer::cancelled;
            dbus_uint32_t response = 1;
            bus().message_iter_get_basic(&it, &response);
            if (response != 0) return VemoFileDialogAnswer::cancelled;
            std::vector<std::string> uris;
            if (bus().message_iter_next(&it)) uris = uris_of(&it);
            const char* refusal = nullptr;
            if (!path_of_uris(uris, chosen_path, refusal)) {
                vrf_linux_dialog_say_refused("the desktop portal's file chooser", refusal);
                return VemoFileDialogAnswer::cancelled;
            }
            return VemoFileDialogAnswer::chosen;
        }
        if (owner_left) return VemoFileDialogAnswer::cancelled;
    } while (bus().connection_read_write(c.get(), -1));
    return VemoFileDialogAnswer::cancelled;
}
