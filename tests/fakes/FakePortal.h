// A private session bus (its own dbus-daemon with a minimal configuration, nothing activatable)
// and, when asked, a file-chooser portal on it that records what each call was given and
// answers with a fixed response, or takes the call and leaves the bus without answering. The
// portal serves on a thread of its own connection.
#pragma once

#include <dbus/dbus.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

extern char** environ;

class FakeSessionBus {
public:
    explicit FakeSessionBus(const std::filesystem::path& folder) {
        const std::filesystem::path config = folder / "bus.conf";
        std::ofstream(config)
            << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
               " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
               "<busconfig><type>session</type><listen>unix:dir="
            << folder.string()
            << "</listen><auth>EXTERNAL</auth><policy context=\"default\">"
               "<allow send_destination=\"*\" eavesdrop=\"true\"/><allow eavesdrop=\"true\"/>"
               "<allow own=\"*\"/></policy></busconfig>\n";
        int out[2];
        if (::pipe(out) != 0) throw std::runtime_error("pipe");
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        posix_spawn_file_actions_addclose(&actions, out[0]);
        const std::string config_arg = "--config-file=" + config.string();
        std::vector<char*> argv{const_cast<char*>("dbus-daemon"), const_cast<char*>(config_arg.c_str()),
                                const_cast<char*>("--nofork"), const_cast<char*>("--print-address"), nullptr};
        const int started =
            posix_spawn(&pid_, "/usr/bin/dbus-daemon", &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        ::close(out[1]);
        if (started != 0) {
            ::close(out[0]);
            throw std::runtime_error("dbus-daemon cannot be started");
        }
        // The daemon prints its address once it listens.
        char c = 0;
        while (::read(out[0], &c, 1) == 1 && c != '\n') address_ += c;
        ::close(out[0]);
        if (address_.empty()) throw std::runtime_error("dbus-daemon printed no address");
    }
    ~FakeSessionBus() {
        ::kill(pid_, SIGTERM);
        int status = 0;
        ::waitpid(pid_, &status, 0);
    }
    FakeSessionBus(const FakeSessionBus&) = delete;
    FakeSessionBus& operator=(const FakeSessionBus&) = delete;

    const std::string& address() const { return address_; }

private:
    pid_t pid_ = 0;
    std::string address_;
};

class FakePortal {
public:
    struct Filter {
        std::string name;
        std::vector<std::pair<uint32_t, std::string>> patterns;
        bool operator==(const Filter&) const = default;
    };
    struct Call {
        std::string method;  // OpenFile or SaveFile
        std::string title;
        std::string current_folder;
        std::string current_name;
        std::vector<Filter> filters;
        bool multiple = true;
    };

    // What the portal does once it has taken a call.
    enum class Ending {
        answers,       // sends its Response
        leaves,        // closes its connection at once, without a Response
        leaves_later,  // the same a moment later, once the caller waits for the Response
        // another client of the bus sends a Response for the request first, naming
        // stranger_uri, then the portal sends its own
        a_stranger_answers_first,
    };
    static constexpr const char* stranger_uri = "file:///stranger/chose.zvsk";

    // The portal owns its name on the bus before the constructor returns. Its Response holds
    // the one URI, or the list (any number of them).
    FakePortal(const std::string& address, uint32_t response, std::string uri,
               Ending ending = Ending::answers)
        : FakePortal(address, response, std::vector<std::string>{std::move(uri)}, ending) {}
    FakePortal(const std::string& address, uint32_t response, std::vector<std::string> uris,
               Ending ending = Ending::answers)
        : address_(address), response_(response), uris_(std::move(uris)), ending_(ending) {
        dbus_threads_init_default();
        DBusError err;
        dbus_error_init(&err);
        connection_ = dbus_connection_open_private(address.c_str(), &err);
        if (connection_ == nullptr || !dbus_bus_register(connection_, &err) ||
            dbus_bus_request_name(connection_, "org.freedesktop.portal.Desktop", DBUS_NAME_FLAG_DO_NOT_QUEUE,
                                  &err) != DBUS_REQUEST_NAME_REPLY_PRIMARY_OWNER) {
            dbus_error_free(&err);
            throw std::runtime_error("the fake portal cannot take its name");
        }
        thread_ = std::thread([this] { serve(); });
    }
    ~FakePortal() {
        stop_ = true;
        thread_.join();
        if (!left_) dbus_connection_close(connection_);
        dbus_connection_unref(connection_);
    }
    FakePortal(const FakePortal&) = delete;
    FakePortal& operator=(const FakePortal&) = delete;

    std::vector<Call> calls() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return calls_;
    }

private:
    static std::string string_of(DBusMessageIter* it) {
        const char* s = nullptr;
        dbus_message_iter_get_basic(it, &s);
        return s;
    }

    static std::vector<Filter> filters_of(DBusMessageIter* variant) {
        std::vector<Filter> filters;
        DBusMessageIter list;
        dbus_message_iter_recurse(variant, &list);
        for (; dbus_message_iter_get_arg_type(&list) == DBUS_TYPE_STRUCT; dbus_message_iter_next(&list)) {
            DBusMessageIter filter, patterns;
            dbus_message_iter_recurse(&list, &filter);
            Filter f;
            f.name = string_of(&filter);
            dbus_message_iter_next(&filter);
            dbus_message_iter_recurse(&filter, &patterns);
            for (; dbus_message_iter_get_arg_type(&patterns) == DBUS_TYPE_STRUCT;
                 dbus_message_iter_next(&patterns)) {
                DBusMessageIter pattern;
                dbus_message_iter_recurse(&patterns, &pattern);
                dbus_uint32_t kind = 0;
                dbus_message_iter_get_basic(&pattern, &kind);
                dbus_message_iter_next(&pattern);
                f.patterns.emplace_back(kind, string_of(&pattern));
            }
            filters.push_back(std::move(f));
        }
        return filters;
    }

    void answer(DBusMessage* call) {
        Call seen;
        seen.method = dbus_message_get_member(call);
        DBusMessageIter args, dict;
        dbus_message_iter_init(call, &args);
        dbus_message_iter_next(&args);  // the parent window
        seen.title = string_of(&args);
        dbus_message_iter_next(&args);
        std::string token;
        dbus_message_iter_recurse(&args, &dict);
        for (; dbus_message_iter_get_arg_type(&dict) == DBUS_TYPE_DICT_ENTRY; dbus_message_iter_next(&dict)) {
            DBusMessageIter entry, variant;
            dbus_message_iter_recurse(&dict, &entry);
            const std::string key = string_of(&entry);
            dbus_message_iter_next(&entry);
            dbus_message_iter_recurse(&entry, &variant);
            if (key == "handle_token") {
                token = string_of(&variant);
            } else if (key == "current_name") {
                seen.current_name = string_of(&variant);
            } else if (key == "multiple") {
                dbus_bool_t b = TRUE;
                dbus_message_iter_get_basic(&variant, &b);
                seen.multiple = b != 0;
            } else if (key == "filters") {
                seen.filters = filters_of(&variant);
            } else if (key == "current_folder") {
                DBusMessageIter bytes;
                dbus_message_iter_recurse(&variant, &bytes);
                const char* data = nullptr;
                int n = 0;
                dbus_message_iter_get_fixed_array(&bytes, &data, &n);
                seen.current_folder.assign(data, size_t(n));
            }
        }
        {
            std::lock_guard<std::mutex> lock(mutex_);
            calls_.push_back(seen);
        }
        std::string sender = dbus_message_get_sender(call);
        sender.erase(0, 1);
        for (char& c : sender)
            if (c == '.') c = '_';
        const std::string path = "/org/freedesktop/portal/desktop/request/" + sender + "/" + token;
        if (ending_ == Ending::a_stranger_answers_first)
            stranger_answers(path, dbus_message_get_sender(call));
        DBusMessage* reply = dbus_message_new_method_return(call);
        const char* p = path.c_str();
        dbus_message_append_args(reply, DBUS_TYPE_OBJECT_PATH, &p, DBUS_TYPE_INVALID);
        dbus_connection_send(connection_, reply, nullptr);
        dbus_message_unref(reply);
        if (ending_ == Ending::leaves || ending_ == Ending::leaves_later) {
            dbus_connection_flush(connection_);
            if (ending_ == Ending::leaves_later) std::this_thread::sleep_for(std::chrono::milliseconds(300));
            dbus_connection_close(connection_);
            left_ = true;
            return;
        }
        send_response(connection_, path, dbus_message_get_sender(call), response_, uris_);
    }

    // Before the portal's reply: a client whose message the bus has routed before it answers
    // that client's own call.
    void stranger_answers(const std::string& path, const char* caller) {
        DBusError err;
        dbus_error_init(&err);
        DBusConnection* stranger = dbus_connection_open_private(address_.c_str(), &err);
        if (stranger == nullptr || !dbus_bus_register(stranger, &err)) {
            dbus_error_free(&err);
            throw std::runtime_error("the stranger cannot join the bus");
        }
        send_response(stranger, path, caller, 0, {stranger_uri});
        DBusMessage* ping = dbus_message_new_method_call("org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                         "org.freedesktop.DBus", "GetId");
        DBusMessage* pong = dbus_connection_send_with_reply_and_block(stranger, ping, 10000, &err);
        if (pong != nullptr) dbus_message_unref(pong);
        dbus_message_unref(ping);
        dbus_error_free(&err);
        dbus_connection_close(stranger);
        dbus_connection_unref(stranger);
    }

    static void send_response(DBusConnection* from, const std::string& path, const char* destination,
                              dbus_uint32_t response, const std::vector<std::string>& uri_list) {
        DBusMessage* signal =
            dbus_message_new_signal(path.c_str(), "org.freedesktop.portal.Request", "Response");
        DBusMessageIter out, results, entry, variant, uris;
        dbus_message_iter_init_append(signal, &out);
        dbus_message_iter_append_basic(&out, DBUS_TYPE_UINT32, &response);
        dbus_message_iter_open_container(&out, DBUS_TYPE_ARRAY, "{sv}", &results);
        if (response == 0) {
            dbus_message_iter_open_container(&results, DBUS_TYPE_DICT_ENTRY, nullptr, &entry);
            const char* key = "uris";
            dbus_message_iter_append_basic(&entry, DBUS_TYPE_STRING, &key);
            dbus_message_iter_open_container(&entry, DBUS_TYPE_VARIANT, "as", &variant);
            dbus_message_iter_open_container(&variant, DBUS_TYPE_ARRAY, "s", &uris);
            for (const std::string& uri : uri_list) {
                const char* u = uri.c_str();
                dbus_message_iter_append_basic(&uris, DBUS_TYPE_STRING, &u);
            }
            dbus_message_iter_close_container(&variant, &uris);
            dbus_message_iter_close_container(&entry, &variant);
            dbus_message_iter_close_container(&results, &entry);
        }
        dbus_message_iter_close_container(&out, &results);
        dbus_message_set_destination(signal, destination);
        dbus_connection_send(from, signal, nullptr);
        dbus_connection_flush(from);
        dbus_message_unref(signal);
    }

    void serve() {
        DBusMessage* m = nullptr;
        // The timeout only lets the loop see the stop flag.
        while (!stop_ && !left_ && dbus_connection_read_write(connection_, 50)) {
            while (!left_ && (m = dbus_connection_pop_message(connection_)) != nullptr) {
                if (dbus_message_is_method_call(m, "org.freedesktop.portal.FileChooser", "OpenFile") ||
                    dbus_message_is_method_call(m, "org.freedesktop.portal.FileChooser", "SaveFile"))
                    answer(m);
                dbus_message_unref(m);
            }
        }
    }

    DBusConnection* connection_ = nullptr;
    std::string address_;
    dbus_uint32_t response_;
    std::vector<std::string> uris_;
    Ending ending_;
    bool left_ = false;  // the serving thread's own, read by the destructor after joining it
    std::atomic<bool> stop_{false};
    std::thread thread_;
    mutable std::mutex mutex_;
    std::vector<Call> calls_;
};
