// The core requests' handlers, the application half's start-up and its quit on signals.
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "Core/VemoMessageIds.h"
#include "Core/VemoSupervisor.h"
#include "OS/Linux/Application/VemoAppleEvent.h"
#include "OS/Linux/Application/VemoLnxRtgApplication.h"
#include "OS/Linux/Core/VemoMouseCursor.h"
#include "OS/NewProcessCheck.h"
#include "OS/SDLVideoDriverTest.h"
#include "Stream/VemoFilePath.h"
#include "fakes/VemoFakeEventSource.h"

namespace {

// The main supervisor of a test: it records each message, and the files of vrsg_OpenFiles as
// they are during the call.
struct RecordingSupervisor : VemoSupervisor {
    // Taking the main supervisor's place on construction lets the handlers reach this object. The
    // destructor clears the pointer only while it still names this object, so a supervisor made
    // later is not unset.
    RecordingSupervisor() { VemoSupervisor::main_supervisor = this; }
    ~RecordingSupervisor() override {
        if (VemoSupervisor::main_supervisor == this) VemoSupervisor::main_supervisor = nullptr;
    }
    // Data is read as a vector of VemoFilePath pointers only for vrsg_OpenFiles. Each other
    // message records just its id.
    void listen_to_message(VemoLong message, void* data) override {
        messages.push_back(message);
        if (message == vrsg_OpenFiles) {
            std::vector<std::string> names;
            for (VemoFilePath* path : *static_cast<std::vector<VemoFilePath*>*>(data))
                names.push_back(path->host_path());
            files.push_back(names);
        }
    }
    std::vector<VemoLong> messages;
    std::vector<std::vector<std::string>> files;
};

// Each destruction is counted in an int that outlives the object, so a test can see that an object
// was deleted after it is gone.
struct CountedAppleEvent : VemoAppleEvent {
    explicit CountedAppleEvent(int* deaths) : deaths(deaths) {}
    ~CountedAppleEvent() override { ++*deaths; }
    // Only this counter and the -1 differ from the base object's print handler.
    VemoLong ae_print(const VemoAEDesc*, VemoAEDesc*, VemoLong) override {
        ++prints;
        return -1;  // the static handler still reports success
    }
    int* deaths;
    int prints = 0;
};

// The array reference of five takes a four-letter literal and its terminator. A literal of any
// other length does not compile. The class is always "aevt".
VemoAEDesc request(const char (&id)[5], std::vector<std::string> paths = {}) {
    return VemoAEDesc{vrf_fourcc("aevt"), vrf_fourcc(id), std::move(paths)};
}

class AppleEventTest : public ::testing::Test {
protected:
    // Tests make their objects with a bare new and keep no pointer to them. This deletes whichever
    // one is global at the end, and a null pointer is deleted harmlessly.
    void TearDown() override { delete VemoAppleEvent::globalptr; }
    VemoFakeEventSource source;
    // Declared after source, so it is destroyed before the fake source it points to.
    ScopedEventSource installed{&source};
};

TEST_F(AppleEventTest, OpenDocumentsSendsOneMessageWithThePathsInOrder) {
    RecordingSupervisor supervisor;
    // Never kept: the test expects it to become the global object that process uses, and TearDown
    // deletes it.
    new VemoAppleEvent;
    // A space and a non-ASCII byte must reach the supervisor unchanged, with the order kept and
    // all three in one message.
    ASSERT_TRUE(VemoAppleEvent::process(request("odoc", {"/tmp/a.vrx", "/tmp/b c.vrx", "/tmp/\xE9.vrx"})));
    ASSERT_EQ(supervisor.messages, (std::vector<VemoLong>{vrsg_OpenFiles}));
    EXPECT_EQ(supervisor.files[0], (std::vector<std::string>{"/tmp/a.vrx", "/tmp/b c.vrx", "/tmp/\xE9.vrx"}));
}

TEST_F(AppleEventTest, RequestsThatSendNothing) {
    RecordingSupervisor supervisor;
    new VemoAppleEvent;
    struct Case {
        VemoAEDesc event;
        bool handled;
    };
    // Known ids count as handled even when they send nothing. An unknown id, and a known id under
    // another class, are not handled.
    const Case cases[] = {
        {request("odoc"), true},  // an empty list
        {request("oapp"), true},
        {request("pdoc", {"/tmp/a"}), true},
        {request("xxxx"), false},  // no handler for it
        {VemoAEDesc{vrf_fourcc("misc"), vrf_fourcc("quit"), {}}, false},
    };
    for (const Case& c : cases) EXPECT_EQ(VemoAppleEvent::process(c.event), c.handled);
    EXPECT_TRUE(supervisor.messages.empty());
}

TEST_F(AppleEventTest, QuitGoesToTheMainSupervisorWhenThereIsOne) {
    new VemoAppleEvent;
    // The order matters here. The static quit handler runs first, while no main supervisor exists,
    // and must still return 0. Only then is a supervisor made for process to reach.
    ASSERT_EQ(VemoSupervisor::main_supervisor, nullptr);
    const VemoAEDesc quit = request("quit");
    VemoAEDesc reply;
    EXPECT_EQ(VemoAppleEvent::AEQuitHandler(&quit, &reply, 0), 0);
    RecordingSupervisor supervisor;
    EXPECT_TRUE(VemoAppleEvent::process(quit));
    EXPECT_EQ(supervisor.messages, (std::vector<VemoLong>{vrsg_Quit}));
}

TEST_F(AppleEventTest, WithoutAnInstalledObjectNothingIsHandled) {
    RecordingSupervisor supervisor;
    // No VemoAppleEvent is made in this test, so none is global. Both process and the static
    // handler must then do nothing.
    EXPECT_FALSE(VemoAppleEvent::process(request("quit")));
    const VemoAEDesc quit = request("quit");
    EXPECT_EQ(VemoAppleEvent::AEQuitHandler(&quit, nullptr, 0), 0);
    EXPECT_TRUE(supervisor.messages.empty());
}

TEST_F(AppleEventTest, ASecondObjectReplacesTheFirst) {
    int deaths = 0;
    // The test expects each new object to install itself and the event source to take drops while
    // one is installed.
    auto* first = new CountedAppleEvent(&deaths);
    EXPECT_EQ(VemoAppleEvent::globalptr, first);
    EXPECT_TRUE(source.drops());
    // Making the second object must delete the first: deaths goes to 1 before the second is
    // checked.
    auto* second = new CountedAppleEvent(&deaths);
    EXPECT_EQ(deaths, 1);
    EXPECT_EQ(VemoAppleEvent::globalptr, second);
    EXPECT_TRUE(source.drops());
    const VemoAEDesc print = request("pdoc");
    // The static handler returns 0 even though ae_print returned -1, and it calls the current
    // global object.
    EXPECT_EQ(VemoAppleEvent::AEPrintHandler(&print, nullptr, 0), 0);
    EXPECT_EQ(second->prints, 1);
    delete second;
    EXPECT_EQ(deaths, 2);
    EXPECT_EQ(VemoAppleEvent::globalptr, nullptr);
    EXPECT_FALSE(source.drops());
}

TEST(LaunchRequestTest, ExistingFilesOpenElseTheApplication) {
    // Both files must exist, because the request names only existing regular files.
    const std::filesystem::path dir = std::filesystem::temp_directory_path() / "vemo_launch_request";
    std::filesystem::create_directories(dir);
    const std::string one = (dir / "one.vrx").string();
    const std::string two = (dir / "two.vrx").string();
    std::ofstream(one) << "x";
    std::ofstream(two) << "x";
    struct Case {
        std::vector<std::string> arguments;
        uint32_t id;
        std::vector<std::string> paths;
    };
    // Arguments that start with '-' are skipped even when the rest names a file. A folder or a
    // missing path is dropped too. If nothing is left, the request is "oapp". Otherwise it is
    // "odoc" with the files in argument order: two before one.
    const Case cases[] = {
        {{}, vrf_fourcc("oapp"), {}},
        {{"--gtest_filter=x", "-v"}, vrf_fourcc("oapp"), {}},
        {{dir.string()}, vrf_fourcc("oapp"), {}},  // a folder is no document
        {{(dir / "missing").string()}, vrf_fourcc("oapp"), {}},
        {{two, "-x", (dir / "missing").string(), one}, vrf_fourcc("odoc"), {two, one}},
        {{"-" + one}, vrf_fourcc("oapp"), {}},
    };
    for (const Case& c : cases) {
        const VemoAEDesc r = VemoLnxRtgApplication::launch_request(c.arguments);
        EXPECT_EQ(r.event_class, vrf_fourcc("aevt"));
        // The argument count tells which case failed.
        EXPECT_EQ(r.event_id, c.id) << c.arguments.size();
        EXPECT_EQ(r.paths, c.paths);
    }
    // A relative name is made absolute.
    const std::filesystem::path saved = std::filesystem::current_path();
    // The old directory is restored before the expectation and before remove_all deletes dir, so
    // no later test runs inside a folder that is gone.
    std::filesystem::current_path(dir);
    const VemoAEDesc r = VemoLnxRtgApplication::launch_request({"one.vrx"});
    std::filesystem::current_path(saved);
    EXPECT_EQ(r.paths, (std::vector<std::string>{one}));
    std::filesystem::remove_all(dir);
}

TEST(LaunchRequestTest, TheArgumentsAreTheProgramsOwn) {
    // However this process was started, the framework starts the new one with options only,
    // one of them naming the test it runs; the program's own name is not among them.
    const ::testing::TestInfo& test = *::testing::UnitTest::GetInstance()->current_test_info();
    // This is built as the framework's own filter for this test, which the new process is expected
    // to carry.
    const std::string filter = std::string("--gtest_filter=") + test.test_suite_name() + "." + test.name();
    expect_in_new_process([&] {
        const std::vector<std::string> arguments = VemoLnxRtgApplication::launch_arguments();
        ASSERT_FALSE(arguments.empty());
        // rfind with position 0 finds "--" only as a prefix, so 0 means the argument is an option.
        for (const std::string& a : arguments) EXPECT_EQ(a.rfind("--", 0), 0u) << a;
        EXPECT_NE(std::find(arguments.begin(), arguments.end(), filter), arguments.end()) << filter;
    });
}

class RtgApplicationTest : public DummyVideoTest {
protected:
    VemoFakeEventSource source;
    ScopedEventSource installed{&source};
};

TEST_F(RtgApplicationTest, HintsZeroDoNothing) {
    // A queued record lets the test see whether a flush emptied the queue.
    source.queue.push_back(VemoLnxEventRecord{});
    // Hints zero are expected to install nothing, flush nothing and leave the record queued.
    VemoLnxRtgApplication half(nullptr, vrx_InitNothing);
    EXPECT_EQ(half.retarget_id, vrx_Rtg_Application);
    EXPECT_EQ(half.apple_event, nullptr);
    EXPECT_EQ(source.flushes, 0);
    EXPECT_EQ(source.queue.size(), 1u);
}

TEST_F(RtgApplicationTest, HintsOneFlushAndShowTheArrow) {
    source.queue.push_back(VemoLnxEventRecord{});
    // After hide, a hide_count of 0 shows that start-up showed the cursor again; the watch shape
    // is there to be replaced by the arrow.
    VemoMouseCursor::hide();
    VemoMouseCursor::shape = vrx_CursorWatch;
    VemoLnxRtgApplication half(nullptr, vrx_InitFlushAndCursor);
    EXPECT_EQ(source.flushes, 1);
    EXPECT_TRUE(source.queue.empty());
    EXPECT_EQ(VemoMouseCursor::shape, vrx_CursorArrow);
    EXPECT_EQ(VemoMouseCursor::hide_count, 0);
    EXPECT_EQ(half.apple_event, nullptr);
    EXPECT_EQ(VemoAppleEvent::globalptr, nullptr);
    VemoLnxEventRecord record;
    EXPECT_FALSE(source.next_event(record));
}

TEST_F(RtgApplicationTest, HintsTwoInstallTheHandlersAndQueueTheLaunch) {
    {
        VemoLnxRtgApplication half(nullptr, vrx_InitAppleEvents);
        ASSERT_NE(half.apple_event, nullptr);
        EXPECT_EQ(VemoAppleEvent::globalptr, half.apple_event);
        VemoLnxEventRecord record;
        // Installing the handlers queues exactly one high-level "oapp" request for the launch.
        ASSERT_TRUE(source.next_event(record));
        EXPECT_EQ(record.kind, vrx_LnxHighLevel);
        EXPECT_EQ(record.request.event_id, vrf_fourcc("oapp"));
        EXPECT_FALSE(source.next_event(record));
        // SIGTERM and SIGINT become quit requests.
        for (int signal : {SIGTERM, SIGINT}) {
            // std::raise runs the handler before it returns, so the quit request is already queued
            // when it is read next. Each signal adds exactly one.
            std::raise(signal);
            ASSERT_TRUE(source.next_event(record));
            EXPECT_EQ(record.kind, vrx_LnxHighLevel);
            EXPECT_EQ(record.request.event_id, vrf_fourcc("quit"));
            EXPECT_FALSE(source.next_event(record));
        }
    }
    EXPECT_EQ(VemoAppleEvent::globalptr, nullptr);
    struct sigaction now {};
    // A null new action only reads the current one.
    sigaction(SIGTERM, nullptr, &now);
    EXPECT_EQ(now.sa_handler, SIG_DFL);
    sigaction(SIGINT, nullptr, &now);
    EXPECT_EQ(now.sa_handler, SIG_DFL);
}

}  // namespace
